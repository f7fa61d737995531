"""korvane-basemap on the whole 2017 MeSH tree of the shared sample folder: the map
read back with dbfread (fields, a point for every heading and every 3- and
7-character tree number, distinct coordinates, clusters), the same tree in the
mtrees form giving the same table, and korvane run to the end on a real PubMed
download with the map.  Skipped without the sample folder.

Environment (besides harness.py's): KORVANE_BASEMAP_BINARY, the built
korvane-basemap (required).
"""

import collections
import os
import re
import shutil
import tempfile
import unittest

import harness
from test_basemap import run_basemap

SAMPLES = harness.samples_dir()
TREE = os.path.join(SAMPLES, "mesh", "jzsh2000_2017MeshTree.txt")
PUBMED = os.path.join(SAMPLES, "pubmed", "arthur82_pubmed-gastrointe-set.txt")
FIELDS = ["MESH", "LEVEL", "CATEGORY", "ID", "LABEL", "X", "Y", "WEIGHT", "NUMBER", "CLUSTER",
          "CLNAME", "MESHYEAR"]


def read_tree(path):
    """[(tree number, heading)] of the tab-separated listing."""
    with open(path, encoding="utf-8-sig") as f:
        lines = f.read().splitlines()
    assert lines[0].split("\t") == ["Tree Number", "Desc Ui", "Term"], lines[0]
    return [(cols[0], cols[2]) for cols in (l.split("\t") for l in lines[1:] if l)]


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
        self.assertEqual([f[1] for f in self.fields], list("CNCNCNNNNNCN"))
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
            self.assertEqual(r["MESHYEAR"], 2017)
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
        self.assertEqual([f for f in fields if f[0] != "CLNAME"], [f for f in self.fields if f[0] != "CLNAME"])
        self.assertEqual(len(rows), len(self.rows))
        for (_, a), b in zip(rows, self.rows):
            cat = b["CATEGORY"]
            cluster = 3 if cat == "C04" or cat.startswith("C04.") else 4 if cat[0] == "A" else 0
            self.assertEqual(a, dict(b, CLUSTER=cluster, CLNAME=""))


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
        # With a map in place the closing screen has no hint on where maps come from.
        self.assertNotIn(b"MeSH tree file of NLM", result.stdout)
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
    harness.main()
