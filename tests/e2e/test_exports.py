"""What researchers open beside the tables, on real downloads (the shared sample folder)
and small synthetic ones:

- ti.csv, au.csv, mh.csv, qualif.csv and ad.csv: read with Python's csv module and
  with pandas as UTF-8, they hold the rows of the dBASE tables as dbfread reads them,
  the bytes decoded as UTF-8, with U+FFFD where they are not UTF-8: each value whole,
  so that a value the table cut to its field (or to the first line of a wrapped value)
  begins with what the table holds; then the columns the tables have no field for
  (test_csv_values.py checks every value against the download);
- ad.dbf: one row per author and affiliation in file order (PubMed: each AD line
  with the author before it; Web of Knowledge: each address with the authors it
  names in brackets);
- matrix.sps: `pspp` reads matrix.txt with it, one case per matrix row with the
  record id unquoted, and applies every label of labels.sps;
- report.txt: whether the text held bytes outside ASCII and bytes not valid UTF-8.
"""

import codecs
import csv
import os
import re
import shutil
import subprocess
import unittest

import harness

SAMPLES = harness.samples_dir()
TABLES = ("ti", "au", "mh", "qualif", "ad")
# The columns of the .csv files after those of their tables.
MORE_COLUMNS = {"ti": ["year", "doi", "pt", "la", "kw"], "au": ["fau", "orcid"],
                "mh": ["heading", "major"]}


def as_text(value):
    """A dbfread value (read as Latin-1, so its bytes) as the .csv file should hold it."""
    if value is None:
        return ""
    if isinstance(value, str):
        # Python's own reading: U+FFFD for each stray byte or broken-off sequence; the
        # two code points XML forbids are replaced as well.
        text = value.encode("latin-1").decode("utf-8", "replace")
        return text.replace("\ufffe", "\ufffd").replace("\uffff", "\ufffd")
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def text_lines(data):
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [l[:-1] if l.endswith(b"\r") else l for l in lines]


def pubmed_addresses(data):
    """(record id, author number, affiliation) per AD line of a PubMed file: the author
    is the last AU line before it in the record (0 when none)."""
    rows, n, authors = [], 0, 0
    lines = text_lines(data)
    i = 0
    while i < len(lines):
        tag, value = lines[i][:4], lines[i][6:120].rstrip(b" ")
        if tag == b"PMID":
            n, authors = n + 1, 0
        elif tag == b"AU  ":
            authors += 1
        elif tag == b"AD  ":
            while i + 1 < len(lines) and lines[i + 1][:4] == b"    ":
                i += 1
                value += b" " + lines[i][6:120].rstrip(b" ")
            rows.append(("n%d" % n, str(authors), value[:254].rstrip(b" ")))
        i += 1
    return rows


