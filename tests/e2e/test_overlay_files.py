"""The overlay's files for researchers, end to end on real downloads with the base map
that korvane-basemap makes from the shipped 2017 MeSH tree: overlay.json against
VOSviewer Online's own map-data checks and against a model of the counts built here
from the tables (labels, weights, average years, PMIDs of the records behind each
point), pajek.net against pajek.vec and the tree, the report's publication years, a map
the viewer would refuse (nothing written, the reason on the closing screen and in the
report), and the picture's legend and colours, also as a reader with red-green colour
blindness sees them (tools/colour_vision.py).

Environment (besides harness.py's): KORVANE_BASEMAP_BINARY, the built korvane-basemap.
"""

import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness
import test_samples
from test_basemap import run_basemap

sys.path.insert(0, os.path.join(harness.SOURCE_DIR, "tools"))
import colour_vision  # noqa: E402

TREE_GZ = os.path.join(harness.SOURCE_DIR, "examples", "MeshTree2017.txt.gz")
RSVG = shutil.which("rsvg-convert")
MAKE_BASEMAP = os.path.join(harness.SOURCE_DIR, "bench", "gen", "make_basemap.py")
# Real downloads with MeSH headings, and the shipped example.
SAMPLES = ["arthur82_pubmed-gastrointe-set.txt", "jzsh2000_mesh-papers.medline.txt",
           "biopython_pubmed_result2.txt"]


def vos_points(data):
    """(id, label, category, x, y, weight, cluster) of every line of vos.txt."""
    points = []
    for line in data.decode("latin-1").split("\r\n")[1:]:
        m = re.fullmatch(r'([^,]*),"(.*?)","(.*)",([^,]*),([^,]*),([^,]*),([^,]*)', line)
        assert m, line
        points.append((m.group(1), m.group(2), m.group(3).split("; ")[0], float(m.group(4)),
                       float(m.group(5)), float(m.group(6)), int(m.group(7))))
    return points


def check_like_vosviewer_online(test, doc):
    """The checks VOSviewer Online applies to the map data of a JSON file."""
    items = doc["network"]["items"]
    test.assertGreaterEqual(len(items), 3)
    ids = [item.get("id") for item in items]
    test.assertTrue(all(i not in (None, "") for i in ids), "an empty id")
    test.assertEqual(len(set(ids)), len(ids), "repeated ids")
    for item in items:
        test.assertIn("label", item)
        test.assertTrue(isinstance(item["x"], (int, float)) and isinstance(item["y"], (int, float)))
        for w in item["weights"].values():
            test.assertTrue(isinstance(w, (int, float)) and w >= 0, item)
        for s in item["scores"].values():
            test.assertTrue(s is None or isinstance(s, (int, float)), item)
        test.assertTrue(isinstance(item["cluster"], int) and 1 <= item["cluster"] <= 1000, item)
    test.assertFalse(all((i["x"], i["y"]) == (items[0]["x"], items[0]["y"]) for i in items),
                     "every item at one spot")


