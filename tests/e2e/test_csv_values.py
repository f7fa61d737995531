"""The .csv files hold every value whole, checked against an independent reading of the
real downloads of the sample folder (and small synthetic ones):

- PubMed: titles, affiliations (the record's last one in ti.csv, each one in ad.csv) and
  `so` with its continuation lines, whole; the new columns year, doi, pt, la, kw
  (ti.csv), fau and orcid (au.csv), heading and major (mh.csv) as the download says;
- Web of Science: titles and sources with their continuation lines, year, tc and doi
  as in PY, TC and DI, dp from PY and PD, full author names from AF, keywords from DE
  and ID, and no mh row for a record without MH;
- a value over a spreadsheet cell's 32,767 characters is noted in report.txt.
"""

import codecs
import csv
import os
import re
import shutil
import unittest

import harness

SAMPLES = harness.samples_dir()
PUBMED = ("arthur82_pubmed-gastrointe-set.txt", "biopython_pubmed_result1.txt",
          "biopython_pubmed_result2.txt", "biopython_pubmed_result3.txt",
          "biopython_pubmed_result4.txt", "dreamytang_pubmed_result.txt",
          "firbolg_ACTS_MeSH_pubmed.txt", "jzsh2000_mesh-papers.medline.txt",
          "metaknowledge_medline_test.medline")
WOS = ("IZSLEReasearch_savedrecs_alldb.txt", "Umbrella-Review_savedrecs_alldb.txt",
       "lc-litsearchr_MEDLINE_1-500.txt", "lc-litsearchr_qgs.txt")


def text(b):
    return b.decode("utf-8", "replace")


def lines_of(data):
    if data.startswith(codecs.BOM_UTF8):
        data = data[3:]
    return re.split(rb"\r\n|\n", data)


def year_of(date):
    m = re.search(r"(?<![0-9])[0-9]{4}(?![0-9])", date)
    return m.group(0) if m else ""


# ------------------------------------------------------------ PubMed, read here

def pubmed_fields(data):
    """Each record (from its PMID line) as a list of (tag, value), continuation lines
    (six blanks) joined to their value by one blank."""
    records, fields = [], None
    for line in lines_of(data):
        line = line.rstrip(b" ")
        if line.startswith(b"      ") and fields:
            fields[-1][1] += " " + text(line[6:])
            continue
        if len(line) < 4:
            continue
        tag = text(line[:4]).rstrip()
        if tag == "PMID":
            fields = []
            records.append(fields)
        if fields is not None:
            fields.append([tag, text(line[6:])])
    return records


def pubmed_expected(data):
    ti, au, mh, ad = [], [], [], []
    for n, fields in enumerate(pubmed_fields(data), 1):
        nr = "n%d" % n
        first = lambda tag: next((v for t, v in fields if t == tag), "")
        every = lambda tag: [v for t, v in fields if t == tag]
        dois = [v[:-6] for t, v in fields if t in ("LID", "AID") and v.endswith(" [doi]")]
        authors, fau, aunr = [], "", 0
        for tag, value in fields:
            if tag == "FAU":
                fau = value
            elif tag == "AU":
                aunr += 1
                authors.append([nr, value, str(aunr), fau, ""])
                fau = ""
            elif tag == "AUID" and value.startswith("ORCID:") and authors:
                authors[-1][4] = value[6:].strip(" ").rsplit("/", 1)[-1]
            elif tag == "AD":
                ad.append([nr, str(aunr), value])
        au += authors
        for k, value in enumerate(every("MH"), 1):
            heading = value.split("/")[0]
            mh.append([nr, heading, str(k), heading.lstrip("*"), "1" if "*" in value else "0"])
        if every("SO"):
            dp = first("DP")
            ti.append({"nr": nr, "pmid": first("PMID"), "dp": dp, "ti": first("TI"),
                       "ad": (every("AD") or [""])[-1], "ta": first("TA"), "jt": first("JT"),
                       "so": first("SO"), "year": year_of(dp),
                       "doi": dois[0] if dois else "", "pt": "; ".join(every("PT")),
                       "la": "; ".join(every("LA")), "kw": "; ".join(every("OT"))})
    return ti, au, mh, ad


