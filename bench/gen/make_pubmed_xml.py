#!/usr/bin/env python3
"""Writes invented PubMed XML shaped like NLM's baseline and update files.

A <PubmedArticleSet> of <PubmedArticle> records with what the real files carry around
the MeSH headings, so that a reader pays what it pays on real files: journal and
dates, a title, an abstract of about a thousand bytes, authors with affiliations,
publication types, chemicals, a MeSH heading list (descriptors with qualifiers and
MajorTopicYN marks), keywords, comments/corrections that name other PMIDs, and a
PubmedData part with history, article ids and, for most records, a reference list
(whose ArticleIds are PMIDs too).  About 15 % of the records have no MeSH.  With
--deletes, a <DeleteCitation> at the end lists some PMIDs of the file, as update
files do.  The same arguments give the same bytes.

    make_pubmed_xml.py -n 30000 --seed 1 -o pubmed-0001.xml.gz   # gzip by the name
    make_pubmed_xml.py -n 1000 --tree mtrees2025.bin -o x.xml      # descriptors of a tree
    make_pubmed_xml.py -n 1000 --topics 8 --topics-out topics.tsv -o x.xml

--tree takes descriptor names from a MeSH tree file ("Name;A01.111" lines, or the
tab-separated "Tree Number, Desc Ui, Term" listing) instead of the built-in word
lists.  --topics K splits the descriptors into K planted topics: each record takes
most of its headings from one topic; --topics-out writes "descriptor<TAB>topic".
"""

import argparse
import gzip
import os
import random
import sys
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vocab  # noqa: E402


