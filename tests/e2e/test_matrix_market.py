"""matrix.mtx, matrix_rows.txt and matrix_cols.txt: the occurrence matrix as a sparse
Matrix Market file, read back with scipy.io.mmread (Debian python3-scipy) and compared
cell for cell with matrix.txt; rows named as matrix.txt's record ids, columns as the
headings of labels.sps, in order."""

import os
import re
import shutil
import subprocess
import sys

import harness

try:
    import scipy.io
except ImportError:  # tools/setup.sh test installs python3-scipy
    scipy = None


def dense_matrix(data, columns):
    """The rows of matrix.txt: (record id, list of 0/1) per line."""
    data = data.rstrip(b"\x1a")
    rows = []
    for line in data.split(b"\r\n"):
        if not line.strip():
            continue
        values = line[1:1 + 2 * columns]
        assert line[:1] == b" ", line[:20]
        assert values[1::2] == b"," * columns, line[:40]
        rest = line[1 + 2 * columns:].rstrip(b" ")
        rows.append((rest.strip(b'"').decode("latin-1"), [int(c) - 48 for c in values[0::2]]))
    return rows


def label_headings(data):
    """The headings of labels.sps, v1 first (the record-number line left out)."""
    headings = []
    for line in data.decode("latin-1").split("\r\n"):
        m = re.match(r'^v(\d+) *"(.*) "/$', line)
        if m:
            assert int(m.group(1)) == len(headings) + 1, line
            headings.append(m.group(2))
    return headings


class MatrixMarketTest(harness.ProgramTest):

    def check_run(self, result):
        self.assertEqual(result.returncode, 0, result.describe())
        headings = label_headings(result.read("labels.sps"))
        dense = dense_matrix(result.read("matrix.txt"), len(headings))
        with open(result.path("matrix_cols.txt"), encoding="latin-1", newline="") as f:
            self.assertEqual(f.read(), "".join(h + "\n" for h in headings))
        with open(result.path("matrix_rows.txt"), encoding="latin-1", newline="") as f:
            self.assertEqual(f.read(), "".join(r + "\n" for r, _ in dense))
        mtx = result.read("matrix.mtx")
        self.assertTrue(mtx.startswith(b"%%MatrixMarket matrix coordinate pattern general\n"))
        self.assertIn(b"matrix.txt", mtx.split(b"\n")[1])
        sparse = scipy.io.mmread(result.path("matrix.mtx"))
        self.assertEqual(sparse.shape, (len(dense), len(headings)))
        cells = sparse.toarray().astype(int).tolist() if len(dense) else []
        ones = sum(sum(v) for _, v in dense)
        self.assertEqual(sparse.nnz, ones, "one line per 1")
        for k, (record, values) in enumerate(dense):
            self.assertEqual(cells[k], values, "row %d (%s)" % (k + 1, record))
        return dense, headings

    def test_fixtures(self):
        # Starred and repeated headings, an empty heading (Web of Knowledge), rows in
        # record-id text order, and no headings at all.
        for name in ("examples", "pubmed_headings", "wos_records"):
            with self.subTest(fixture=name):
                self.check_run(self.assertFixture(name))
        # A download whose records have no heading at all.
        work = self.workdir()
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(b"PMID- 1\r\nTI  - T\r\nSO  - J.\r\nPMID- 2\r\nSO  - J.\r\n")
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf"),
                        os.path.join(work, "korvane.dbf"))
        dense, _ = self.check_run(self.run_program(work))
        self.assertEqual(len(dense), 0)

    def test_generated_download(self):
        # Several 64 KiB pieces of cells and rows, and the ids in text order (n1, n10, ...).
        work = self.workdir()
        gen = os.path.join(harness.SOURCE_DIR, "bench", "gen")
        subprocess.run([sys.executable, os.path.join(gen, "make_pubmed.py"), "-n", "1500",
                        "--seed", "3", "--vocab", "400", "-o", os.path.join(work, "data.txt")],
                       check=True)
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf"),
                        os.path.join(work, "korvane.dbf"))
        dense, headings = self.check_run(self.run_program(work))
        self.assertGreater(len(dense), 1000)
        self.assertGreater(len(headings), 100)
        ids = [r for r, _ in dense]
        self.assertEqual(ids, sorted(ids))
        self.assertIn("n1000", ids[:200])

    def test_file_that_cannot_be_made(self):
        # matrix.mtx held by a folder of that name: the create error, then Quit (end of
        # input) ends the run with exit code 1 and names the file.
        work = self.workdir()
        for src, target in (("examples/data.txt", "data.txt"),
                            ("examples/korvane.dbf", "korvane.dbf")):
            shutil.copyfile(os.path.join(harness.SOURCE_DIR, src), os.path.join(work, target))
        os.mkdir(os.path.join(work, "matrix.mtx"))
        result = self.run_program(work)
        self.assertEqual(result.returncode, 1, result.describe())
        self.assertIn(b"Create error: matrix.mtx", result.stderr)


if __name__ == "__main__":
    if scipy is None:
        print("python3-scipy missing (tools/setup.sh test installs it)")
        sys.exit(harness.SKIPPED_EXIT)
    harness.main()