class OverlayModel:
    """What the files should say of each point, from korvane.dbf, mh2.dbf and ti.dbf,
    following the overlay's rules: a heading counts at the first map entry with its text
    and at every entry whose category is that entry's 3- (level 1) or 7-character
    category prefix."""

    def __init__(self, folder):
        _, base = harness.read_table(os.path.join(folder, "korvane.dbf"))
        entries = [r for _, r in base]
        first_of_id, first_of_mesh, of_category = {}, {}, {}
        for k, r in enumerate(entries):
            first_of_id.setdefault(r["ID"], k)
            first_of_mesh.setdefault(r["MESH"].rstrip(), k)
            of_category.setdefault(r["CATEGORY"].rstrip(), []).append(k)
        self.entries, self.first_of_id = entries, first_of_id
        _, ti = harness.read_table(os.path.join(folder, "ti.dbf"))
        ti_of = {r["NR"].strip(): r for _, r in ti}
        _, mh2 = harness.read_table(os.path.join(folder, "mh2.dbf"))
        self.own, self.rolled, self.records = {}, set(), {}
        for _, row in mh2:
            k = first_of_mesh.get((row["MH"] or "").rstrip())
            if k is None:
                continue
            e = entries[k]
            prefix = e["CATEGORY"][:3 if e["LEVEL"] == 1 else 7]
            targets = [k] + [t for t in of_category.get(prefix, []) if t != k]
            self.own[k] = self.own.get(k, 0) + 1
            for t in targets:
                if t != k:
                    self.rolled.add(t)
                recs = self.records.setdefault(t, [])
                if row["NR"] not in recs:
                    recs.append(row["NR"])
        self.ti_of = ti_of

    def point(self, point_id):
        """label, own occurrences, rolled up, record count, average year, PMIDs."""
        k = self.first_of_id[point_id]
        recs = self.records.get(k, [])
        years = [int(self.ti_of[n]["DP"][:4]) for n in recs
                 if n in self.ti_of and (self.ti_of[n]["DP"] or "")[:4].isdigit()]
        pmids = [self.ti_of[n]["PMID"].strip() for n in recs if n in self.ti_of]
        pmids = [p for p in pmids if p.isdigit()][:200]
        return (self.entries[k]["LABEL"].rstrip(), self.own.get(k, 0), k in self.rolled,
                len(recs), sum(years) / len(years) if years else None, pmids)


