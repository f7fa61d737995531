#!/usr/bin/env python3
"""Writes an invented download from the Medline database of the Web of Knowledge
("Medline (TR)" tagged text).

The file opens with the FN and VR header lines; every record starts with "PT J"
and ends with "ER" and an empty line; the file ends with "EF".  Tags are two
letters and a blank, continuation lines start with three blanks.  Authors come one
per line, the first on the AU line, the others on continuation lines.  The MeSH
headings of a record form one MH value: headings joined by ". ", each with its
qualifiers after "/", as in "MH Heading A/qualifier. Heading B.".  The same seed
gives the same bytes.

    make_wos.py -n 10000 --seed 1 -o data.txt           # CR LF line ends
    make_wos.py -n 20 --lf --bom -o data.txt            # LF, UTF-8 byte-order mark
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vocab  # noqa: E402
from make_pubmed import Generator  # noqa: E402


def wrap3(value, width):
    """Value lines for a wrapped field: continuation lines start with 3 blanks."""
    words = value.split(" ")
    lines, cur = [], ""
    for w in words:
        if cur and len(cur) + 1 + len(w) > width:
            lines.append(cur)
            cur = w
        else:
            cur = w if not cur else cur + " " + w
    lines.append(cur)
    return [lines[0]] + ["   " + x for x in lines[1:]]


def record(gen, i, wrap_width):
    r = gen.rng
    pmid = 15000000 + i * 41 + r.randrange(40)
    year = r.randint(1996, 2012)
    no_mesh = r.random() < 0.1
    mh, topics = ([], []) if no_mesh else gen.headings()
    if not topics:
        topics = r.sample(gen.topics, 2)
    lines = ["PT J"]
    title = gen.title(topics)
    t = wrap3(title, wrap_width) if wrap_width else [title]
    lines += ["TI " + t[0]] + t[1:]
    authors = []
    for _ in range(r.choice([1, 2, 3, 3, 4, 6])):
        fau, _au = gen.person()
        last, first = fau.split(", ", 1)
        authors.append("%s, %s" % (last, " ".join(p[0] for p in first.replace(
            "-", " ").split())))
    lines.append("AU " + authors[0])
    lines += ["   " + a for a in authors[1:]]
    jta, jt, issn = r.choice(vocab.JOURNALS)
    lines.append("SO " + jt.upper())
    lines += ["VL %d" % r.randint(1, 120), "IS %d" % r.randint(1, 24),
              "PS %d-%d" % (r.randint(1, 900), r.randint(901, 999)),
              "PY %d" % year, "PD %s" % r.choice(vocab.MONTHS).upper()]
    if r.random() < 0.85:
        ab = " ".join(r.sample(vocab.ABSTRACT_SENTENCES, r.randint(2, 8)))
        lines.append("AB " + ab)
    if r.random() < 0.7:
        c1 = gen.affiliation()
        c = wrap3(c1, wrap_width) if wrap_width else [c1]
        lines += ["C1 " + c[0]] + c[1:]
    lines.append("SN " + issn)
    if mh:
        value = ". ".join(mh)
        if r.random() < 0.8:
            value += "."
        lines.append("MH " + value)
    lines.append("UT MEDLINE:%d" % pmid)
    lines.append("ER")
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-n", "--records", type=int, default=100)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--vocab", type=int, default=0,
                    help="number of distinct headings to draw from (0: curated list)")
    ap.add_argument("--lf", action="store_true", help="line feeds only")
    ap.add_argument("--bom", action="store_true", help="start with a UTF-8 byte-order mark")
    ap.add_argument("--wrap", type=int, default=0,
                    help="wrap TI and C1 at this width (0: one line per value)")
    ap.add_argument("-o", "--output", default="-")
    args = ap.parse_args()
    gen = Generator(args.seed, args.vocab)
    eol = b"\n" if args.lf else b"\r\n"
    out = bytearray(b"\xef\xbb\xbf" if args.bom else b"")
    out += b"FN Thomson Reuters Web of Knowledge" + eol + b"VR 1.0" + eol
    for i in range(args.records):
        for line in record(gen, i, args.wrap):
            out += line.encode("ascii") + eol
        out += eol
    out += b"EF"
    if args.output == "-":
        sys.stdout.buffer.write(out)
    else:
        with open(args.output, "wb") as f:
            f.write(out)


if __name__ == "__main__":
    main()
