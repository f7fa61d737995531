#!/usr/bin/env python3
"""Writes a MeSH base map `korvane.dbf` in the dBASE III layout (version 3).

Fields, in this order unless --fields says otherwise:

    MESH     C 80     heading text (the key the overlay matches headings on)
    LEVEL    N 2, 0   tree level: number of dot-separated parts of CATEGORY
    CATEGORY C 40     tree code: "C04" at level 1, "C04.588" at level 2, ...
    ID       N 6, 0   point number in the map
    LABEL    C 60     point label (the heading, cut to 60)
    X        N 10, 4  map coordinates
    Y        N 10, 4
    WEIGHT   N 8, 2   point size (the overlay overwrites it in its copy)
    NUMBER   N 8, 0   occurrence count (the overlay overwrites it in its copy)
    CLUSTER  N 3, 0   cluster of the point: 3/13 diseases (C), 4/14 chemicals and
                      drugs (D), 5/15 techniques (E), 1, 2, 6, 7, ... the rest

Points come from the shared heading vocabulary (curated MeSH-style headings,
extended with synthetic ones for large maps).  A heading may be a point more than
once under different tree codes, as in MeSH.  Coordinates cluster by category
letter.  The same seed gives the same bytes; the header date is fixed
(2024-01-15) so that the file is reproducible.

    make_basemap.py -n 2000 --seed 1 -o korvane.dbf
    make_basemap.py --example -o examples/korvane.dbf
    make_basemap.py --csv map.csv -o korvane.dbf     # points listed by hand

A --csv file has a header line naming the fields (any of the field names above,
plus "deleted" with 1 for a record marked deleted) and one line per record,
comma-separated, with double quotes around texts that hold a comma.  --fields
replaces the field list, e.g. "MESH:C:80,ID:N:6:0,NOTE:C:12" (a field the points
do not fill is left blank), which makes maps with extra or missing fields.
"""

import argparse
import csv
import datetime
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vocab  # noqa: E402

FIELDS = [("MESH", "C", 80, 0), ("LEVEL", "N", 2, 0), ("CATEGORY", "C", 40, 0),
          ("ID", "N", 6, 0), ("LABEL", "C", 60, 0), ("X", "N", 10, 4),
          ("Y", "N", 10, 4), ("WEIGHT", "N", 8, 2), ("NUMBER", "N", 8, 0),
          ("CLUSTER", "N", 3, 0)]
HEADER_DATE = datetime.date(2024, 1, 15)


def number_text(value, width, dec):
    """Right-aligned number text of exactly `width` bytes, `dec` decimals."""
    if dec > 0:
        text = "%.*f" % (dec, value)
    else:
        text = "%d" % int(round(value))
    if text.startswith("-") and float(text) == 0:
        text = text[1:]
    if len(text) > width:
        return "*" * width
    return text.rjust(width)


def field_bytes(ftype, width, dec, value):
    if ftype == "C":
        raw = ("" if value is None else str(value)).encode("latin-1")
        return raw[:width].ljust(width, b" ")
    if ftype == "N":
        if value is None or value == "":
            return b" " * width
        return number_text(float(value), width, dec).encode("ascii")
    raise ValueError("field type %r is not written by this generator" % ftype)


def dbf_bytes(fields, records, date=HEADER_DATE):
    """fields: [(name, type, width, dec)]; records: [(deleted, {name: value})]."""
    reclen = 1 + sum(f[2] for f in fields)
    hdrlen = 32 + 32 * len(fields) + 2
    out = bytearray()
    out += struct.pack("<BBBBIHH", 3, date.year - 1900, date.month, date.day,
                       len(records), hdrlen, reclen)
    out += b"\0" * 20
    for name, ftype, width, dec in fields:
        d = bytearray(32)
        nb = name.upper().encode("ascii")[:10]
        d[0:len(nb)] = nb
        d[11] = ord(ftype)
        if ftype == "C":
            d[16], d[17] = width % 256, width // 256
        else:
            d[16], d[17] = width, dec
        out += d
    out += b"\r\0"
    for deleted, values in records:
        out += b"*" if deleted else b" "
        for name, ftype, width, dec in fields:
            out += field_bytes(ftype, width, dec, values.get(name))
    out += b"\x1a"
    return bytes(out)


def parse_fields(text):
    fields = []
    for item in text.split(","):
        parts = item.split(":")
        name, ftype, width = parts[0].upper(), parts[1].upper(), int(parts[2])
        dec = int(parts[3]) if len(parts) > 3 else 0
        fields.append((name, ftype, width, dec))
    return fields


CLUSTER_BY_LETTER = {"C": (3, 13), "D": (4, 14), "E": (5, 15), "A": (1, 1),
                     "B": (2, 2), "F": (6, 16), "G": (7, 17), "M": (8, 8)}


def point(rng, heading, tree, pid):
    level = tree.count(".") + 1
    letter = tree[0]
    pair = CLUSTER_BY_LETTER.get(letter, (9, 10))
    cluster = pair[0] if level <= 3 else pair[1]
    cx = (ord(letter) - ord("A")) * 1.7 - 10.0
    cy = (int(tree[1:3]) if tree[1:3].isdigit() else 0) * 0.35 - 4.0
    return {
        "MESH": heading, "LEVEL": level, "CATEGORY": tree, "ID": pid,
        "LABEL": heading[:60],
        "X": round(cx + rng.gauss(0, 0.8), 4), "Y": round(cy + rng.gauss(0, 0.8), 4),
        "WEIGHT": round(rng.uniform(0.5, 4.0), 2), "NUMBER": rng.randrange(0, 500),
        "CLUSTER": cluster,
    }


def synthetic(points, seed):
    rng = random.Random(seed)
    entries = vocab.vocabulary(points, seed)
    # Top-level and second-level entries first, so that category prefixes exist.
    entries.sort(key=lambda e: (e[1].count("."), e[1]))
    entries = entries[:points]
    ids = list(range(1, len(entries) + 1))
    rng.shuffle(ids)  # file order is not id order
    return [(False, point(rng, h, t, pid)) for (h, t), pid in zip(entries, ids)]


def example(seed=7):
    """About sixty points of the curated vocabulary: every level-1 and level-2
    entry plus a sample of deeper ones, so that example headings hit the map."""
    rng = random.Random(seed)
    shallow = [e for e in vocab.HEADINGS if e[1].count(".") <= 1]
    deep = [e for e in vocab.HEADINGS if e[1].count(".") > 1]
    chosen = shallow + rng.sample(deep, 60 - len(shallow))
    ids = list(range(1, len(chosen) + 1))
    rng.shuffle(ids)
    return [(False, point(rng, h, t, pid)) for (h, t), pid in zip(chosen, ids)]


def from_csv(path):
    records = []
    with open(path, newline="", encoding="latin-1") as f:
        for row in csv.DictReader(f):
            row = {k.strip().upper(): v for k, v in row.items()}
            deleted = row.pop("DELETED", "0").strip() in ("1", "*", "yes", "true")
            records.append((deleted, row))
    return records


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-n", "--points", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--example", action="store_true",
                    help="the small example map of examples/")
    ap.add_argument("--csv", help="points listed in a CSV file")
    ap.add_argument("--fields", help="field list NAME:TYPE:WIDTH[:DEC],...")
    ap.add_argument("-o", "--output", default="korvane.dbf")
    args = ap.parse_args()
    if args.csv:
        records = from_csv(args.csv)
    elif args.example:
        records = example()
    else:
        records = synthetic(args.points, args.seed)
    fields = parse_fields(args.fields) if args.fields else FIELDS
    data = dbf_bytes(fields, records)
    with open(args.output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
