#!/usr/bin/env python3
"""Writes a full-size MeSH base map `korvane.dbf`: by default 26,000 points, the size
of a map that covers all of MeSH (about 6 MB with the fields of make_basemap.py).

The points form one category tree, as MeSH does: top-level codes such as "C04" at
level 1 under the letters of the MeSH categories, and below them dotted codes
("C04.588", "C04.588.180", ...) down to level 6.  The levels come in about the
proportions of the MeSH tree (few top-level categories, most entries at levels 4
to 6):

    level      1      2      3      4      5      6
    share    0.5%     6%    17%    27%    27%  22.5%

Every code below level 1 hangs under an existing code of the level above, so the
3- and 7-character category prefixes that the overlay sums on exist in the map.
Headings are the names of the shared vocabulary (vocab.py) in their order, so a
download made with make_pubmed.py --vocab V (V up to the map size) finds its
headings in the map; about one point in twelve repeats a heading under a second
tree code, as MeSH lists a heading under several codes.  Point numbers are
shuffled (file order is not id order).  The same seed gives the same bytes.

    make_fullmap.py -o korvane.dbf                 # 26,000 points
    make_fullmap.py -n 5000 --seed 2 -o map.dbf
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_basemap  # noqa: E402
import vocab  # noqa: E402

LEVEL_SHARES = [0.005, 0.06, 0.17, 0.27, 0.27, 0.225]
# The MeSH category letters and how many of the top-level codes each holds.
LETTERS = "ABCDEFGHIJKLMNVZ"
LETTER_WEIGHTS = [23, 5, 26, 27, 7, 4, 17, 2, 2, 2, 1, 1, 4, 1, 4, 1]


def level_counts(points):
    """Points per level, summing to `points`, at least one per level."""
    counts = [max(1, int(round(points * s))) for s in LEVEL_SHARES]
    counts[-1] += points - sum(counts)
    return counts


def category_tree(points, rng):
    """Tree codes, level by level, each below a code of the level above."""
    counts = level_counts(points)
    per_letter = {}
    top = []
    for i in range(counts[0]):
        letter = rng.choices(LETTERS, LETTER_WEIGHTS)[0]
        per_letter[letter] = per_letter.get(letter, 0) + 1
        top.append("%s%02d" % (letter, per_letter[letter]))
    levels = [top]
    children = {}
    for count in counts[1:]:
        parents = levels[-1]
        level = []
        for _ in range(count):
            parent = rng.choice(parents)
            serial = children.get(parent, 0) + 1 + rng.randrange(3)
            children[parent] = serial
            level.append("%s.%03d" % (parent, serial))
        levels.append(level)
    return [code for level in levels for code in level]


def headings(points, seed):
    """Distinct heading names in the order of the shared vocabulary."""
    names, seen = [], set()
    for name, _ in vocab.vocabulary(points, seed):
        if name not in seen:
            seen.add(name)
            names.append(name)
    return names


def full_map(points, seed):
    rng = random.Random(seed)
    codes = category_tree(points, rng)
    rng.shuffle(codes)
    names = headings(points, seed)
    chosen, fresh = [], 0
    for i in range(points):
        if i > 0 and rng.random() < 1 / 12:
            chosen.append(chosen[rng.randrange(len(chosen))])  # a second tree code
        else:
            chosen.append(names[fresh % len(names)])
            fresh += 1
    ids = list(range(1, points + 1))
    rng.shuffle(ids)
    return [(False, make_basemap.point(rng, name, code, pid))
            for name, code, pid in zip(chosen, codes, ids)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-n", "--points", type=int, default=26000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("-o", "--output", default="korvane.dbf")
    args = ap.parse_args()
    data = make_basemap.dbf_bytes(make_basemap.FIELDS, full_map(args.points, args.seed))
    with open(args.output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
