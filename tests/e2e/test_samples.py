"""Real downloads (the shared sample folder, see its SOURCES.md) run to the end with
the example base map, and what they produce holds together.  The expectations are
derived here from the sample text itself, independently of the program:

- PubMed: one ti row per record that has an SO line, with the PMID, the DP cut to
  20, the whole title and the last affiliation (continuation lines joined with one
  blank, cut to 254) and the whole abstract (AB, not OAB) in ti.dbt; one au row per
  AU line, numbered 1, 2, 3 within the record and none for AUID; one mh row per MH
  value, numbered 1, 2, 3 within the record;
- Web of Knowledge: one ti row per PT line, its abstract whole however long, its
  pmid the number of a UT MEDLINE: line, else the PM line, else blank; one au row
  per author line;
- both: au, mh and qualif rows belong to records of the file; the matrix has one
  column per distinct heading and one row per record with headings; labels.sps has
  one label per distinct heading; pajek.vec has as many value lines as it announces
  and as vos.txt has points; string.wos lists every non-empty pmid in ti order.

Skipped when the sample folder is missing.
"""

import os
import re
import shutil
import unittest

import harness

SAMPLES = harness.samples_dir()


def sample_files(kind):
    folder = os.path.join(SAMPLES, kind)
    if not os.path.isdir(folder):
        return []
    return sorted(os.path.join(folder, f) for f in os.listdir(folder)
                  if not f.startswith("."))


def text_lines(data):
    """Lines split at CR LF or a lone LF (the final byte 26, if any, dropped)."""
    if data.endswith(b"\x1a"):
        data = data[:-1]
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [l[:-1] if l.endswith(b"\r") else l for l in lines]


def pubmed_records(data):
    """Per record (in file order, record ids n1, n2, ...): PMID, whether it has an SO
    line, DP, joined title, last joined affiliation, AU values, MH count."""
    records = []
    cur = None
    lines = [l[:126] for l in text_lines(data)]
    i = 0
    while i < len(lines):
        line = lines[i]
        tag = line[:4]
        value = line[6:120].rstrip(b" ")
        if tag == b"PMID":
            cur = dict(pmid=value, so=False, dp=b"", ti=b"", ad=b"", au=[], mh=0, ab=b"")
            records.append(cur)
        elif cur is not None and tag in (b"TI  ", b"AD  ", b"AB  "):
            text = value
            while i + 1 < len(lines) and (lines[i + 1][:4].rstrip(b" ") == b"" or
                                          lines[i + 1][0] < 32):
                i += 1
                text += b" " + lines[i][6:120].rstrip(b" ")
            cur[tag.rstrip(b" ").lower().decode()] = text
        elif cur is not None and tag == b"DP  ":
            cur["dp"] = value
        elif cur is not None and tag == b"SO  ":
            cur["so"] = True
        elif cur is not None and tag == b"AU  ":
            cur["au"].append(value[:80])
        elif cur is not None and tag == b"MH  ":
            cur["mh"] += 1
        i += 1
    return records


def wos_records(data):
    """Per PT record: author lines, the first line of AB whole, and the PMID."""
    records = []
    cur = None
    in_au = False
    for line in text_lines(data):
        tag = line[:3]
        if line.startswith(b"\xef\xbb\xbf"):
            tag = line[3:6]
        if tag.rstrip(b" ").startswith(b"PT"):
            cur = dict(au=0, ab=b" ", pmid=b"")
            records.append(cur)
            in_au = False
            continue
        if cur is None:
            continue
        if tag == b"AU ":
            cur["au"] += 1
            in_au = True
        elif tag == b"   " and in_au:
            cur["au"] += 1
        else:
            in_au = False
            if tag == b"AB ":
                cur["ab"] = line[3:].rstrip(b" ")
            elif tag == b"UT " and line[3:].startswith(b"MEDLINE:"):
                cur["pmid"] = line[11:].rstrip(b" ")
            elif tag == b"PM " and not cur["pmid"]:
                cur["pmid"] = line[3:].rstrip(b" ")
    return records