# ------------------------------------------------------------ Web of Science, read here

def wos_fields(data):
    """Each record (from its PT line) as a list of (tag, [line values]): continuation
    lines (three blanks) each a value of their own."""
    records, fields = [], None
    for line in lines_of(data):
        line = line.rstrip(b" ")
        if line.startswith(b"   ") and fields:
            fields[-1][1].append(text(line[3:]))
            continue
        tag = text(line[:2])
        if tag == "PT":
            fields = []
            records.append(fields)
        if fields is not None:
            fields.append([tag, [text(line[3:])]])
    return records


def wos_expected(data):
    ti, au = [], []
    for n, fields in enumerate(wos_fields(data), 1):
        nr = "n%d" % n
        values = lambda tag: next((v for t, v in fields if t == tag), [])
        joined = lambda tag: " ".join(values(tag))
        py, pd = joined("PY"), joined("PD")
        dp = pd if not py or pd.startswith(py) else (py + " " + pd if pd else py)
        tc = joined("TC")
        kw = [" ".join(v) for t, v in fields if t in ("DE", "ID")]
        ti.append({"nr": nr, "dp": dp, "ti": joined("TI"), "jt": joined("SO"),
                   "year": py if py.isdigit() else "",
                   "tc": tc if re.fullmatch(r"[0-9]{1,6}", tc) else "",
                   "doi": joined("DI"), "kw": "; ".join(kw), "la": joined("LA"),
                   "cr": "; ".join(values("CR")),
                   "pt": "; ".join(values("DT")) or joined("PT")})
        names = values("AF")
        for k, name in enumerate(values("AU")):
            au.append([nr, name, str(k + 1), names[k] if k < len(names) else "", ""])
    return ti, au