class Exports(harness.ProgramTest):
    def run_download(self, data, choice):
        work = self.workdir()
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(data)
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf"),
                        os.path.join(work, "korvane.dbf"))
        result = self.run_program(work, choice)
        self.assertEqual(result.returncode, 0, result.describe())
        return result

    def sample(self, kind, name):
        path = os.path.join(SAMPLES, kind, name)
        if not os.path.exists(path):
            self.skipTest("no sample %s" % path)
        with open(path, "rb") as f:
            return f.read()

    def report_facts(self, result):
        facts = {}
        for line in result.read("report.txt").decode("utf-8", "replace").split("\r\n"):
            name, _, value = line.rpartition(": ")
            if name and value.isdigit():
                facts[name] = int(value)
        return facts

    def check_csv_files(self, result):
        import pandas
        for name in TABLES:
            with self.subTest(table=name):
                path = result.path(name + ".csv")
                raw = result.read(name + ".csv")
                self.assertTrue(raw.startswith(codecs.BOM_UTF8), "byte-order mark")
                self.assertEqual(raw.count(b"\n"), raw.count(b"\r\n"), "CR LF line ends")
                raw.decode("utf-8")  # the whole file is UTF-8
                fields, rows = harness.read_table(result.path(name + ".dbf"))
                fields = [f[0] for f in fields]
                with open(path, encoding="utf-8-sig", newline="") as f:
                    got = list(csv.reader(f))
                self.assertEqual(got[0], [x.lower() for x in fields] + MORE_COLUMNS.get(name, []),
                                 "header row")
                expected = [[as_text(r[x]) for x in fields] for deleted, r in rows
                            if not deleted]
                self.assertEqual(len(got) - 1, len(expected), "rows")
                for k, (g, e) in enumerate(zip(got[1:], expected)):
                    for column, whole, cut in zip(got[0], g, e):
                        if whole != cut:
                            # A cut value: the table's text (its last character perhaps cut
                            # in the middle) begins the whole one.
                            self.assertGreater(len(whole), len(cut.rstrip()[:-1]))
                            self.assertTrue(whole.startswith(cut.rstrip()[:-1]),
                                            "%s.csv row %d %s: %r / %r" % (name, k + 1, column,
                                                                           whole, cut))
                frame = pandas.read_csv(path, encoding="utf-8", dtype=str,
                                        keep_default_na=False)
                self.assertEqual(list(frame.columns), got[0])
                self.assertEqual(frame.values.tolist(), got[1:])
                numbers = pandas.read_csv(path, encoding="utf-8")
                for column in ("aunr", "mhnr"):
                    if column in numbers.columns and len(numbers):
                        self.assertTrue(pandas.api.types.is_integer_dtype(numbers[column]),
                                        "%s read as numbers" % column)

    # ------------------------------------------------------------ .csv files

    def test_csv_files_of_a_utf8_pubmed_download(self):
        result = self.run_download(self.sample("pubmed", "arthur82_pubmed-gastrointe-set.txt"),
                                   "1")
        self.check_csv_files(result)
        ti = result.read("ti.csv").decode("utf-8")
        self.assertIn("Blotti\u00e8re", result.read("au.csv").decode("utf-8") + ti)
        facts = self.report_facts(result)
        self.assertGreater(facts["lines with bytes outside ASCII"], 400)
        self.assertEqual(facts["lines not valid UTF-8 (their stray bytes shown as U+FFFD)"], 0)

    def test_csv_files_of_a_web_of_science_export(self):
        result = self.run_download(self.sample("wos", "Umbrella-Review_savedrecs_alldb.txt"), "2")
        self.check_csv_files(result)
        facts = self.report_facts(result)
        self.assertGreater(facts["lines with bytes outside ASCII"], 0)
        self.assertEqual(facts["lines not valid UTF-8 (their stray bytes shown as U+FFFD)"], 0)
        # The long abstracts of a MEDLINE export, whole in ti.csv.
        result = self.run_download(self.sample("wos", "lc-litsearchr_MEDLINE_1-500.txt"), "2")
        with open(result.path("ti.csv"), encoding="utf-8-sig", newline="") as f:
            lengths = sorted(len(r["abs"]) for r in csv.DictReader(f))
        # The two long AB lines end in a blank, dropped as from every value.
        self.assertEqual(lengths[-2:], [4211, 6642])
        facts = self.report_facts(result)
        self.assertEqual(facts["lines with bytes outside ASCII"], 0, "the byte-order mark aside")

    def test_csv_files_of_a_latin1_download(self):
        data = (b"PMID- 1\r\nTI  - Caf\xe9 \x93quoted\x94, with a comma\r\n"
                b"FAU - Blotti\xe8re, Anne\r\nAU  - Blotti\xe8re A\r\nAD  - Universit\xe9, Nantes\r\n"
                b"MH  - *Caf\xe9/adverse effects\r\nSO  - J. 2001.\r\n"
                b"PMID- 2\r\nTI  - Plain \xc3\xa9 UTF-8\r\nSO  - J.\r\n")
        result = self.run_download(data, "1")
        self.check_csv_files(result)
        with open(result.path("ti.csv"), encoding="utf-8-sig", newline="") as f:
            titles = [r["ti"] for r in csv.DictReader(f)]
        self.assertEqual(titles, ["Caf\ufffd \ufffdquoted\ufffd, with a comma", "Plain \u00e9 UTF-8"])
        with open(result.path("au.csv"), encoding="utf-8-sig", newline="") as f:
            self.assertEqual(f.read(), "nr,au,aunr,fau,orcid\r\n"
                                       "\"n1\",\"Blotti\ufffdre A\",1,\"Blotti\ufffdre, Anne\",\"\"\r\n")
        facts = self.report_facts(result)
        self.assertEqual(facts["lines with bytes outside ASCII"], 6)
        self.assertEqual(facts["lines not valid UTF-8 (their stray bytes shown as U+FFFD)"], 5)

    # ------------------------------------------------------------ ad.dbf

    def test_every_authors_affiliation_of_pubmed_samples(self):
        modern = os.path.join(SAMPLES, "pubmed", "arthur82_pubmed-gastrointe-set.txt")
        if not os.path.exists(modern):
            self.skipTest("no sample %s" % modern)
        for name in ("biopython_pubmed_result2.txt", "biopython_pubmed_result4.txt",
                     "arthur82_pubmed-gastrointe-set.txt"):
            with self.subTest(sample=name):
                data = self.sample("pubmed", name)
                result = self.run_download(data, "1")
                fields, rows = harness.read_table(result.path("ad.dbf"))
                self.assertEqual(fields, [("NR", "C", 8, 0), ("AUNR", "C", 4, 0),
                                          ("AD", "C", 254, 0)])
                got = [(r["NR"], r["AUNR"], r["AD"].encode("latin-1")) for _, r in rows]
                self.assertEqual(got, pubmed_addresses(data))
                # Each author number is one of au.
                _, au = harness.read_table(result.path("au.dbf"))
                authors = {(r["NR"], r["AUNR"]) for _, r in au}
                for nr, aunr, _ in got:
                    if aunr != "0":
                        self.assertIn((nr, aunr), authors)
        self.assertGreater(sum(1 for r in got if r[1] not in ("0", "1")), 1000,
                           "per-author affiliations of the modern sample")

    def test_addresses_of_a_web_of_science_export(self):
        data = self.sample("wos", "Umbrella-Review_savedrecs_alldb.txt")
        result = self.run_download(data, "2")
        _, rows = harness.read_table(result.path("ad.dbf"))
        _, au = harness.read_table(result.path("au.dbf"))
        author = {(r["NR"], r["AUNR"]): r["AU"].rstrip() for _, r in au}
        # The addresses of the file: every C1 line and its continuation lines.
        addresses, n, in_c1 = [], 0, False
        for line in text_lines(data):
            if line.startswith(b"PT "):
                n += 1
            if line.startswith(b"C1 ") or (in_c1 and line.startswith(b"   ")):
                in_c1 = True
                addresses.append(("n%d" % n, line[3:].strip(b" ")))
            else:
                in_c1 = False
        surnames = {}
        for (nr, _), name in author.items():
            surnames.setdefault(nr, set()).add(name.encode("latin-1").split(b",")[0].lower())
        expected = []
        for nr, address in addresses:
            m = re.match(rb"^\[([^\]]*)\] (.*)$", address)
            # The names in brackets that are authors of the record ("Koetter, T." is not
            # "Kotter, T").
            names = [x for x in m.group(1).split(b"; ")
                     if x.split(b",")[0].lower() in surnames.get(nr, ())] if m else []
            expected += [(nr, name, m.group(2)) for name in names] or [(nr, None, address)]
        got = [(r["NR"], r["AUNR"], r["AD"].encode("latin-1")) for _, r in rows]
        self.assertGreater(len(addresses), 40)
        self.assertEqual(len(got), len(expected), "one row per author named, else per address")
        for (nr, aunr, ad), (enr, name, ead) in zip(got, expected):
            self.assertEqual((nr, ad), (enr, ead[:254].rstrip(b" ")))
            if name is None:
                self.assertEqual(aunr, "0")
            else:
                surname = name.split(b",")[0].lower()
                self.assertEqual(author[(nr, aunr)].encode("latin-1").split(b",")[0].lower(),
                                 surname, "%s: %r" % (nr, name))

    # ------------------------------------------------------------ matrix.sps

    def test_pspp_reads_the_matrix_with_its_labels(self):
        if not shutil.which("pspp"):
            self.skipTest("pspp is not installed (Debian package pspp)")
        result = self.run_download(self.sample("pubmed", "firbolg_ACTS_MeSH_pubmed.txt"), "1")
        proc = subprocess.run(["pspp", "matrix.sps"], cwd=result.dir, capture_output=True,
                              timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stdout[-2000:])
        with open(os.path.join(result.dir, "check.sps"), "w") as f:
            f.write('INSERT FILE="matrix.sps".\nDISPLAY LABELS.\nLIST.\n')
        proc = subprocess.run(["pspp", "check.sps", "-o", "out.csv"], cwd=result.dir,
                              capture_output=True, timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stdout[-2000:])
        with open(os.path.join(result.dir, "out.csv"), encoding="utf-8", newline="") as f:
            tables = f.read().split("\n\n")
        variables = next(t for t in tables if t.startswith("Table: Variables"))
        data_list = next(t for t in tables if t.startswith("Table: Data List"))
        labels = list(csv.reader(variables.splitlines()[2:]))
        wanted = re.findall(rb'^(v\d+) +"(.*) "/\r$', result.read("labels.sps"), re.M)
        self.assertGreater(len(wanted), 100)
        self.assertEqual([(r[0], r[2].rstrip()) for r in labels[:-1]],
                         [(v.decode(), w.decode("utf-8")) for v, w in wanted])
        self.assertEqual((labels[-1][0], labels[-1][2].rstrip()), ("nr", "Record Number"),
                         "the record id is named nr, as in the tables")
        cases = list(csv.reader(data_list.splitlines()[2:]))
        rows = [l for l in result.read("matrix.txt").decode().split("\r\n") if l]
        self.assertEqual(len(cases), len(rows), "one case per matrix row")
        for case, row in zip(cases, rows):
            values = row.strip().split(",")
            self.assertEqual(case[:-1], values[:-1])
            self.assertEqual(case[-1], values[-1].strip('"'), "the record id without quotes")


if __name__ == "__main__":
    harness.main()
