#!/usr/bin/env python3
"""Writes an invented PubMed download in the MEDLINE tagged format.

Each record has the tags of a real download in their usual order (PMID, OWN, STAT,
DP, TI, AB, FAU/AU/AUID/AD, LA, PT, TA, JT, MH, ..., SO).  The mix follows what
real downloads show: modern records with per-author affiliations and some ORCID
AUID lines, older records with one affiliation, titles and affiliations of one to
three or more lines, PubMed-not-MEDLINE records without MH, MH values with stars
and qualifiers, and now and then an MH value long enough to wrap onto a
continuation line.  The same seed gives the same bytes.

    make_pubmed.py -n 10000 --seed 1 -o data.txt          # CR LF line ends
    make_pubmed.py -n 50 --lf -o data.txt                  # line feeds only
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vocab  # noqa: E402

WRAP = 82  # value columns per physical line, as PubMed wraps


def wrap(value, width=WRAP):
    """Splits a value at blanks into lines of at most `width` characters; every
    line but the last keeps a trailing blank, as PubMed writes them."""
    words = value.split(" ")
    lines, cur = [], ""
    for w in words:
        if cur and len(cur) + 1 + len(w) > width:
            lines.append(cur + " ")
            cur = w
        else:
            cur = w if not cur else cur + " " + w
    lines.append(cur)
    return lines


def tagged(tag, value):
    parts = wrap(value)
    out = ["%-4s- %s" % (tag, parts[0])]
    out += ["      " + p for p in parts[1:]]
    return out


class Generator:
    def __init__(self, seed, vocab_size):
        self.rng = random.Random(seed)
        entries = vocab.vocabulary(vocab_size, seed)
        names = []
        seen = set()
        for h, _ in entries:
            if h not in seen and h not in vocab.CHECK_TAGS:
                seen.add(h)
                names.append(h)
        self.topics = names
        # Zipf-like popularity: a few headings are frequent, most are rare.
        self.weights = [1.0 / (i + 1) ** 0.8 for i in range(len(names))]

    def person(self):
        r = self.rng
        last = r.choice(vocab.LAST_NAMES)
        first = r.choice(vocab.FIRST_NAMES)
        mid = r.choice(vocab.MIDDLE)
        fau = "%s, %s%s" % (last, first, (" " + mid) if mid else "")
        initials = "".join(p[0] for p in first.replace("-", " ").split()) + mid
        return fau, "%s %s" % (last, initials)

    def affiliation(self):
        r = self.rng
        inst, city, country = r.choice(vocab.INSTITUTIONS)
        dept = r.choice(vocab.DEPARTMENTS)
        text = "%s, %s, %s, %s." % (dept, inst, city, country)
        if r.random() < 0.3:
            inst2, city2, country2 = r.choice(vocab.INSTITUTIONS)
            text += " %s, %s, %s, %s." % (r.choice(vocab.DEPARTMENTS), inst2, city2,
                                         country2)
        if r.random() < 0.2:
            text += " Electronic address: %s@example.org." % (
                r.choice(vocab.LAST_NAMES).lower().replace(" ", "").replace("'", ""))
        return text

    def title(self, topics):
        r = self.rng
        a = topics[0].lower() if topics else "bibliometric indicators"
        b = topics[1].lower() if len(topics) > 1 else "clinical practice"
        t = "%s %s and %s" % (r.choice(vocab.TITLE_OPENERS), a, b)
        if r.random() < 0.6:
            t += ": %s" % r.choice(vocab.TITLE_DESIGNS)
        if r.random() < 0.25:
            t += " in patients followed for more than ten years at tertiary referral " \
                 "centres in Europe and Asia"
        return t + "."

    def headings(self):
        r = self.rng
        count = r.randint(4, 16)
        picked = []
        for h in r.choices(self.topics, weights=self.weights, k=count):
            if h not in picked:
                picked.append(h)
        tags = [t for t in vocab.CHECK_TAGS if r.random() < 0.5]
        out = []
        for h in sorted(picked + tags):
            star = "*" if h not in vocab.CHECK_TAGS and r.random() < 0.3 else ""
            quals = []
            if h not in vocab.CHECK_TAGS:
                nq = r.choice([0, 0, 1, 1, 1, 2, 3]) if len(h) < 40 else r.choice([2, 3, 4])
                for q in r.sample(vocab.QUALIFIERS, nq):
                    quals.append(("*" if not star and r.random() < 0.3 else "") + q)
            out.append(star + h + "".join("/" + q for q in quals))
        return out, picked

    def record(self, i):
        r = self.rng
        pmid = 20000000 + i * 37 + r.randrange(30)
        year = r.randint(2005, 2023)
        month = r.randrange(12)
        lines = ["PMID- %d" % pmid, "OWN - NLM"]
        no_mesh = r.random() < 0.15
        lines.append("STAT- %s" % ("PubMed-not-MEDLINE" if no_mesh else "MEDLINE"))
        lines.append("DCOM- %d%02d%02d" % (year, month + 1, r.randint(1, 28)))
        lines.append("LR  - %d%02d%02d" % (min(year + 2, 2024), r.randint(1, 12),
                                            r.randint(1, 28)))
        jta, jt, issn = r.choice(vocab.JOURNALS)
        lines.append("IS  - %s (Print)" % issn)
        vol, issue = r.randint(1, 120), r.randint(1, 24)
        dp_kind = r.random()
        if dp_kind < 0.6:
            dp = "%d %s" % (year, vocab.MONTHS[month])
        elif dp_kind < 0.9:
            dp = "%d %s %d" % (year, vocab.MONTHS[month], r.randint(1, 28))
        else:
            dp = "%d" % year
        lines += ["VI  - %d" % vol, "IP  - %d" % issue, "DP  - " + dp]
        mh, topics = ([], []) if no_mesh else self.headings()
        if not topics:
            topics = r.sample(self.topics, 2)
        lines += tagged("TI", self.title(topics))
        first_page = r.randint(1, 2000)
        lines.append("PG  - %d-%d" % (first_page, first_page + r.randint(2, 14)))
        doi = "10.%d/%s.%d.%05d" % (r.randint(1000, 9999), jta.split()[0].lower(),
                                    year, r.randrange(100000))
        lines.append("LID - %s [doi]" % doi)
        ab = " ".join(r.sample(vocab.ABSTRACT_SENTENCES, r.randint(3, 7)))
        lines += tagged("AB", ab)
        modern = r.random() < 0.7
        n_auth = r.choice([1, 2, 3, 3, 4, 5, 6, 8, 12])
        if not modern and r.random() < 0.5:
            lines += tagged("AD", self.affiliation())
            old_ad_placed = True
        else:
            old_ad_placed = False
        for a in range(n_auth):
            fau, au = self.person()
            lines.append("FAU - " + fau)
            lines.append("AU  - " + au)
            if modern:
                if r.random() < 0.15:
                    lines.append("AUID- ORCID: 0000-000%d-%04d-%04d" % (
                        r.randint(1, 3), r.randrange(10000), r.randrange(10000)))
                for _ in range(r.choice([1, 1, 1, 2])):
                    lines += tagged("AD", self.affiliation())
            elif not old_ad_placed:
                lines += tagged("AD", self.affiliation())
                old_ad_placed = True
        if r.random() < 0.05:
            lines.append("CN  - %s Study Group" % r.choice(topics))
        lines += ["LA  - eng", "PT  - Journal Article"]
        if r.random() < 0.3:
            lines.append("PT  - Research Support, Non-U.S. Gov't")
        lines += ["DEP - %d%02d%02d" % (year, month + 1, r.randint(1, 28)),
                  "PL  - England", "TA  - " + jta]
        lines += tagged("JT", jt)
        lines += ["JID - %07d" % r.randrange(10000000), "SB  - IM"]
        for h in mh:
            lines += tagged("MH", h)
        stamp = "%d/%02d/%02d 06:00" % (year, month + 1, r.randint(1, 28))
        lines += ["EDAT- " + stamp, "MHDA- " + stamp, "CRDT- " + stamp,
                  "PHST- %s [pubmed]" % stamp, "AID - %s [doi]" % doi,
                  "PST - ppublish"]
        so = "%s. %s;%d(%d):%d-%d. doi: %s." % (jta, dp, vol, issue, first_page,
                                               first_page + 9, doi)
        lines += tagged("SO", so)
        return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-n", "--records", type=int, default=100)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--vocab", type=int, default=0,
                    help="number of distinct headings to draw from (0: curated list)")
    ap.add_argument("--lf", action="store_true", help="line feeds only")
    ap.add_argument("--no-final-newline", action="store_true")
    ap.add_argument("-o", "--output", default="-")
    args = ap.parse_args()
    gen = Generator(args.seed, args.vocab)
    eol = b"\n" if args.lf else b"\r\n"
    out = bytearray(eol)  # downloads start with an empty line
    for i in range(args.records):
        for line in gen.record(i):
            out += line.encode("ascii") + eol
        if i + 1 < args.records:
            out += eol
    if args.no_final_newline:
        del out[-len(eol):]
    if args.output == "-":
        sys.stdout.buffer.write(out)
    else:
        with open(args.output, "wb") as f:
            f.write(out)


if __name__ == "__main__":
    main()
