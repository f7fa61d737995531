"""The study's own figures and korvane-compare, end to end on real downloads with the base
map that korvane-basemap makes from the shipped 2017 MeSH tree. Every figure is computed
again here, independently, from the runs' ti.csv, mh.csv and korvane.dbf: compare.csv
(counts exactly, the rest within 1e-6), the links of compare.json and overlay.json
(co-occurrence counts), years.csv and the report's growth lines, the diversity lines of
report.txt and compare.txt. Then a set compared with itself, the picture rendered, and
the input korvane-compare refuses (one message, exit status 1, nothing written).

Environment (besides harness.py's): KORVANE_BASEMAP_BINARY, KORVANE_COMPARE_BINARY.
"""

import csv
import gzip
import io
import json
import math
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import harness
from test_basemap import run_basemap
from test_overlay_files import check_like_vosviewer_online, colour_vision

TREE_GZ = os.path.join(harness.SOURCE_DIR, "examples", "MeshTree2017.txt.gz")
SAMPLES = os.path.join(harness.samples_dir(), "pubmed")
RSVG = shutil.which("rsvg-convert")
CHECK_TAGS = {"Humans", "Animals", "Male", "Female", "Pregnancy", "Infant, Newborn", "Infant",
              "Child, Preschool", "Child", "Adolescent", "Young Adult", "Adult", "Middle Aged",
              "Aged", "Aged, 80 and over", "History, Ancient", "History, Medieval",
              "History, Early Modern 1451-1600", "History, 15th Century", "History, 16th Century",
              "History, 17th Century", "History, 18th Century", "History, 19th Century",
              "History, 20th Century", "History, 21st Century"}


def compare_binary():
    path = os.environ.get("KORVANE_COMPARE_BINARY")
    if path:
        return path
    return os.path.join(os.path.dirname(os.path.dirname(harness.binary())), "compare",
                        "korvane-compare")


def read_csv(path):
    """Rows of a CSV file as korvane writes them (BOM, CR LF), as dicts."""
    with open(path, "rb") as f:
        data = f.read()
    assert data.startswith(b"\xef\xbb\xbf"), path
    text = data[3:].decode("utf-8")
    assert "\n" not in text.replace("\r\n", ""), "CR LF line ends: " + path
    return list(csv.DictReader(io.StringIO(text, newline="")))


def year_of(dp):
    return int(dp[:4]) if dp[:4].isdigit() and len(dp) >= 4 else None


class Run:
    """A run folder as the model reads it: records (nr -> year) and their headings."""

    def __init__(self, folder, years=None, major=False, no_check_tags=False):
        self.folder = folder
        self.year = {}
        for row in read_csv(os.path.join(folder, "ti.csv")):
            y = year_of(row["dp"])
            if years and (y is None or not years[0] <= y <= years[1]):
                continue
            self.year[row["nr"]] = y
        self.headings = {nr: set() for nr in self.year}
        for row in read_csv(os.path.join(folder, "mh.csv")):
            if row["nr"] not in self.year:
                continue
            heading = row["mh"].strip()
            starred = heading.startswith("*")
            heading = heading[1:].strip() if starred else heading
            if not heading or (major and not starred) or (no_check_tags and heading in CHECK_TAGS):
                continue
            self.headings[row["nr"]].add(heading)

    def counts(self):
        n = {}
        for hs in self.headings.values():
            for h in hs:
                n[h] = n.get(h, 0) + 1
        return n


