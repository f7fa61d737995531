"""korvane-basemap end to end: the base map of the whole 2017 MeSH tree (the shared
sample folder) read back with dbfread, the same tree in the mtrees form giving the
same table, unusable input refused with the line named and no file written, and
korvane run to the end on a real PubMed download with the map.

Environment (besides harness.py's): KORVANE_BASEMAP_BINARY, the built
korvane-basemap (required).  The tests of the whole tree skip without the sample
folder.
"""

import collections
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness

SAMPLES = harness.samples_dir()
TREE = os.path.join(SAMPLES, "mesh", "jzsh2000_2017MeshTree.txt")
PUBMED = os.path.join(SAMPLES, "pubmed", "arthur82_pubmed-gastrointe-set.txt")
FIELDS = ["MESH", "LEVEL", "CATEGORY", "ID", "LABEL", "X", "Y", "WEIGHT", "NUMBER", "CLUSTER"]


def basemap_binary():
    path = os.environ.get("KORVANE_BASEMAP_BINARY")
    if not path or not os.access(path, os.X_OK):
        raise AssertionError("KORVANE_BASEMAP_BINARY=%r is not the built korvane-basemap" % path)
    return path


def run_basemap(workdir, *args):
    return subprocess.run([basemap_binary()] + list(args), cwd=workdir, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=harness.TIMEOUT)


def read_tree(path):
    """[(tree number, heading)] of the tab-separated listing."""
    with open(path, encoding="utf-8-sig") as f:
        lines = f.read().splitlines()
    assert lines[0].split("\t") == ["Tree Number", "Desc Ui", "Term"], lines[0]
    return [(cols[0], cols[2]) for cols in (l.split("\t") for l in lines[1:] if l)]


class BadInput(harness.ProgramTest):
    """Each case: the tree file's bytes, the line named, a piece of the message."""

    CASES = [
        ("empty", b"", None, "the file is empty"),
        ("header only", b"\xef\xbb\xbfTree Number\tDesc Ui\tTerm\r\n", 1, "no tree numbers"),
        ("malformed mtrees line", b"Body Regions;A01\nBreast A01.236\n", 2,
         "expected Heading;TreeNumber"),
        ("malformed tabbed line", b"Tree Number\tDesc Ui\tTerm\nA01\tD001829\tBody Regions\n"
         b"A01.236\n", 3, "expected 3 columns"),
        ("not a tree number", b"Body Regions;A01\nBreast;A1.236\n", 2, "is not a MeSH tree number"),
    ]

    def test_refused_with_the_line_named_and_nothing_written(self):
        for name, data, line, message in self.CASES:
            with self.subTest(case=name):
                work = self.workdir()
                with open(os.path.join(work, "tree.txt"), "wb") as f:
                    f.write(data)
                result = run_basemap(work, "tree.txt")
                err = result.stderr.decode("utf-8", "replace")
                self.assertEqual(result.returncode, 1, err)
                prefix = "korvane-basemap: tree.txt: " + ("line %d: " % line if line else "")
                self.assertTrue(err.startswith(prefix), err)
                self.assertIn(message, err)
                self.assertEqual(err.count("\n"), 1, "one message: %r" % err)
                self.assertEqual(os.listdir(work), ["tree.txt"], "files left behind")

    def test_a_file_far_larger_than_any_tree_is_refused(self):
        work = self.workdir()
        with open(os.path.join(work, "tree.txt"), "wb") as f:
            f.write(b"Body Regions;A01\n" * (4 << 20))  # 68 MB
        result = run_basemap(work, "tree.txt")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"korvane-basemap: tree.txt: more than 64 MiB", result.stderr)
        self.assertEqual(os.listdir(work), ["tree.txt"])

    def test_an_older_map_survives_a_failed_run(self):
        work = self.workdir()
        with open(os.path.join(work, "tree.txt"), "wb") as f:
            f.write(b"Body Regions;A01\nBreast;A01.2\n")
        with open(os.path.join(work, "korvane.dbf"), "wb") as f:
            f.write(b"older map")
        self.assertEqual(run_basemap(work, "tree.txt").returncode, 1)
        with open(os.path.join(work, "korvane.dbf"), "rb") as f:
            self.assertEqual(f.read(), b"older map")

    def test_missing_file_unwritable_output_and_wrong_arguments(self):
        work = self.workdir()
        result = run_basemap(work, "absent.txt")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"korvane-basemap: cannot read absent.txt", result.stderr)
        with open(os.path.join(work, "tree.txt"), "wb") as f:
            f.write(b"Body Regions;A01\n")
        result = run_basemap(work, "tree.txt", "no/such/folder/map.dbf")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"korvane-basemap: cannot write no/such/folder/map.dbf", result.stderr)
        for args in ([], ["a", "b", "c"], ["--clusters=X9", "tree.txt"], ["--frobnicate", "tree.txt"]):
            with self.subTest(args=args):
                result = run_basemap(work, *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b"Usage: korvane-basemap", result.stderr)
        self.assertEqual(sorted(os.listdir(work)), ["tree.txt"])

    def test_help_and_version(self):
        work = self.workdir()
        result = run_basemap(work, "--help")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue(result.stdout.startswith(b"Usage: korvane-basemap"), result.stdout)
        result = run_basemap(work, "--version")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertRegex(result.stdout, rb"^korvane-basemap \d+\.\d+\.\d+\n$")
        self.assertEqual(os.listdir(work), [])


