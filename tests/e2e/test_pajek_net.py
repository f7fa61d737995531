"""pajek.net as researchers read it, end to end in batch mode:

- on the whole 2017 MeSH tree (a heading is a point at each of its top- and second-level
  tree numbers, so labels repeat) networkx reads every vertex: labels are unique, a
  repeated one carrying its tree number;
- corrupt base maps made by editing korvane.dbf bytes (values too wide for their field,
  which vos.txt writes as stars; a point without category; duplicate ids; a deleted
  record; a blank id; a point with the label and tree number of another) give a pajek.net with exactly the vertices of pajek.vec, read here
  with an independent Pajek reading and with networkx when it is installed.

Environment (besides harness.py's): KORVANE_BASEMAP_BINARY for the whole-tree map."""

import gzip
import os
import re
import shutil
import sys
import unittest

import harness
from test_map_texts import Dbf

sys.path.insert(0, os.path.join(harness.SOURCE_DIR, "bench", "gen"))
import make_basemap  # noqa: E402

try:
    import networkx
except ImportError:  # tools/setup.sh test installs python3-networkx
    networkx = None

EXAMPLE = os.path.join(harness.SOURCE_DIR, "examples")


def pajek_vertices(data):
    """(declared count, [(number, label)]) of a Pajek network, read by its own rules: the
    *Vertices line, then one line per vertex, number and quoted label first."""
    lines = data.decode("utf-8").split("\r\n")
    declared = int(re.fullmatch(r"\*Vertices (\d+)", lines[0]).group(1))
    vertices = []
    for line in lines[1:]:
        if line.startswith("*"):
            break
        m = re.fullmatch(r'(\d+) "([^"]*)" (\S+) (\S+)', line)
        assert m, line
        vertices.append((int(m.group(1)), m.group(2)))
    return declared, vertices


def vec_count(data):
    lines = data.rstrip(b"\x1a ").split(b"\r\n")
    declared = int(re.fullmatch(rb"\*Vertices  (\d+)", lines[0]).group(1))
    assert declared == len(lines) - 1, (declared, len(lines))
    return declared


class PajekNet(harness.ProgramTest):
    def run_with_map(self, map_data):
        work = self.workdir()
        shutil.copyfile(os.path.join(EXAMPLE, "data.txt"), os.path.join(work, "data.txt"))
        with open(os.path.join(work, "korvane.dbf"), "wb") as f:
            f.write(map_data)
        return self.run_program(work)

    def assertNetworkHasEveryPoint(self, result):
        """pajek.net has the vertices of pajek.vec, numbered 1..n, with unique labels, and
        networkx (keyed by label) keeps every one; gives the labels."""
        n = vec_count(result.read("pajek.vec"))
        vos_lines = [l for l in result.read("vos.txt").split(b"\r\n")[1:] if l]
        self.assertEqual(len(vos_lines), n)
        declared, vertices = pajek_vertices(result.read("pajek.net"))
        self.assertEqual(declared, n)
        self.assertEqual([k for k, _ in vertices], list(range(1, n + 1)))
        labels = [label for _, label in vertices]
        self.assertEqual(len(set(labels)), n, "labels are unique")
        if networkx is not None:
            graph = networkx.read_pajek(result.path("pajek.net"))
            self.assertEqual(graph.number_of_nodes(), n)
            self.assertEqual(set(graph.nodes()), set(labels))
        return labels

    @unittest.skipUnless(os.environ.get("KORVANE_BASEMAP_BINARY"), "needs korvane-basemap")
    def test_networkx_reads_every_vertex_of_the_whole_tree(self):
        from test_basemap import run_basemap
        work = self.workdir()
        with gzip.open(os.path.join(EXAMPLE, "MeshTree2017.txt.gz")) as f:
            tree = f.read()
        with open(os.path.join(work, "MeshTree2017.txt"), "wb") as f:
            f.write(tree)
        made = run_basemap(work, "MeshTree2017.txt")
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(os.path.join(work, "korvane.dbf"), "rb") as f:
            map_data = f.read()
        result = self.run_with_map(map_data)
        self.assertEqual(result.returncode, 0, result.describe())
        labels = self.assertNetworkHasEveryPoint(result)
        # Headings at several tree numbers carry them; a label seen once stays plain.
        _, rows = harness.read_table(result.path("korvane.dbf"))
        by_id = {int(row["ID"]): row for deleted, row in rows if not deleted}
        times = {}
        for row in by_id.values():
            times[row["LABEL"].strip()] = times.get(row["LABEL"].strip(), 0) + 1
        repeated = [l for l in labels if re.search(r" \[[A-Z]\d\d(\.\d+)*\]$", l)]
        self.assertGreater(len(repeated), 500)
        for label in ("Nose [A01.456.505.733]", "Nose [A04.531]", "Nose [A09.531]"):
            self.assertTrue(label in labels, label)
        plain = [l for l in labels if times.get(l) == 1]
        self.assertGreater(len(plain), 10000)

    def test_corrupt_maps_give_a_network_of_every_point(self):
        with open(os.path.join(EXAMPLE, "korvane.dbf"), "rb") as f:
            base = f.read()

        def edit(change):
            dbf = Dbf(base)
            change(dbf)
            return bytes(dbf.data)

        def delete(dbf, record):
            dbf.data[dbf.header_length + record * dbf.record_length] = ord("*")

        cases = [
            ("x too wide for its field", edit(lambda d: d.set_text(3, "X", b"9" * 10)), True),
            ("y too wide for its field", edit(lambda d: d.set_text(5, "Y", b"-" + b"9" * 9)), True),
            ("label and category of another point",
             edit(lambda d: [d.set_text(3, f, d.text(4, f)) for f in ("MESH", "LABEL", "CATEGORY")]),
             False),
            ("point without category", edit(lambda d: d.set_text(3, "CATEGORY", b"")), False),
            ("duplicate id", edit(lambda d: d.set_text(3, "ID", d.text(4, "ID"))), False),
            ("deleted record", edit(lambda d: delete(d, 3)), False),
            ("blank id", edit(lambda d: d.set_text(3, "ID", b"")), False),
        ]
        for name, map_data, stars in cases:
            with self.subTest(case=name):
                result = self.run_with_map(map_data)
                self.assertEqual(result.returncode, 0, result.describe())
                self.assertNetworkHasEveryPoint(result)
                self.assertEqual(b"*" in result.read("vos.txt"), stars)
                if stars:
                    self.assertFalse(result.exists("overlay.json"))
                    self.assertIn("overlay.json not written: a line of vos.txt without a place "
                                  "or weight", result.read("report.txt").decode("latin-1"))
                    self.assertTrue(result.exists("overlay.svg"))


if __name__ == "__main__":
    unittest.main()