class BaseMap:
    """korvane.dbf read from its bytes: the point of each heading and the points' places."""

    def __init__(self, path):
        fields, records = harness.raw_records(path)
        at, pos = {}, 1
        for name, _, width in fields:
            at[name] = (pos, width)
            pos += width
        def text(r, name):
            p, w = at[name]
            return r[p:p + w].decode("latin-1").strip()
        rows = [(r[0:1] == b"*", text(r, "MESH"), float(text(r, "ID")), float(text(r, "X")),
                 float(text(r, "Y")), text(r, "CATEGORY")) for r in records]
        first_of_id, first_of_mesh = {}, {}
        for k, (deleted, mesh, pid, x, y, cat) in enumerate(rows):
            first_of_id.setdefault(pid, k)
            first_of_mesh.setdefault(mesh, k)
        self.points = {k for k in first_of_id.values() if not rows[k][0]}
        self.rows = rows
        self.point_of = {}
        for mesh, k in first_of_mesh.items():
            p = first_of_id[rows[k][2]]
            if p in self.points:
                self.point_of[mesh] = p
        self.tree = {mesh: rows[k][5] for mesh, k in first_of_mesh.items()}
        xs = [rows[k][3] for k in self.points]
        ys = [rows[k][4] for k in self.points]
        self.diagonal = math.hypot(max(xs) - min(xs), max(ys) - min(ys))

    def place(self, k):
        return self.rows[k][3], self.rows[k][4]

    def id(self, k):
        return self.rows[k][2]


def diversity(counts, base):
    on_map = [(base.point_of[h], n) for h, n in counts.items() if h in base.point_of and n > 0]
    total = sum(n for _, n in on_map)
    variety = len(on_map)
    if variety < 2:
        return variety, 0.0, 0.0
    p = [n / total for _, n in on_map]
    balance = -sum(x * math.log(x) for x in p) / math.log(variety)
    rs = 0.0
    for i, (ki, _) in enumerate(on_map):
        xi, yi = base.place(ki)
        for j, (kj, _) in enumerate(on_map):
            if i != j:
                xj, yj = base.place(kj)
                rs += p[i] * p[j] * math.hypot(xi - xj, yi - yj) / base.diagonal
    return variety, balance, rs


def co_occurrence(runs, base):
    """Records indexed with headings at both points, by pairs of point ids."""
    links = {}
    for run in runs:
        for hs in run.headings.values():
            pts = sorted({base.id(base.point_of[h]) for h in hs if h in base.point_of})
            for i in range(len(pts)):
                for j in range(i + 1, len(pts)):
                    links[(pts[i], pts[j])] = links.get((pts[i], pts[j]), 0) + 1
    return links


def bh(ps):
    m = len(ps)
    order = sorted(range(m), key=lambda i: ps[i])
    q, running = [1.0] * m, 1.0
    for rank in range(m, 0, -1):
        i = order[rank - 1]
        running = min(running, ps[i] * m / rank)
        q[i] = running
    return q


def figures(run_a, run_b):
    ca, cb = run_a.counts(), run_b.counts()
    na, nb = len(run_a.year), len(run_b.year)
    out = {}
    for h in set(ca) | set(cb):
        a, b = ca.get(h, 0), cb.get(h, 0)
        pooled = (a + b) / (na + nb)
        if pooled in (0, 1):
            z, p = 0.0, 1.0
        else:
            z = (b / nb - a / na) / math.sqrt(pooled * (1 - pooled) * (1 / na + 1 / nb))
            p = math.erfc(abs(z) / math.sqrt(2))
        out[h] = dict(a=a, b=b, share_a=a / na, share_b=b / nb, difference=b / nb - a / na,
                      log2_ratio=math.log2(((b + 0.5) / nb) / ((a + 0.5) / na)), z=z, p=p)
    heads = sorted(out)
    for h, q in zip(heads, bh([out[h]["p"] for h in heads])):
        out[h]["q"] = q
    return out


def split_download(data, parts):
    """The records of a MEDLINE download dealt out into `parts` pieces in turn."""
    records = re.split(rb"(?:\r?\n)(?=PMID- )", data.strip())
    return [b"\r\n".join(records[i::parts]) + b"\r\n" for i in range(parts)]


