"""Knowing the download in batch mode: the question's default is what data.txt is; an
answer that contradicts the file, a form korvane does not read, an empty file or a
download without records ends with one message on standard error and exit code 1, and
nothing is written. Real samples from the shared folder, small synthetic files else."""

import codecs
import gzip
import os
import shutil
import subprocess
import unittest

import harness

SAMPLES = harness.samples_dir()


class DownloadKind(harness.ProgramTest):
    def folder(self, data):
        work = self.workdir()
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(data)
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf"),
                        os.path.join(work, "korvane.dbf"))
        return work

    def answer(self, work, keys):
        """Runs korvane with `keys` on standard input (b"": none, the default answer)."""
        proc = subprocess.run(self.command(), cwd=work, input=keys, capture_output=True,
                              timeout=harness.TIMEOUT, env=self.environment())
        return harness.Result(work, proc.returncode, proc.stdout, proc.stderr)

    def sample(self, kind, name):
        path = os.path.join(SAMPLES, kind, name)
        if not os.path.exists(path):
            self.skipTest("no sample %s" % path)
        with open(path, "rb") as f:
            return f.read()

    def assertRefused(self, result, message):
        self.assertEqual(result.returncode, 1, result.describe())
        self.assertEqual(result.stderr, b"\r\n" + message + b"\r\n")
        self.assertEqual(sorted(os.listdir(result.dir)), ["data.txt", "korvane.dbf"],
                         "nothing written")

    def test_wrong_answers_for_real_downloads(self):
        pubmed = self.sample("pubmed", "firbolg_ACTS_MeSH_pubmed.txt")
        medline = self.sample("wos", "lc-litsearchr_MEDLINE_1-500.txt")
        core = self.sample("wos", "Umbrella-Review_savedrecs_alldb.txt")
        cases = [
            (pubmed, b"2", b"data.txt is a PubMed download (MEDLINE format), not a Medline (TR) "
                           b"download: answer 1."),
            (pubmed, b"x", b"data.txt is a PubMed download (MEDLINE format), not a Medline (TR) "
                           b"download: answer 1."),
            (medline, b"1", b"data.txt is a Web of Science export of the Medline database, not a "
                            b"PubMed download: answer 2."),
            (core, b"1", b"data.txt is a Web of Science All Databases export, not a PubMed "
                         b"download: answer 2."),
        ]
        for data, keys, message in cases:
            with self.subTest(keys=keys, message=message[:40]):
                self.assertRefused(self.answer(self.folder(data), keys), message)

    def test_default_answer_is_the_source_of_the_file(self):
        for kind, name, records in (("pubmed", "firbolg_ACTS_MeSH_pubmed.txt", b"PMID lines): 89"),
                                    ("wos", "lc-litsearchr_qgs.txt", b"PT lines): 15")):
            with self.subTest(sample=name):
                result = self.answer(self.folder(self.sample(kind, name)), b"")
                self.assertEqual(result.returncode, 0, result.describe())
                self.assertIn(b"records read (" + records, result.read("report.txt"))

    def test_forms_korvane_does_not_read(self):
        advice = (b" Save the records again: from PubMed in the PubMed (MEDLINE) format, from "
                  b"the Web of Science as a plain text file.")
        xml = os.path.join(SAMPLES, "pubmed-xml", "pubmed-29768149.xml")
        xml_data = open(xml, "rb").read() if os.path.exists(xml) else \
            b'<?xml version="1.0"?>\n<PubmedArticleSet><PubmedArticle>\n'
        cases = [
            ("PubMed XML", xml_data,
             b"data.txt is PubMed XML, which korvane-merge converts: rename it to records.xml "
             b"and run korvane-merge data.txt records.xml."),
            ("gzip", gzip.compress(xml_data),
             b"data.txt is a gzip-compressed file. Unpack it, or convert compressed PubMed XML "
             b"with korvane-merge (korvane-merge data.txt records.xml.gz)."),
            ("RIS", b"TY  - JOUR\r\nTI  - A title\r\nER  - \r\n",
             b"data.txt is a RIS export, which korvane does not read." + advice),
            ("PubMed CSV", b"PMID,Title,Authors,Citation\r\n1,A,B,C\r\n",
             b"data.txt is a CSV export, which korvane does not read." + advice),
            ("Web of Science tab-delimited", b"PT\tAU\tTI\r\nJ\tRoe, J\tA title\r\n",
             b"data.txt is a tab-delimited export, which korvane does not read." + advice),
            ("empty", b"", b"data.txt is an empty file." + advice),
            ("blank lines", b"\r\n\r\n  \r\n", b"data.txt is an empty file." + advice),
            ("no PMID line", b"TI  - A title\r\nAU  - Roe J\r\n",
             b"data.txt is a PubMed download (MEDLINE format) without records: no line begins "
             b"with PMID."),
            ("no PT line", b"FN Clarivate Analytics Web of Science\nVR 1.0\nEF",
             b"data.txt is a Web of Science export of the Medline database without records: no "
             b"line begins with PT."),
        ]
        for name, data, message in cases:
            for keys in (b"", b"2"):
                with self.subTest(form=name, keys=keys):
                    self.assertRefused(self.answer(self.folder(data), keys), message)


    def test_utf16_and_cr_only_read_as_they_are(self):
        """A download saved as UTF-16 (either byte order, with its mark) or with a
        carriage return alone at each line end gives the tables and .csv files of the
        download as PubMed or the Web of Science gave it."""
        outputs = ("ti.dbf", "ti.dbt", "au.dbf", "mh.dbf", "qualif.dbf", "ad.dbf", "ti.csv",
                   "au.csv", "mh.csv", "qualif.csv", "ad.csv", "matrix.txt", "string.wos")
        for kind, name, keys in (("pubmed", "firbolg_ACTS_MeSH_pubmed.txt", b""),
                                 ("wos", "Umbrella-Review_savedrecs_alldb.txt", b"2")):
            data = self.sample(kind, name)
            plain = self.answer(self.folder(data), keys)
            self.assertEqual(plain.returncode, 0, plain.describe())
            text = data.decode("utf-8")
            saved = {
                "UTF-16LE": codecs.BOM_UTF16_LE + text.encode("utf-16-le"),
                "UTF-16BE": codecs.BOM_UTF16_BE + text.encode("utf-16-be"),
                "CR only": data.replace(b"\r\n", b"\n").replace(b"\n", b"\r"),
            }
            for form, bytes_ in saved.items():
                with self.subTest(sample=name, form=form):
                    result = self.answer(self.folder(bytes_), b"")
                    self.assertEqual(result.returncode, 0, result.describe())
                    for out in outputs:
                        self.assertEqual(result.read(out)[32:] if out.endswith(".dbf") else
                                         result.read(out),
                                         plain.read(out)[32:] if out.endswith(".dbf") else
                                         plain.read(out), out)


if __name__ == "__main__":
    unittest.main()