@unittest.skipUnless(os.path.isfile(TREE), "no MeSH tree in %s" % SAMPLES)
class WholeTree(harness.ProgramTest):
    """The map of the whole 2017 tree, built once for the tests of this class."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="korvane-basemap-")
        result = run_basemap(cls.dir, TREE)
        if result.returncode != 0:
            raise AssertionError("korvane-basemap failed: %r" % result.stderr)
        cls.stdout = result.stdout
        cls.fields, rows = harness.read_table(os.path.join(cls.dir, "korvane.dbf"))
        assert not any(deleted for deleted, _ in rows)
        cls.rows = [r for _, r in rows]
        cls.tree = read_tree(TREE)

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("KORVANE_KEEP"):
            shutil.rmtree(cls.dir, ignore_errors=True)

    def test_fields_and_points(self):
        self.assertEqual([f[0] for f in self.fields], FIELDS)
        self.assertEqual([f[1] for f in self.fields], list("CNCNCNNNNN"))
        widths = {f[0]: (f[2], f[3]) for f in self.fields}
        longest = max(len(h.encode("utf-8")) for _, h in self.tree)
        self.assertGreater(longest, 80)
        self.assertEqual(widths["MESH"][0], longest)
        self.assertEqual(widths["LABEL"][0], longest)
        self.assertGreaterEqual(widths["X"][1], 4)
        self.assertGreaterEqual(widths["WEIGHT"][1], 2)

        headings = {h for _, h in self.tree}
        categories = {t for t, _ in self.tree if len(t) in (3, 7)}
        self.assertEqual(len(self.tree), 57840)
        self.assertEqual(len(headings), 28470)
        self.assertEqual({r["MESH"] for r in self.rows}, headings, "a point for every heading")
        self.assertTrue(categories <= {r["CATEGORY"] for r in self.rows},
                        "a point for every 3- and 7-character tree number")
        heading_of = dict(self.tree)
        for r in self.rows:
            self.assertEqual(heading_of[r["CATEGORY"]], r["MESH"])
            self.assertEqual(r["LABEL"], r["MESH"])
            self.assertEqual(r["LEVEL"], r["CATEGORY"].count(".") + 1)
            self.assertEqual((r["WEIGHT"], r["NUMBER"]), (0, 0))
        self.assertEqual([r["ID"] for r in self.rows], list(range(1, len(self.rows) + 1)))
        self.assertIn(b"%d points for 28470 headings and 57840 tree numbers" % len(self.rows),
                      self.stdout)

    def test_layout(self):
        spots = collections.Counter((r["X"], r["Y"]) for r in self.rows)
        self.assertEqual([s for s, n in spots.items() if n > 1], [], "points on the same spot")
        for r in self.rows:
            self.assertLessEqual(abs(r["X"]), 10)
            self.assertLessEqual(abs(r["Y"]), 10)
        # A point lies further out than its parent category's point and close to it.
        at = {r["CATEGORY"]: (r["X"], r["Y"]) for r in self.rows}
        for r in self.rows:
            if r["LEVEL"] == 2:
                px, py = at[r["CATEGORY"][:3]]
                self.assertGreater(r["X"] ** 2 + r["Y"] ** 2, px ** 2 + py ** 2)
                self.assertLess((r["X"] - px) ** 2 + (r["Y"] - py) ** 2, 4.0, r["CATEGORY"])

    def test_clusters(self):
        expected = {"C": 3, "D": 4, "E": 5}
        for r in self.rows:
            self.assertEqual(r["CLUSTER"], expected.get(r["CATEGORY"][0], 0), r["CATEGORY"])

    def test_mtrees_form_and_other_clusters(self):
        work = self.workdir()
        with open(os.path.join(work, "mtrees2017.bin"), "w", encoding="utf-8") as f:
            for t, h in reversed(self.tree):
                f.write("%s;%s\n" % (h, t))
        result = run_basemap(work, "--clusters=C04,A", "mtrees2017.bin", "other")
        self.assertEqual(result.returncode, 0, result.stderr)
        fields, rows = harness.read_table(os.path.join(work, "other.dbf"))
        self.assertEqual(fields, self.fields)
        self.assertEqual(len(rows), len(self.rows))
        for (_, a), b in zip(rows, self.rows):
            cat = b["CATEGORY"]
            cluster = 3 if cat == "C04" or cat.startswith("C04.") else 4 if cat[0] == "A" else 0
            self.assertEqual(a, dict(b, CLUSTER=cluster))


@unittest.skipUnless(os.path.isfile(TREE) and os.path.isfile(PUBMED), "no samples in %s" % SAMPLES)
class OverlayWithTheMap(harness.ProgramTest):
    def test_pubmed_sample_runs_to_the_end_with_weights_on_its_headings(self):
        work = self.workdir()
        shutil.copyfile(PUBMED, os.path.join(work, "data.txt"))
        self.assertEqual(run_basemap(work, TREE).returncode, 0)
        _, map_rows = harness.read_table(os.path.join(work, "korvane.dbf"))
        points = [r for _, r in map_rows]
        first_point = {}
        for r in points:
            first_point.setdefault(r["MESH"], r)

        result = self.run_program(work, "1")
        self.assertEqual(result.returncode, 0, result.describe())
        # The closing screen says where the tree file for the map comes from.
        m = re.search(rb"can be downloaded at \r?\n   (\S+)\.\r?\n", result.stdout)
        self.assertTrue(m, "closing screen without an address")
        self.assertTrue(m.group(1).startswith(b"https://"), m.group(1))
        self.assertNotIn(b"example.org", m.group(1))
        _, mh = harness.read_table(result.path("mh.dbf"))
        headings = {r["MH"].rstrip().lstrip("*") for _, r in mh}
        matched = {h for h in headings if h in first_point}
        self.assertGreater(len(matched), 250, "headings of the sample found in the map")

        vos = result.read("vos.txt").decode("latin-1").split("\r\n")
        self.assertEqual(vos[0], "id,label,description,x,y,normalized weight,cluster")
        self.assertEqual(len(vos) - 1, len(points), "one line per map point")
        line_of = {}
        for line in vos[1:]:
            m = re.match(r'^(\d+),"([^"]*)","([^"]*)",(-?[\d.]+),(-?[\d.]+),([\d.]+),(\d+)$', line)
            self.assertTrue(m, line)
            line_of[int(m.group(1))] = m
        self.assertEqual(sorted(line_of), [r["ID"] for r in points])
        for h in matched:
            m = line_of[first_point[h]["ID"]]
            self.assertEqual(m.group(2), h)
            self.assertGreaterEqual(float(m.group(6)), 1.0, "weight of %s" % h)
        # Deeper points gain only from their own heading: the others keep the least weight.
        unseen = [r["ID"] for r in points if r["MESH"] not in headings and r["LEVEL"] > 2]
        self.assertEqual([i for i in unseen if line_of[i].group(6) != "0.05"], [])
        pajek = result.read("pajek.vec").split(b"\r\n")
        self.assertEqual(pajek[0], b"*Vertices  %d" % len(points))


if __name__ == "__main__":
    unittest.main()