def tree_names(path):
    names, seen = [], set()
    with open(path, encoding="utf-8-sig", errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if "\t" in line:
                parts = line.split("\t")
                name = parts[2] if len(parts) > 2 and parts[0] != "Tree Number" else None
            elif ";" in line:
                name = line.rsplit(";", 1)[0]
            else:
                name = None
            if name and name not in seen:
                seen.add(name)
                names.append(name)
    return names


class Generator:
    def __init__(self, args):
        self.rng = random.Random(args.seed)
        if args.tree:
            names = tree_names(args.tree)
        else:
            names = sorted({h for h, _ in vocab.vocabulary(args.vocab, args.seed)}
                           - set(vocab.CHECK_TAGS))
        random.Random(args.seed).shuffle(names)
        self.names = names
        self.weights = [1.0 / (i + 1) ** 0.8 for i in range(len(names))]
        self.topics = []
        if args.topics:
            k = args.topics
            self.topic_of = {n: i % k for i, n in enumerate(names)}
            self.topics = [[n for n in names if self.topic_of[n] == t] for t in range(k)]
        self.pmid = args.first_pmid
        self.abstract = " ".join(vocab.ABSTRACT_SENTENCES)

    def headings(self):
        r = self.rng
        count = r.randint(5, 15)
        if self.topics:
            topic = self.topics[r.randrange(len(self.topics))]
            own = max(1, int(count * 0.75))
            picked = r.sample(topic, min(own, len(topic)))
            picked += r.choices(self.names, weights=self.weights, k=count - own)
        else:
            picked = r.choices(self.names, weights=self.weights, k=count)
        picked = list(dict.fromkeys(picked))
        picked += [t for t in vocab.CHECK_TAGS if r.random() < 0.4]
        out = []
        for h in sorted(picked):
            major = h not in vocab.CHECK_TAGS and r.random() < 0.25
            quals = []
            if h not in vocab.CHECK_TAGS:
                for q in r.sample(vocab.QUALIFIERS, r.choice([0, 0, 1, 1, 2, 3])):
                    quals.append((q, not major and r.random() < 0.3))
            out.append((h, major, quals))
        return out

    def mesh_xml(self, headings):
        parts = ["<MeshHeadingList>"]
        for i, (h, major, quals) in enumerate(headings):
            parts.append('<MeshHeading><DescriptorName UI="D%06d" MajorTopicYN="%s">%s'
                         "</DescriptorName>" % (i, "Y" if major else "N", escape(h)))
            for q, qmajor in quals:
                parts.append('<QualifierName UI="Q000%03d" MajorTopicYN="%s">%s</QualifierName>'
                             % (len(q), "Y" if qmajor else "N", escape(q)))
            parts.append("</MeshHeading>")
        parts.append("</MeshHeadingList>")
        return "".join(parts)

    def authors_xml(self):
        r = self.rng
        parts = ['<AuthorList CompleteYN="Y">']
        for _ in range(r.randint(1, 9)):
            last, first = r.choice(vocab.LAST_NAMES), r.choice(vocab.FIRST_NAMES)
            inst, city, country = r.choice(vocab.INSTITUTIONS)
            parts.append('<Author ValidYN="Y"><LastName>%s</LastName><ForeName>%s</ForeName>'
                         "<Initials>%s</Initials><AffiliationInfo><Affiliation>%s, %s, %s, %s."
                         "</Affiliation></AffiliationInfo></Author>"
                         % (escape(last), escape(first), first[0], escape(r.choice(vocab.DEPARTMENTS)),
                            escape(inst), escape(city), escape(country)))
        parts.append("</AuthorList>")
        return "".join(parts)

    def references_xml(self):
        r = self.rng
        if r.random() < 0.3:
            return ""
        parts = ["<ReferenceList>"]
        for _ in range(r.randint(5, 40)):
            ref = r.randrange(1, 30000000)
            parts.append("<Reference><Citation>%s et al. A cited study. J Test. %d;%d:%d-%d."
                         '</Citation><ArticleIdList><ArticleId IdType="pubmed">%d</ArticleId>'
                         "</ArticleIdList></Reference>"
                         % (r.choice(vocab.LAST_NAMES), r.randint(1950, 2023), r.randint(1, 99),
                            r.randint(1, 500), r.randint(501, 999), ref))
        parts.append("</ReferenceList>")
        return "".join(parts)

    def record(self):
        r = self.rng
        self.pmid += r.randint(1, 40)
        pmid = self.pmid
        year = r.randint(1990, 2024)
        jta, jt, issn = r.choice(vocab.JOURNALS)
        no_mesh = r.random() < 0.15
        mesh = "" if no_mesh else self.mesh_xml(self.headings())
        title = "%s %s." % (r.choice(vocab.TITLE_OPENERS), r.choice(vocab.TITLE_DESIGNS))
        start = r.randrange(0, len(self.abstract) // 2)
        abstract = self.abstract[start:start + r.randint(400, 1500)]
        comments = ""
        if r.random() < 0.2:
            comments = ('<CommentsCorrectionsList><CommentsCorrections RefType="CommentIn">'
                        "<RefSource>J Test. 2020</RefSource><PMID Version=\"1\">%d</PMID>"
                        "</CommentsCorrections></CommentsCorrectionsList>" % (pmid + 7))
        return (
            '<PubmedArticle><MedlineCitation Status="%s" Owner="NLM"><PMID Version="1">%d</PMID>'
            "<DateCompleted><Year>%d</Year><Month>%02d</Month><Day>%02d</Day></DateCompleted>"
            '<Article PubModel="Print"><Journal><ISSN IssnType="Print">%s</ISSN>'
            '<JournalIssue CitedMedium="Print"><Volume>%d</Volume><Issue>%d</Issue><PubDate>'
            "<Year>%d</Year><Month>%s</Month></PubDate></JournalIssue><Title>%s</Title>"
            "<ISOAbbreviation>%s</ISOAbbreviation></Journal><ArticleTitle>%s</ArticleTitle>"
            "<Pagination><MedlinePgn>%d-%d</MedlinePgn></Pagination><Abstract><AbstractText>%s"
            "</AbstractText></Abstract>%s<Language>eng</Language><PublicationTypeList>"
            '<PublicationType UI="D016428">Journal Article</PublicationType></PublicationTypeList>'
            "</Article><MedlineJournalInfo><Country>United States</Country><MedlineTA>%s"
            "</MedlineTA><NlmUniqueID>%07d</NlmUniqueID></MedlineJournalInfo>"
            "<CitationSubset>IM</CitationSubset>%s%s</MedlineCitation><PubmedData><History>"
            '<PubMedPubDate PubStatus="pubmed"><Year>%d</Year><Month>1</Month><Day>1</Day>'
            "</PubMedPubDate></History><PublicationStatus>ppublish</PublicationStatus>"
            '<ArticleIdList><ArticleId IdType="pubmed">%d</ArticleId></ArticleIdList>%s'
            "</PubmedData></PubmedArticle>\n"
            % ("PubMed-not-MEDLINE" if no_mesh else "MEDLINE", pmid, year, r.randint(1, 12),
               r.randint(1, 28), issn, r.randint(1, 99), r.randint(1, 12), year,
               vocab.MONTHS[r.randrange(12)], escape(jt), escape(jta), escape(title),
               r.randint(1, 400), r.randint(401, 900), escape(abstract), self.authors_xml(),
               escape(jta), r.randrange(10000000), mesh, comments, year, pmid,
               self.references_xml()))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-n", type=int, default=1000, help="records")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("-o", "--output", required=True, help="the file (.gz: gzip-compressed)")
    ap.add_argument("--gz", action="store_true", help="gzip whatever the name")
    ap.add_argument("--first-pmid", type=int, default=10000000)
    ap.add_argument("--deletes", type=int, default=0, help="PMIDs of the file to delete at its end")
    ap.add_argument("--tree", help="a MeSH tree file to take the descriptors from")
    ap.add_argument("--vocab", type=int, default=3000, help="descriptors without --tree")
    ap.add_argument("--topics", type=int, default=0)
    ap.add_argument("--topics-out")
    args = ap.parse_args()
    gen = Generator(args)
    compress = args.gz or args.output.endswith(".gz")
    raw = open(args.output, "wb")
    out = gzip.GzipFile(fileobj=raw, mode="wb", compresslevel=6, mtime=0) if compress else raw
    out.write(b'<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE PubmedArticleSet PUBLIC '
              b'"-//NLM//DTD PubMedArticle, 1st January 2024//EN" '
              b'"https://dtd.nlm.nih.gov/ncbi/pubmed/out/pubmed_240101.dtd">\n<PubmedArticleSet>\n')
    pmids = []
    batch = []
    for _ in range(args.n):
        batch.append(gen.record())
        pmids.append(gen.pmid)
        if len(batch) >= 1000:
            out.write("".join(batch).encode("utf-8"))
            batch = []
    out.write("".join(batch).encode("utf-8"))
    if args.deletes:
        gone = sorted(random.Random(args.seed + 1).sample(pmids, min(args.deletes, len(pmids))))
        out.write(("<DeleteCitation>%s</DeleteCitation>\n" % "".join(
            '<PMID Version="1">%d</PMID>' % p for p in gone)).encode())
    out.write(b"</PubmedArticleSet>\n")
    if compress:
        out.close()
    raw.close()
    if args.topics_out:
        with open(args.topics_out, "w", encoding="utf-8") as f:
            for name in gen.names:
                f.write("%s\t%d\n" % (name, gen.topic_of[name]))


if __name__ == "__main__":
    main()