class WholeValues(harness.ProgramTest):
    def run_download(self, data, choice):
        work = self.workdir()
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(data)
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf"),
                        os.path.join(work, "korvane.dbf"))
        result = self.run_program(work, choice)
        self.assertEqual(result.returncode, 0, result.describe())
        self.assertFalse(result.exists("whole.dat"), "the work file of the values is gone")
        return result

    def sample(self, kind, name):
        path = os.path.join(SAMPLES, kind, name)
        if not os.path.exists(path):
            self.skipTest("no sample %s" % path)
        with open(path, "rb") as f:
            return f.read()

    def csv_rows(self, result, name):
        with open(result.path(name), encoding="utf-8-sig", newline="") as f:
            return list(csv.DictReader(f))

    def test_pubmed_samples_whole(self):
        if not os.path.isdir(SAMPLES):
            self.skipTest("no sample folder at %s" % SAMPLES)
        longest = 0
        for name in PUBMED:
            with self.subTest(sample=name):
                data = self.sample("pubmed", name)
                result = self.run_download(data, "1")
                ti, au, mh, ad = pubmed_expected(data)
                got = self.csv_rows(result, "ti.csv")
                self.assertEqual(len(got), len(ti))
                for g, e in zip(got, ti):
                    self.assertEqual({k: g[k] for k in e}, e, e["nr"])
                rows = lambda n, cols: [[r[c] for c in cols] for r in self.csv_rows(result, n)]
                self.assertEqual(rows("au.csv", ("nr", "au", "aunr", "fau", "orcid")), au)
                self.assertEqual(rows("mh.csv", ("nr", "mh", "mhnr", "heading", "major")), mh)
                self.assertEqual(rows("ad.csv", ("nr", "aunr", "ad")), ad)
                longest = max([longest] + [len(e["ti"].encode("utf-8")) for e in ti])
        self.assertGreater(longest, 254, "a title longer than the field")

    def test_pubmed_values_the_tables_cut(self):
        """The cuts seen in real downloads, whole in the .csv files: affiliations beyond
        254 bytes, titles of three lines, so with its DOI on a second line, ORCIDs."""
        data = self.sample("pubmed", "arthur82_pubmed-gastrointe-set.txt")
        result = self.run_download(data, "1")
        _, tables = harness.read_table(result.path("ti.dbf"))
        ti = self.csv_rows(result, "ti.csv")
        cut_so = sum(1 for (_, t), c in zip(tables, ti) if len(c["so"]) > len(t["SO"].rstrip()))
        self.assertGreater(cut_so, 50, "so with its continuation lines")
        self.assertGreater(sum(1 for r in self.csv_rows(result, "ad.csv") if len(r["ad"]) > 254), 5)
        orcids = [r["orcid"] for r in self.csv_rows(result, "au.csv") if r["orcid"]]
        self.assertEqual(len(orcids), 139)
        self.assertTrue(all(re.fullmatch(r"[0-9]{4}-[0-9]{4}-[0-9]{4}-[0-9]{3}[0-9X]", o)
                            for o in orcids), orcids[:5])
        years = {r["year"] for r in ti}
        self.assertTrue(years <= {str(y) for y in range(2012, 2024)}, years)

    def test_web_of_science_samples(self):
        if not os.path.isdir(SAMPLES):
            self.skipTest("no sample folder at %s" % SAMPLES)
        cited = 0
        for name in WOS:
            with self.subTest(sample=name):
                data = self.sample("wos", name)
                result = self.run_download(data, "2")
                ti, au = wos_expected(data)
                got = self.csv_rows(result, "ti.csv")
                self.assertEqual(len(got), len(ti))
                for g, e in zip(got, ti):
                    self.assertEqual({k: g[k] for k in e}, e, e["nr"])
                self.assertTrue(all(e["year"] for e in ti), "every sample record has PY")
                rows = [[r[c] for c in ("nr", "au", "aunr", "fau", "orcid")]
                        for r in self.csv_rows(result, "au.csv")]
                self.assertEqual(rows, au)
                # No record has MH: no mh row, no matrix column, and the report says so.
                self.assertEqual(self.csv_rows(result, "mh.csv"), [])
                _, mh = harness.read_table(result.path("mh.dbf"))
                self.assertEqual(len(mh), 0)
                self.assertEqual(result.read("matrix.txt").strip(b"\r\n\x1a"), b"")
                report = result.read("report.txt").decode("utf-8", "replace")
                self.assertIn("records without headings: %d\r\n" % len(ti), report)
                core = sum(1 for line in lines_of(data) if line.startswith(b"UT WOS:"))
                if core:
                    self.assertIn("Core Collection records carry no MeSH: %d\r\n" % core, report)
                    self.assertIn(b"%d Core Collection records carry no MeSH headings." % core,
                                  result.stdout)
                # The table holds dp, tc and cr as their fields allow.
                _, table = harness.read_table(result.path("ti.dbf"))
                for (_, t), e in zip(table, ti):
                    self.assertEqual(t["DP"].rstrip(), e["dp"][:20].rstrip())
                    self.assertEqual(t["TC"], int(e["tc"]) if e["tc"] else None)
                    self.assertEqual(t["CR"].rstrip(),
                                     e["cr"].encode("utf-8")[:190].decode("latin-1").rstrip())
                cited += sum(1 for e in ti if e["tc"])
        self.assertGreater(cited, 20)

    def test_headings_of_a_medline_export(self):
        """MH values in the Medline (TR) form: heading and major for each segment, no row
        for the empty end of a value that ends in "."."""
        data = (b"FN Thomson Reuters Web of Knowledge\r\nVR 1.0\r\nPT J\r\nTI T\r\n"
                b"MH Lung/drug effects. *Heart. Liver/*pathology. Skin.\r\nUT MEDLINE:1\r\n"
                b"ER\r\nPT J\r\nTI U\r\nUT MEDLINE:2\r\nER\r\nEF")
        result = self.run_download(data, "2")
        rows = [[r[c] for c in ("nr", "mh", "mhnr", "heading", "major")]
                for r in self.csv_rows(result, "mh.csv")]
        self.assertEqual(rows, [["n1", "Lung", "1", "Lung", "0"], ["n1", "*Heart", "2", "Heart", "1"],
                                ["n1", "Liver", "3", "Liver", "1"], ["n1", "Skin", "4", "Skin", "0"]])
        self.assertIn(b"records without headings: 1\r\n", result.read("report.txt"))

    def test_new_columns_of_a_small_download(self):
        data = (b"PMID- 7\r\nDP  - 2020 Dec-2021 Jan\r\nTI  - T\r\nLID - S0140 [pii]\r\n"
                b"LID - 10.1/a [doi]\r\nFAU - Roe, Jane\r\nAU  - Roe J\r\n"
                b"AUID- ORCID: https://orcid.org/0000-0002-1825-0097\r\nFAU - Doe, John\r\n"
                b"AU  - Doe J\r\nAUID- ISNI: 0000000121032683\r\nLA  - eng\r\nLA  - fre\r\n"
                b"PT  - Journal Article\r\nPT  - Review\r\nMH  - Lung/*pathology/surgery\r\n"
                b"MH  - *Heart\r\nMH  - Skin/physiology\r\nOT  - maps\r\nOT  - headings that\r\n"
                b"      wrap\r\nAID - 10.1/b [doi]\r\nSO  - J. 2021;1:2.\r\n      doi: 10.1/a.\r\n")
        result = self.run_download(data, "1")
        ti = self.csv_rows(result, "ti.csv")
        self.assertEqual({k: ti[0][k] for k in ("year", "doi", "pt", "la", "kw", "so")},
                         {"year": "2020", "doi": "10.1/a", "pt": "Journal Article; Review",
                          "la": "eng; fre", "kw": "maps; headings that wrap",
                          "so": "J. 2021;1:2. doi: 10.1/a."})
        au = [[r[c] for c in ("au", "fau", "orcid")] for r in self.csv_rows(result, "au.csv")]
        self.assertEqual(au, [["Roe J", "Roe, Jane", "0000-0002-1825-0097"],
                              ["Doe J", "Doe, John", ""]])
        mh = [[r[c] for c in ("mh", "heading", "major")] for r in self.csv_rows(result, "mh.csv")]
        self.assertEqual(mh, [["Lung", "Lung", "1"], ["*Heart", "Heart", "1"],
                              ["Skin", "Skin", "0"]])
        raw = result.read("ti.csv").decode("utf-8-sig").split("\r\n")[1]
        self.assertIn(",2020,", raw, "year unquoted, a number")

    def test_value_over_a_spreadsheet_cell(self):
        long_title = b"word " * 7000  # 35,000 characters
        data = (b"PMID- 1\r\nTI  - Short\r\nSO  - J.\r\nPMID- 2\r\nTI  - " +
                b"\r\n      ".join(long_title[k:k + 100].strip() for k in range(0, len(long_title), 100)) +
                b"\r\nSO  - J.\r\n")
        result = self.run_download(data, "1")
        ti = self.csv_rows(result, "ti.csv")
        self.assertGreater(len(ti[1]["ti"]), 32767)
        report = result.read("report.txt")
        self.assertIn(b"values over 32,767 characters in the .csv files (a spreadsheet cell "
                      b"cuts them): 1\r\n", report)
        self.assertIn(b"first value over 32,767 characters: ti.csv ti of n2\r\n", report)
        clean = self.run_download(b"PMID- 1\r\nTI  - Short\r\nSO  - J.\r\n", "1")
        self.assertNotIn(b"32,767", clean.read("report.txt"))


if __name__ == "__main__":
    unittest.main()
