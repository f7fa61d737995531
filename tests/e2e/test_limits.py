"""The vocabulary bound of the occurrence matrix.  A matrix line is 2 x n + 10
characters wide and a character field stays below 65,535 characters, so 32,762
distinct headings is the most the matrix can hold.  At the bound the run goes
through; one heading more ends the run with a clear "Limit exceeded" error that
names both numbers, writes no matrix.txt and leaves the reader's tables whole."""

import os
import re
import shutil
import unittest

import harness

BOUND = 32762


def one_record_download(headings):
    """One PubMed record (with SO) indexed with `headings` distinct headings."""
    lines = [b"", b"PMID- 39000001", b"DP  - 2024 Jan", b"TI  - A record with a very large index.",
             b"FAU - Rossi, Anna", b"AU  - Rossi A"]
    lines += [b"MH  - Heading %05d" % k for k in range(1, headings + 1)]
    lines.append(b"SO  - Scientometrics. 2024 Jan;129(1):1-2.")
    return b"\r\n".join(lines) + b"\r\n"


class VocabularyBound(harness.ProgramTest):
    def run_with(self, headings):
        work = self.workdir()
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(one_record_download(headings))
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf"),
                        os.path.join(work, "korvane.dbf"))
        return self.run_program(work, "1", timeout=max(harness.TIMEOUT, 600))

    def test_bound_fits(self):
        """32,762 headings: one matrix row of 65,534 characters, every column set."""
        result = self.run_with(BOUND)
        self.assertEqual(result.returncode, 0, result.describe())
        matrix = result.read("matrix.txt")
        row = b" " + b"1," * BOUND + b'"n1"'
        self.assertEqual(len(matrix), 2 * BOUND + 10 + 2, "one row of 65,534 characters "
                         "and its line break")
        self.assertEqual(matrix, row + b" " * (2 * BOUND + 10 - len(row)) + b"\r\n")
        labels = result.read("labels.sps")
        lines = labels.split(b"\r\n")
        self.assertEqual(lines[0], b"")
        self.assertEqual(lines[1], b"Variable labels ")
        self.assertEqual(lines[2], b'v1             "Heading 00001 "/')
        self.assertEqual(lines[-3], b'v32762         "Heading 32762 "/')
        self.assertEqual(lines[-2], b"v32763    'Record Number '/")
        self.assertEqual(lines[-1], b".")
        self.assertTrue(result.exists("string.wos"), result.describe())

    def test_one_heading_more_is_refused(self):
        """32,763 headings: "Limit exceeded" naming 32,763 and 32,762, exit code 1,
        no matrix.txt, the tables of the reader complete."""
        result = self.run_with(BOUND + 1)
        self.assertEqual(result.returncode, 1, result.describe())
        err = result.stderr.decode("latin-1")
        self.assertIn("Limit exceeded", err)
        self.assertRegex(err, r"32[,.]?763", "the number of distinct headings")
        self.assertRegex(err, r"32[,.]?762", "the limit")
        self.assertFalse(result.exists("matrix.txt"), "no partial matrix.txt")
        for name in ("vos.txt", "pajek.vec", "string.wos"):
            self.assertFalse(result.exists(name), name)
        _, ti = harness.read_table(result.path("ti.dbf"))
        self.assertEqual([r["NR"] for _, r in ti], ["n1"])
        _, mh = harness.read_table(result.path("mh.dbf"))
        self.assertEqual(len(mh), BOUND + 1)
        self.assertEqual(mh[-1][1]["MH"], "Heading 32763")
        _, au = harness.read_table(result.path("au.dbf"))
        self.assertEqual(len(au), 1)


if __name__ == "__main__":
    unittest.main()