class OverlayFiles(harness.ProgramTest):
    @classmethod
    def setUpClass(cls):
        cls.map_dir = tempfile.mkdtemp(prefix="korvane-map-")
        with gzip.open(TREE_GZ) as f, open(os.path.join(cls.map_dir, "tree.txt"), "wb") as out:
            out.write(f.read())
        result = run_basemap(cls.map_dir, "tree.txt")
        if result.returncode != 0:
            raise AssertionError("korvane-basemap failed: %r" % result.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.map_dir, ignore_errors=True)

    def run_on(self, data_path, folder_name="my-study"):
        work = os.path.join(self.workdir(), folder_name)
        os.mkdir(work)
        shutil.copyfile(data_path, os.path.join(work, "data.txt"))
        shutil.copyfile(os.path.join(self.map_dir, "korvane.dbf"), os.path.join(work, "korvane.dbf"))
        result = self.run_program(work)
        self.assertEqual(result.returncode, 0, result.describe())
        return result

    def check_outputs(self, result):
        points = vos_points(result.read("vos.txt"))
        with open(result.path("overlay.json"), "rb") as f:
            doc = json.loads(f.read().decode("utf-8"))
        check_like_vosviewer_online(self, doc)
        items = doc["network"]["items"]
        self.assertEqual([str(i["id"]) for i in items], [p[0] for p in points], "one item per point, in order")
        model = OverlayModel(result.dir)
        checked = 0
        for item, (pid, label, category, x, y, weight, cluster) in zip(items, points):
            self.assertEqual((item["x"], item["y"]), (x, y))
            self.assertEqual(item["cluster"], cluster if cluster <= 3 else 4)
            self.assertEqual(item["weights"]["Rolled-up weight"], weight)
            if weight < 0.5 and checked > 200:
                continue  # the empty points alike: a sample of them is enough
            checked += 1
            m_label, own, rolled, records, year, pmids = model.point(int(pid))
            self.assertEqual(item["label"], m_label, pid)
            self.assertTrue(item["label"], "every point labelled")
            self.assertEqual(item["weights"]["Occurrences"], own, item["label"])
            self.assertIn("Records: %d<" % records, item["description"])
            if year is None:
                self.assertIsNone(item["scores"]["Avg. pub. year"], item["label"])
            else:
                self.assertAlmostEqual(item["scores"]["Avg. pub. year"], year, places=3)
            if pmids:
                self.assertEqual(item["url"], "https://pubmed.ncbi.nlm.nih.gov/?term=" +
                                 "+OR+".join(p + "%5Buid%5D" for p in pmids))
            else:
                self.assertNotIn("url", item)
            self.assertEqual("(counts of the headings below it included)" in item["description"],
                             rolled, item["label"])

        # pajek.net: the vertices of pajek.vec in its order, edges to the tree parents.
        vec = result.read("pajek.vec").split(b"\r\n")
        net = result.read("pajek.net").decode("utf-8").split("\r\n")
        n = int(vec[0].split()[1])
        self.assertEqual(net[0], "*Vertices %d" % n)
        self.assertEqual(n, len(points))
        category_of, vertex_of = {}, {}
        # Labels are unique: a label of more than one point carries its tree number.
        labels = [item["label"].replace('"', "'") for item in items]
        times = {label: labels.count(label) for label in labels}
        labels = [label + " [%s]" % points[k][2] if times[label] > 1 and points[k][2] else label
                  for k, label in enumerate(labels)]
        self.assertEqual(len(set(labels)), len(labels), "tree numbers make them unique here")
        for k in range(1, n + 1):
            m = re.fullmatch(r'(\d+) "(.*)" ([01]\.\d{4}) ([01]\.\d{4})', net[k])
            self.assertTrue(m, net[k])
            self.assertEqual(int(m.group(1)), k)
            self.assertEqual(m.group(2), labels[k - 1])
            category_of[k] = points[k - 1][2]
            vertex_of.setdefault(points[k - 1][2], k)
        self.assertEqual(net[n + 1], "*Edges")
        edges = {}
        for line in net[n + 2:]:
            if line:
                a, b = map(int, line.split())
                edges[a] = b
        for k, cat in category_of.items():
            parts, parent = cat.split("."), None
            while len(parts) > 1 and parent is None:
                parts.pop()
                parent = vertex_of.get(".".join(parts))
            self.assertEqual(edges.get(k), parent, cat)

        # The report's publication years, from the dp values of ti.
        facts, _ = parse_report(result.read("report.txt").decode("latin-1"))
        _, ti = harness.read_table(result.path("ti.dbf"))
        years = {}
        for _, r in ti:
            dp = r["DP"] or ""
            if dp[:4].isdigit():
                years[int(dp[:4])] = years.get(int(dp[:4]), 0) + 1
        self.assertEqual({int(k.split()[-1]): v for k, v in facts.items()
                          if k.startswith("publication year ")}, years)
        self.assertEqual(facts["no publication year"], len(ti) - sum(years.values()))
        return doc

    def test_real_downloads(self):
        paths = [os.path.join(test_samples.SAMPLES, "pubmed", s) for s in SAMPLES]
        paths = [p for p in paths if os.path.exists(p)]
        paths.append(os.path.join(harness.SOURCE_DIR, "examples", "data.txt"))
        for path in paths:
            with self.subTest(sample=os.path.basename(path)):
                result = self.run_on(path)
                doc = self.check_outputs(result)
                self.assertTrue(doc["info"]["title"].startswith("MeSH overlay of my-study: "),
                                doc["info"]["title"])
                self.assertEqual(doc["network"]["clusters"], [
                    {"cluster": 1, "label": "Diseases [C]"},
                    {"cluster": 2, "label": "Chemicals and Drugs [D]"},
                    {"cluster": 3, "label": "Analytical, Diagnostic and Therapeutic Techniques and Equipment [E]"},
                    {"cluster": 4, "label": "13 MeSH branches (A B F G H I J K L M N V Z)"}])
                self.assertEqual(doc["config"]["parameters"]["item_size"], "Occurrences")

    @unittest.skipUnless(RSVG, "needs rsvg-convert (Debian librsvg2-bin)")
    def test_picture_legend_and_colours_for_colour_blind_readers(self):
        result = self.run_on(os.path.join(harness.SOURCE_DIR, "examples", "data.txt"), "Study 1")
        svg = result.read("overlay.svg").decode("utf-8")
        self.assertIn("<title>MeSH overlay of Study 1: 36 records, 90 headings matched in the base map</title>", svg)
        names = re.findall(r">((?:cluster \d|other clusters): [^<]*)</text>", svg)
        self.assertEqual(names, [
            "cluster 1: Diseases [C]", "cluster 2: Chemicals and Drugs [D]",
            "cluster 3: Analytical, Diagnostic and Therapeutic Techniques and Equipment [E]",
            "other clusters: 13 MeSH branches (A B F G H I J K L M N V Z)"])
        # "Animals" (B01.050) holds the counts of the organisms below it: a ring.
        self.assertRegex(svg, r'fill="none"[^\n]*\n(<circle [^\n]*\n)*<circle [^>]*><title>Animals '
                              r'\(own occurrences \d+, rolled-up weight [\d.]+\)</title>')
        self.assertIn("rings are categories whose weight includes the headings below them", svg)
        png = result.path("overlay.png")
        subprocess.run([RSVG, "-o", png, result.path("overlay.svg")], check=True)
        with open(png, "rb") as f:
            width, height, rows = colour_vision.read_png(f.read())
        # The legend's swatches, one a row below the frame: their colours as drawn.
        swatch = []
        for k in range(4):
            cx, cy = 27, 790 + 24 + 20 * k - 4
            swatch.append(rows[cy][cx])
        r, g, b = zip(*swatch)
        # VOSviewer's hues in its order: red, green, blue, yellow.
        self.assertTrue(r[0] > g[0] and r[0] > b[0], swatch[0])
        self.assertTrue(g[1] > r[1] and g[1] > b[1] * 0.9, swatch[1])
        self.assertTrue(b[2] > r[2] and b[2] > g[2], swatch[2])
        self.assertTrue(r[3] > b[3] + 60 and g[3] > b[3] + 60, swatch[3])
        # As a reader with deuteranopia or protanopia sees them, each pair stays apart
        # (CIE76 difference of 20 or more), and apart from the grey of empty points.
        for matrix in (colour_vision.DEUTERANOPIA, colour_vision.PROTANOPIA):
            seen = [colour_vision.simulate(c, matrix) for c in swatch + [(204, 204, 204)]]
            for i in range(len(seen)):
                for j in range(i + 1, len(seen)):
                    self.assertGreaterEqual(colour_vision.delta_e(seen[i], seen[j]), 15 if j == 4 else 20,
                                            (i, j, swatch))

    def test_a_map_the_viewer_would_refuse_gives_no_json(self):
        work = self.workdir()
        csv_path = os.path.join(work, "map.csv")
        with open(csv_path, "w") as f:
            f.write("MESH,LEVEL,CATEGORY,ID,LABEL,X,Y,CLUSTER\n"
                    "Alpha,1,A01,1,Alpha,1,1,3\nBeta,1,B01,2,Beta,1,1,4\nGamma,1,C01,3,Gamma,1,1,5\n")
        subprocess.run([sys.executable, MAKE_BASEMAP, "--csv", csv_path, "-o",
                        os.path.join(work, "korvane.dbf")], check=True)
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(b"PMID- 1\r\nDP  - 2001\r\nMH  - Alpha\r\nSO  - s\r\n")
        with open(os.path.join(work, "overlay.json"), "w") as f:
            f.write("{}")  # from an earlier run
        result = self.run_program(work)
        self.assertEqual(result.returncode, 0, result.describe())
        self.assertFalse(result.exists("overlay.json"))
        self.assertIn(b"   overlay.json not written: all map points at one spot.", result.stdout)
        self.assertIn(b"\r\noverlay.json not written: all map points at one spot\r\n",
                      result.read("report.txt"))
        self.assertTrue(result.exists("pajek.net") and result.exists("overlay.svg"))


def parse_report(text):
    facts, lists = {}, {}
    for line in text.split("\r\n")[2:]:
        name, _, value = line.partition(": ")
        if re.fullmatch(r"\d+", value):
            facts[name] = int(value)
        elif line:
            lists.setdefault(name, []).append(value)
    return facts, lists


if __name__ == "__main__":
    unittest.main()