def matrix_rows(data):
    rows = []
    for line in data.split(b"\r\n"):
        if not line.strip():
            continue
        m = re.match(rb'^ ((?:[01],)*)"(n\d+)"? *$', line)
        if not m:
            raise AssertionError("matrix row of unexpected form: %r" % line[:120])
        rows.append((m.group(2), len(m.group(1)) // 2))
    return rows


class SampleRuns(harness.ProgramTest):
    def setUp(self):
        super().setUp()
        if not os.path.isdir(SAMPLES):
            self.skipTest("no sample folder at %s" % SAMPLES)

    def run_sample(self, path, choice):
        work = self.workdir()
        shutil.copyfile(path, os.path.join(work, "data.txt"))
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf"),
                        os.path.join(work, "korvane.dbf"))
        result = self.run_program(work, choice)
        self.assertEqual(result.returncode, 0, "%s: %s" % (os.path.basename(path),
                                                          result.describe()))
        return result

    def tables(self, result):
        out = {}
        for name in ("ti", "au", "mh", "qualif"):
            _, rows = harness.read_table(result.path(name + ".dbf"))
            out[name] = [r for _, r in rows]
        return out

    def check_common(self, result, t):
        """Links between the tables and the consistency of the text outputs."""
        ids = {r["NR"] for r in t["ti"]}
        record_ids = {r["NR"] for name in ("au", "mh", "qualif") for r in t[name]} | ids
        for name in ("au", "mh", "qualif"):
            for r in t[name]:
                self.assertRegex(r["NR"], r"^n\d+$", name)
        # Headings are numbered 1, 2, 3 ... within each record.
        numbers = {}
        for r in t["mh"]:
            numbers.setdefault(r["NR"], []).append(int(r["MHNR"]))
        for nr, seq in numbers.items():
            self.assertEqual(seq, list(range(1, len(seq) + 1)), "mhnr of %s" % nr)
        mh_of = {(r["NR"], r["MHNR"]) for r in t["mh"]}
        for r in t["qualif"]:
            self.assertIn((r["NR"], r["MHNR"]), mh_of, "qualif row without its heading")
        # Vocabulary, matrix and labels.
        headings = set()
        for r in t["mh"]:
            h = r["MH"]
            headings.add(h[1:].rstrip() if h.startswith("*") else h.rstrip())
        rows = matrix_rows(result.read("matrix.txt"))
        self.assertEqual(sorted(nr.decode() for nr, _ in rows),
                         sorted({r["NR"] for r in t["mh"]}), "one matrix row per record "
                         "with headings")
        for nr, width in rows:
            self.assertEqual(width, len(headings), "columns of the row of %s" % nr)
        labels = result.read("labels.sps")
        self.assertTrue(labels.startswith(b"\r\nVariable labels \r\n"))
        self.assertTrue(labels.endswith(b"\r\n."), "no byte 26 after the last line")
        self.assertEqual(labels.count(b'"/\r\n'), len(headings))
        self.assertIn(b"\r\nv%d    'Record Number '/\r\n" % (len(headings) + 1), labels)
        # Overlay files.
        vos = result.read("vos.txt").split(b"\r\n")
        self.assertEqual(vos[0], b"id,label,description,x,y,normalized weight,cluster")
        pajek = result.read("pajek.vec").rstrip(b" ").split(b"\r\n")
        m = re.match(rb"^\*Vertices  (\d+)$", pajek[0])
        self.assertTrue(m, pajek[0])
        self.assertEqual(int(m.group(1)), len(pajek) - 1, "value lines of pajek.vec")
        self.assertEqual(len(vos) - 1, len(pajek) - 1, "points in vos.txt and pajek.vec")
        # Search string.
        wos = result.read("string.wos")
        self.assertTrue(wos.startswith(b"PMID = ("), wos[:40])
        self.assertTrue(wos.endswith(b"\r\n )"), wos[-40:])
        lines = wos.split(b"\r\n")[1:-1]
        pmids = [r["PMID"].rstrip().encode("latin-1") for r in t["ti"]]
        pmids = [p for p in pmids if p and p[0] > 32]
        self.assertEqual(lines, [p + b" OR " for p in pmids[:-1]] + pmids[-1:])
        # No end-of-file byte in the text files other programs read.
        for name in ("matrix.txt", "labels.sps", "vos.txt", "pajek.vec", "string.wos"):
            self.assertNotIn(b"\x1a", result.read(name), name)
        return record_ids


class PubMedSamples(SampleRuns):
    def test_pubmed_samples(self):
        files = sample_files("pubmed")
        if not files:
            self.skipTest("no PubMed samples in %s" % SAMPLES)
        for path in files:
            with self.subTest(sample=os.path.basename(path)):
                with open(path, "rb") as f:
                    records = pubmed_records(f.read())
                result = self.run_sample(path, "1")
                t = self.tables(result)
                self.check_common(result, t)
                expected_ti = [("n%d" % (k + 1), r) for k, r in enumerate(records) if r["so"]]
                self.assertEqual([r["NR"] for r in t["ti"]], [nr for nr, _ in expected_ti],
                                 "one ti row per record with an SO line")
                for row, (nr, rec) in zip(t["ti"], expected_ti):
                    enc = lambda s: s.rstrip().encode("latin-1")
                    self.assertEqual(enc(row["PMID"]), rec["pmid"][:10], nr)
                    self.assertEqual(enc(row["DP"]), rec["dp"][:20].rstrip(b" "), nr)
                    self.assertEqual(enc(row["TI"]), rec["ti"][:254].rstrip(b" "),
                                     "title of %s joined in full" % nr)
                    self.assertEqual(enc(row["AD"]), rec["ad"][:254].rstrip(b" "),
                                     "last affiliation of %s" % nr)
                    self.assertEqual((row["ABS"] or "").encode("latin-1"), rec["ab"],
                                     "abstract of %s in full" % nr)
                authors = [("n%d" % (k + 1), a) for k, r in enumerate(records) for a in r["au"]]
                self.assertEqual([(r["NR"], r["AU"].rstrip().encode("latin-1"))
                                  for r in t["au"]],
                                 [(nr, a.rstrip(b" ")) for nr, a in authors],
                                 "one au row per AU line")
                numbers = {}
                for r in t["au"]:
                    numbers.setdefault(r["NR"], []).append(int(r["AUNR"]))
                for nr, seq in numbers.items():
                    self.assertEqual(seq, list(range(1, len(seq) + 1)), "aunr of %s" % nr)
                self.assertEqual(len(t["mh"]), sum(r["mh"] for r in records),
                                 "one mh row per MH value")


class WebOfKnowledgeSamples(SampleRuns):
    def test_wos_samples(self):
        files = sample_files("wos")
        if not files:
            self.skipTest("no Web of Knowledge samples in %s" % SAMPLES)
        for path in files:
            with self.subTest(sample=os.path.basename(path)):
                with open(path, "rb") as f:
                    records = wos_records(f.read())
                result = self.run_sample(path, "2")
                t = self.tables(result)
                self.check_common(result, t)
                self.assertEqual([r["NR"] for r in t["ti"]],
                                 ["n%d" % (k + 1) for k in range(len(records))],
                                 "one ti row per PT record")
                ids = {r["NR"] for r in t["ti"]}
                for name in ("au", "mh", "qualif"):
                    for r in t[name]:
                        self.assertIn(r["NR"], ids, "%s row of an unknown record" % name)
                per_record = {}
                for r in t["au"]:
                    per_record[r["NR"]] = per_record.get(r["NR"], 0) + 1
                self.assertEqual([per_record.get("n%d" % (k + 1), 0) for k in range(len(records))],
                                 [r["au"] for r in records], "authors per record")
                for row, rec in zip(t["ti"], records):
                    self.assertEqual((row["ABS"] or "").encode("latin-1"), rec["ab"],
                                     "abstract of %s in full" % row["NR"])
                    self.assertEqual(row["PMID"].rstrip().encode("latin-1"), rec["pmid"],
                                     "PMID of %s" % row["NR"])
                if os.path.basename(path).startswith("lc-litsearchr_MEDLINE"):
                    self.assertEqual(sorted(len(r["ab"]) for r in records)[-2:], [4211, 6642],
                                     "the two long abstracts of the sample")


if __name__ == "__main__":
    harness.main()
