#!/usr/bin/env python3
"""The Biopython peer of a PubMed run, for the benchmark: parses a MEDLINE download with
Bio.Medline and writes only the record-by-heading 0/1 matrix (a header of headings, then
one row per record with headings), the least a comparable script does.

    peer_biopython.py data.txt matrix.csv
"""

import csv
import sys

from Bio import Medline


def heading(value):
    """The heading of an MH value: before the first '/', without the major-topic star."""
    return value.split("/", 1)[0].lstrip("*")


def main():
    source, target = sys.argv[1:3]
    rows = []
    vocabulary = set()
    with open(source, encoding="utf-8", errors="replace", newline="") as handle:
        for record in Medline.parse(handle):
            terms = {heading(v) for v in record.get("MH", [])}
            if terms:
                rows.append((record.get("PMID", ""), terms))
                vocabulary |= terms
    columns = sorted(vocabulary)
    with open(target, "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["pmid"] + columns)
        for pmid, terms in rows:
            writer.writerow([pmid] + [1 if c in terms else 0 for c in columns])


if __name__ == "__main__":
    main()