class Compare(harness.ProgramTest):
    @classmethod
    def setUpClass(cls):
        cls.map_dir = tempfile.mkdtemp(prefix="korvane-map-")
        with gzip.open(TREE_GZ) as f, open(os.path.join(cls.map_dir, "tree.txt"), "wb") as out:
            out.write(f.read())
        result = run_basemap(cls.map_dir, "tree.txt")
        if result.returncode != 0:
            raise AssertionError("korvane-basemap failed: %r" % result.stderr)
        cls.base = BaseMap(os.path.join(cls.map_dir, "korvane.dbf"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.map_dir, ignore_errors=True)

    def setUp(self):
        super().setUp()
        if not os.path.exists(compare_binary()):
            self.skipTest("korvane-compare not built at %s" % compare_binary())

    def sample(self, name):
        path = os.path.join(SAMPLES, name)
        if not os.path.exists(path):
            self.skipTest("no sample %s" % path)
        with open(path, "rb") as f:
            return f.read()

    def run_korvane(self, parent, name, data):
        work = os.path.join(parent, name)
        os.mkdir(work)
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(data)
        shutil.copyfile(os.path.join(self.map_dir, "korvane.dbf"), os.path.join(work, "korvane.dbf"))
        result = self.run_program(work)
        self.assertEqual(result.returncode, 0, result.describe())
        return work

    def compare(self, cwd, *args):
        return subprocess.run([compare_binary()] + list(args), cwd=cwd, capture_output=True,
                              timeout=harness.TIMEOUT)

    # ------------------------------------------------------------------ checks

    def check_compare_csv(self, out, run_a, run_b):
        rows = read_csv(os.path.join(out, "compare.csv"))
        model = figures(run_a, run_b)
        self.assertEqual(sorted(r["heading"] for r in rows), sorted(model), "one row per heading")
        self.assertEqual([float(r["q"]) for r in rows], sorted(float(r["q"]) for r in rows),
                         "smallest q first")
        for r in rows:
            m = model[r["heading"]]
            self.assertEqual((int(r["a"]), int(r["b"])), (m["a"], m["b"]), r["heading"])
            for key in ("share_a", "share_b", "difference", "log2_ratio", "z", "p", "q"):
                self.assertAlmostEqual(float(r[key]), m[key], delta=1e-6, msg=(r["heading"], key))
            k = self.base.point_of.get(r["heading"])
            if k is None:
                self.assertEqual((r["point"], r["x"], r["y"]), ("", "", ""), r["heading"])
            else:
                self.assertEqual((float(r["point"]), float(r["x"]), float(r["y"])),
                                 (self.base.id(k),) + self.base.place(k), r["heading"])
            self.assertEqual(r["tree"], self.base.tree.get(r["heading"], ""), r["heading"])
        return rows

    def check_links(self, links, items, runs):
        """Link strengths against co-occurrence counts computed here; the strongest kept."""
        expected = co_occurrence(runs, self.base)
        ids = {item["id"] for item in items}
        self.assertEqual(len(links), min(1000, len(expected)))
        kept = set()
        for link in links:
            self.assertIn(link["source_id"], ids)
            self.assertIn(link["target_id"], ids)
            key = tuple(sorted((float(link["source_id"]), float(link["target_id"]))))
            self.assertEqual(link["strength"], expected.get(key), key)
            kept.add(key)
        if links:
            weakest = min(link["strength"] for link in links)
            left = [n for key, n in expected.items() if key not in kept]
            self.assertLessEqual(max(left, default=0), weakest, "a stronger link left out")

    def check_diversity_lines(self, text, counts, prefix=""):
        variety, balance, rs = diversity(counts, self.base)
        found = dict(re.findall(r"^%s(variety|balance|Rao-Stirling)[^:]*: (\S+)\r$" % re.escape(prefix),
                                text, re.M))
        self.assertEqual(int(found["variety"]), variety)
        for name, value in (("balance", balance), ("Rao-Stirling", rs)):
            self.assertRegex(found[name], r"^\d\.\d{6}|^0\.\d*[1-9]\d{6}", "seven significant digits")
            self.assertAlmostEqual(float(found[name]), value, delta=max(1e-6 * value, 1e-9), msg=name)

    def check_years(self, work):
        run = Run(work)
        rows = read_csv(os.path.join(work, "years.csv"))
        records_of_year = {}
        for y in run.year.values():
            if y is not None:
                records_of_year[y] = records_of_year.get(y, 0) + 1
        years = sorted(records_of_year)
        with open(os.path.join(work, "years.csv"), "rb") as f:
            header = f.readline().decode("utf-8-sig").rstrip("\r\n").split(",")
        self.assertEqual(header, ["heading", "records"] + [str(y) for y in years] + ["growth"])
        counts = run.counts()
        self.assertEqual({r["heading"]: int(r["records"]) for r in rows}, counts)
        growth = {}
        for r in rows:
            per_year = {y: 0 for y in years}
            for nr, hs in run.headings.items():
                if r["heading"] in hs and run.year[nr] is not None:
                    per_year[run.year[nr]] += 1
            self.assertEqual([int(r[str(y)]) for y in years], [per_year[y] for y in years])
            shares = [100 * per_year[y] / records_of_year[y] for y in years]
            mx, my = sum(years) / len(years), sum(shares) / len(shares)
            slope = (sum((x - mx) * (s - my) for x, s in zip(years, shares)) /
                     sum((x - mx) ** 2 for x in years))
            self.assertAlmostEqual(float(r["growth"]), slope, delta=1e-9, msg=r["heading"])
            growth[r["heading"]] = slope
        # The report names the ten fastest-growing headings with five records or more.
        with open(os.path.join(work, "report.txt"), "rb") as f:
            report = f.read().decode("latin-1")
        listed = re.findall(r"^growing: (\S+) percentage points a year, (\d+) records: (.*)\r$",
                            report, re.M)
        top = sorted((h for h in growth if counts[h] >= 5), key=lambda h: (-growth[h], h))[:10]
        self.assertEqual([h for _, _, h in listed], top)
        for value, n, h in listed:
            self.assertAlmostEqual(float(value), growth[h], delta=1e-6 * max(1, abs(growth[h])))
            self.assertEqual(int(n), counts[h])
        return report

    # ------------------------------------------------------------------- tests

    def test_two_downloads_and_the_runs_own_figures(self):
        parent = self.workdir()
        a = self.run_korvane(parent, "gut", self.sample("arthur82_pubmed-gastrointe-set.txt"))
        b = self.run_korvane(parent, "mesh papers", self.sample("jzsh2000_mesh-papers.medline.txt"))
        for work in (a, b):
            report = self.check_years(work)
            run = Run(work)
            self.check_diversity_lines(report, run.counts())
            with open(os.path.join(work, "overlay.json"), "rb") as f:
                doc = json.loads(f.read().decode("utf-8"))
            check_like_vosviewer_online(self, doc)
            self.check_links(doc["network"]["links"], doc["network"]["items"], [run])
        result = self.compare(parent, "gut", "mesh papers", "gut vs papers")
        self.assertEqual(result.returncode, 0, result.stderr)
        out = os.path.join(parent, "gut vs papers")
        self.assertEqual(sorted(os.listdir(out)),
                         ["compare.csv", "compare.json", "compare.svg", "compare.txt"])
        run_a, run_b = Run(a), Run(b)
        rows = self.check_compare_csv(out, run_a, run_b)
        self.assertTrue(any(float(r["q"]) < 0.05 for r in rows))

        with open(os.path.join(out, "compare.json"), "rb") as f:
            doc = json.loads(f.read().decode("utf-8"))
        check_like_vosviewer_online(self, doc)
        self.check_links(doc["network"]["links"], doc["network"]["items"], [run_a, run_b])
        by_id = {item["id"]: item for item in doc["network"]["items"]}
        for r in rows:
            if r["point"]:
                item = by_id[float(r["point"])]
                self.assertEqual(item["weights"]["Records in A"], int(r["a"]))
                self.assertEqual(item["weights"]["Records in B"], int(r["b"]))
                self.assertAlmostEqual(item["scores"]["log2 ratio B/A"], float(r["log2_ratio"]))
        self.assertEqual(len(by_id), len(self.base.points), "every point of the map")

        with open(os.path.join(out, "compare.txt"), "rb") as f:
            text = f.read().decode("utf-8")
        self.assertIn("A: gut, %d records\r\nB: mesh papers, %d records\r\n"
                      % (len(run_a.year), len(run_b.year)), text)
        self.check_diversity_lines(text, run_a.counts(), "A ")
        self.check_diversity_lines(text, run_b.counts(), "B ")
        listed = text.split("smallest q: q, p, z, log2 ratio B/A, records in A, records in B, heading\r\n")[1]
        self.assertEqual([line.split(" ", 6)[6] for line in listed.split("\r\n") if line],
                         [r["heading"] for r in rows[:20]])
        if RSVG:
            self.check_picture(out, "gut (%d records)" % len(run_a.year),
                               "mesh papers (%d records)" % len(run_b.year))

    def check_picture(self, out, name_a, name_b):
        with open(os.path.join(out, "compare.svg"), "rb") as f:
            svg = f.read().decode("utf-8")
        self.assertIn(">Stronger in A: %s</text>" % name_a, svg)
        self.assertIn(">Stronger in B: %s</text>" % name_b, svg)
        png = os.path.join(out, "..", "compare.png")
        proc = subprocess.run([RSVG, os.path.join(out, "compare.svg"), "-o", png], capture_output=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(png, "rb") as f:
            width, height, rows = colour_vision.read_png(f.read())
        # The legend's swatches (A, B, the rest) and the six steps of the colour scale.
        swatch = [rows[y][30][:3] for y in (785, 808, 831)]
        steps = [rows[880][20 + 72 * i + 35][:3] for i in range(6)]
        self.assertTrue(swatch[0][2] > swatch[0][0] + 60, swatch)  # blue for A
        self.assertTrue(swatch[1][0] > swatch[1][2] + 60, swatch)  # orange for B
        self.assertEqual(steps[0], swatch[0])
        self.assertEqual(steps[5], swatch[1])
        # Both hues are on the map, and a reader with deuteranopia or protanopia tells
        # them apart, from the grey and each step of the scale from the next.
        drawn = {tuple(px[:3]) for row in rows[48:760] for px in row}
        self.assertIn(tuple(swatch[0]), drawn)
        self.assertIn(tuple(swatch[1]), drawn)
        for matrix in (colour_vision.DEUTERANOPIA, colour_vision.PROTANOPIA):
            seen = [colour_vision.simulate(c, matrix) for c in swatch]
            self.assertGreaterEqual(colour_vision.delta_e(seen[0], seen[1]), 40, swatch)
            self.assertGreaterEqual(colour_vision.delta_e(seen[0], seen[2]), 15, swatch)
            self.assertGreaterEqual(colour_vision.delta_e(seen[1], seen[2]), 15, swatch)
            seen = [colour_vision.simulate(c, matrix) for c in steps]
            for i in range(5):
                self.assertGreaterEqual(colour_vision.delta_e(seen[i], seen[i + 1]), 10, (i, steps))

    def test_halves_periods_options_and_a_set_against_itself(self):
        parent = self.workdir()
        data = self.sample("arthur82_pubmed-gastrointe-set.txt")
        odd, even = split_download(data, 2)
        a = self.run_korvane(parent, "odd", odd)
        self.run_korvane(parent, "even", even)
        whole = self.run_korvane(parent, "whole", data)
        cases = [
            (["odd", "even", "halves"], Run(a), Run(os.path.join(parent, "even"))),
            (["whole:2012-2018", "whole:2019-2023", "periods"],
             Run(whole, (2012, 2018)), Run(whole, (2019, 2023))),
            (["--major", "--no-check-tags", "whole:2012-2018", "whole:2019-2023", "major"],
             Run(whole, (2012, 2018), True, True), Run(whole, (2019, 2023), True, True)),
            (["whole", "whole", "itself"], Run(whole), Run(whole)),
        ]
        for args, run_a, run_b in cases:
            with self.subTest(args=args):
                result = self.compare(parent, *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                rows = self.check_compare_csv(os.path.join(parent, args[-1]), run_a, run_b)
                if args[-1] == "itself":
                    self.assertFalse([r for r in rows if float(r["q"]) < 0.05])
                if args[-1] == "major":
                    self.assertFalse(CHECK_TAGS & {r["heading"] for r in rows})

    def test_command_line(self):
        work = self.workdir()
        result = self.compare(work, "--help")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith(b"Usage: korvane-compare [--major] [--no-check-tags] A B [OUTFOLDER]\n"))
        self.assertIn(b"--no-check-tags", result.stdout)
        result = self.compare(work, "--version")
        self.assertEqual((result.returncode, result.stdout[:16]), (0, b"korvane-compare "))
        for args in ([], ["a"], ["a", "b", "c", "d"], ["--majr", "a", "b"]):
            with self.subTest(args=args):
                result = self.compare(work, *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b"Usage: korvane-compare", result.stderr)
                self.assertEqual(os.listdir(work), [])

    def test_refusals_write_nothing(self):
        parent = self.workdir()
        with open(os.path.join(harness.SOURCE_DIR, "examples", "data.txt"), "rb") as f:
            run = self.run_korvane(parent, "run", f.read())
        for name in ("no_ti", "no_mh", "no_map", "empty", "other_map"):
            shutil.copytree(run, os.path.join(parent, name))
        os.remove(os.path.join(parent, "no_ti", "ti.csv"))
        os.remove(os.path.join(parent, "no_mh", "mh.csv"))
        os.remove(os.path.join(parent, "no_map", "korvane.dbf"))
        with open(os.path.join(parent, "empty", "ti.csv"), "wb") as f:
            f.write(b"\xef\xbb\xbfnr,pmid,dp\r\n")
        # The other map: one point moved (the X of the first record).
        path = os.path.join(parent, "other_map", "korvane.dbf")
        fields, _ = harness.raw_records(path)
        with open(path, "rb") as f:
            data = bytearray(f.read())
        header = struct.unpack("<H", data[8:10])[0]
        offset = 1
        for name, _, width in fields:
            if name == "X":
                break
            offset += width
        last = header + offset + width - 1
        data[last] = ord("0") + (data[last] - ord("0") + 1) % 10 if chr(data[last]).isdigit() else ord("1")
        with open(path, "wb") as f:
            f.write(data)
        cases = [
            (["no_ti", "run"], "no_ti: not the folder of a finished korvane run (ti.csv missing)"),
            (["run", "no_mh"], "no_mh: not the folder of a finished korvane run (mh.csv missing)"),
            (["no_map", "run"], "no_map: not the folder of a finished korvane run (korvane.dbf missing)"),
            (["run", "other_map"], "the two runs were made on base maps with different points"),
            (["empty", "run"], "empty: the run has no records"),
            (["run:1900-1950", "run"], "run:1900-1950: no records published in 1900 to 1950"),
            (["run", "run", "run/sub"], "run/sub: the output folder lies inside run"),
            (["run", "empty", "empty"], "empty: the output folder lies inside empty"),
            (["run:1999-1990", "run"], "run:1999-1990: not a folder or FOLDER:YYYY-YYYY"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = sorted(os.listdir(parent))
                result = self.compare(parent, *(args if len(args) == 3 else args + ["out"]))
                self.assertEqual(result.returncode, 1, result.stderr)
                err = result.stderr.decode()
                self.assertTrue(err.startswith("korvane-compare: " + message), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(sorted(os.listdir(parent)), before, "nothing written")
                self.assertFalse(os.path.exists(os.path.join(parent, "run", "sub")))
        # An output in the way (a folder under an output's name) leaves the others as
        # they were, and no part file behind.
        out = os.path.join(parent, "out")
        os.makedirs(os.path.join(out, "compare.svg"))
        with open(os.path.join(out, "compare.csv"), "wb") as f:
            f.write(b"old")
        result = self.compare(parent, "run", "run", "out")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(sorted(os.listdir(out)), ["compare.csv", "compare.svg"])
        with open(os.path.join(out, "compare.csv"), "rb") as f:
            self.assertEqual(f.read(), b"old")
        # A full disk while the picture is written: no file and no folder left behind.
        strace = shutil.which("strace")
        if strace:
            part = os.path.join(parent, "full", "compare.svg.part")
            env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
            result = subprocess.run([strace, "-f", "-qq", "-o", "/dev/null", "-P", part, "-e", "trace=write",
                                     "-e", "inject=write:error=ENOSPC:when=1+", compare_binary(),
                                     "run", "run:1900-2100", "full"],
                                    cwd=parent, capture_output=True, timeout=harness.TIMEOUT, env=env)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(result.stderr.decode(),
                             "korvane-compare: full/compare.svg.part: cannot be written (No space left on device)\n")
            self.assertFalse(os.path.exists(os.path.join(parent, "full")))


if __name__ == "__main__":
    harness.main()
