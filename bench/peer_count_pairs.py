#!/usr/bin/env python3
"""The plain Python counter a records base map is measured against: reads PubMed XML
files (gzip or not) with the standard library's xml.etree iterparse and counts, for each
pair of MeSH descriptors, the records indexed with both (the later record of a PMID
wins, <DeleteCitation> removes).  Prints records, pairs and descriptors.

    peer_count_pairs.py FILE...
"""
import collections
import gzip
import itertools
import sys
import xml.etree.ElementTree as ET


def main(paths):
    kept = {}
    for path in paths:
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            for _, el in ET.iterparse(f):
                if el.tag == "MedlineCitation":
                    pmid = el.findtext("PMID")
                    kept.pop(pmid, None)
                    kept[pmid] = tuple(sorted({d.text for d in el.iter("DescriptorName")}))
                    el.clear()
                elif el.tag == "PubmedArticle":
                    el.clear()
                elif el.tag == "DeleteCitation":
                    for p in el.iter("PMID"):
                        kept.pop(p.text, None)
    pairs = collections.Counter()
    descriptors = collections.Counter()
    for heads in kept.values():
        descriptors.update(heads)
        pairs.update(itertools.combinations(heads, 2))
    print("%d records, %d pairs, %d descriptors" % (len(kept), len(pairs), len(descriptors)))


if __name__ == "__main__":
    main(sys.argv[1:])
