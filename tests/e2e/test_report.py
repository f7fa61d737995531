"""The run report (report.txt, also printed after a batch run) and the overlay picture
(overlay.svg), end to end: the report's numbers against the tables and files the run
wrote, read back independently; the picture rendered with rsvg-convert and its pixels
checked; a picture that cannot be written reported through the error system."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import harness
import test_samples

sys.path.insert(0, os.path.join(harness.SOURCE_DIR, "tools"))
import colour_vision  # noqa: E402

RSVG = shutil.which("rsvg-convert")
MAKE_BASEMAP = os.path.join(harness.SOURCE_DIR, "bench", "gen", "make_basemap.py")

# The frame of the picture's map, in pixels.
FRAME = (20, 48, 980, 790)
# Output clusters 1, 2, 3 and the rest, in VOSviewer's hues (colour-blind-safe shades).
COLOURS = {"red": (213, 94, 0), "green": (0, 158, 115), "blue": (0, 114, 178),
           "yellow": (240, 228, 66)}


def parse_report(text):
    """The "name: number" lines as a dict, the listed lines as lists per name."""
    facts, lists = {}, {}
    for line in text.split("\r\n")[2:]:
        if not line:
            continue
        name, _, value = line.partition(": ")
        if re.fullmatch(r"\d+", value):
            facts[name] = int(value)
        else:
            lists.setdefault(name, []).append(value)
    return facts, lists


def colour_name(rgb):
    """The cluster colour a pixel shows (discs are drawn at 75 % over a light ground),
    or None for greys, white, text and the frame."""
    r, g, b = rgb
    if max(rgb) - min(rgb) < 50:
        return None
    best, dist = None, 1e9
    for name, (cr, cg, cb) in COLOURS.items():
        # The colour at 75 % over the frame's near-white ground.
        er, eg, eb = (0.75 * cr + 0.25 * 251, 0.75 * cg + 0.25 * 251, 0.75 * cb + 0.25 * 251)
        d = (r - er) ** 2 + (g - eg) ** 2 + (b - eb) ** 2
        if d < dist:
            best, dist = name, d
    return best if dist < 40 ** 2 else None


class Picture:
    def __init__(self, svg_path, work):
        png = os.path.join(work, "overlay.png")
        subprocess.run([RSVG, "-o", png, svg_path], check=True, capture_output=True)
        with open(png, "rb") as f:
            self.width, self.height, self.rows = colour_vision.read_png(f.read())

    def colours(self, box):
        """Count of pixels per cluster colour inside box (left, top, right, bottom)."""
        counts = {}
        left, top, right, bottom = box
        for y in range(top, bottom):
            for rgb in self.rows[y][left:right]:
                name = colour_name(rgb)
                if name:
                    counts[name] = counts.get(name, 0) + 1
        return counts


class ReportRuns(harness.ProgramTest):
    def run_in(self, data_path, basemap_path, choice="1"):
        work = self.workdir()
        shutil.copyfile(data_path, os.path.join(work, "data.txt"))
        shutil.copyfile(basemap_path, os.path.join(work, "korvane.dbf"))
        result = self.run_program(work, choice)
        self.assertEqual(result.returncode, 0, result.describe())
        return result

    def check_against_outputs(self, result):
        """Every count of the report against the files, read back here."""
        text = result.read("report.txt").decode("latin-1")
        facts, lists = parse_report(text)
        # Printed after the batch run, line for line.
        self.assertTrue(result.stdout.decode("latin-1").endswith(
            "\n" + text.replace("\r\n", "\n")), result.stdout[-300:])
        for name in ("ti", "au", "mh", "qualif"):
            _, rows = harness.read_table(result.path(name + ".dbf"))
            self.assertEqual(facts[name + " rows"], len(rows), name)
        _, words = harness.read_table(result.path("words.dbf"))
        self.assertEqual(facts["distinct headings (matrix columns)"], len(words))
        _, mh2 = harness.read_table(result.path("mh2.dbf"))
        counts = {}
        for _, r in mh2:
            h = (r["MH"] or "").rstrip()
            counts[h] = counts.get(h, 0) + 1
        _, base = harness.read_table(result.path("korvane.dbf"))
        mesh = {(r["MESH"] or "").rstrip() for _, r in base}
        missing = {h: n for h, n in counts.items() if h not in mesh}
        self.assertEqual(facts["headings found in the base map"], len(counts) - len(missing))
        self.assertEqual(facts["headings not found in the base map"], len(missing))
        self.assertEqual(facts["occurrences of headings not found"], sum(missing.values()))
        listed = lists.get("not found", [])
        self.assertEqual(len(listed), min(20, len(missing)))
        top = sorted(missing.items(), key=lambda kv: (-kv[1], kv[0].encode("latin-1")))
        self.assertEqual(listed, ["%d %s" % (n, h) for h, n in top[:20]])
        vos = result.read("vos.txt").split(b"\r\n")[1:]
        self.assertEqual(facts["map points"], len(vos))
        occupied = [l for l in vos if float(l.split(b",")[-2]) >= 0.5]
        self.assertEqual(facts["map points with occurrences"], len(occupied))
        return facts, lists

    def test_example_report_matches_the_outputs(self):
        ex = os.path.join(harness.SOURCE_DIR, "examples")
        result = self.run_in(os.path.join(ex, "data.txt"), os.path.join(ex, "korvane.dbf"))
        facts, _ = self.check_against_outputs(result)
        with open(os.path.join(ex, "data.txt"), "rb") as f:
            records = test_samples.pubmed_records(f.read())
        self.assertEqual(facts["records read (PMID lines)"], len(records))
        ET.parse(result.path("overlay.svg"))  # well-formed XML

    def test_real_samples(self):
        if not os.path.isdir(test_samples.SAMPLES):
            self.skipTest("no sample folder at %s" % test_samples.SAMPLES)
        basemap = os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf")
        for path in test_samples.sample_files("pubmed"):
            with self.subTest(sample=os.path.basename(path)):
                with open(path, "rb") as f:
                    records = test_samples.pubmed_records(f.read())
                result = self.run_in(path, basemap)
                facts, lists = self.check_against_outputs(result)
                self.assertEqual(facts["records read (PMID lines)"], len(records))
                no_so = ["n%d PMID %s" % (k + 1, r["pmid"].decode("latin-1"))
                         for k, r in enumerate(records) if not r["so"]]
                self.assertEqual(facts["records without a ti row"], len(no_so))
                self.assertEqual(lists.get("no ti row", []), no_so[:20])
                times = {}
                for r in records:
                    times[r["pmid"]] = times.get(r["pmid"], 0) + 1
                self.assertEqual(facts["PMIDs occurring more than once"],
                                 sum(1 for n in times.values() if n > 1))
        for path in test_samples.sample_files("wos"):
            with self.subTest(sample=os.path.basename(path)):
                with open(path, "rb") as f:
                    records = test_samples.wos_records(f.read())
                result = self.run_in(path, basemap, "2")
                facts, _ = self.check_against_outputs(result)
                self.assertEqual(facts["records read (PT lines)"], len(records))
                self.assertEqual(facts["records without a ti row"], 0)

    def test_a_download_saved_twice_shows_its_pmids_repeated(self):
        ex = os.path.join(harness.SOURCE_DIR, "examples")
        work = self.workdir()
        with open(os.path.join(ex, "data.txt"), "rb") as f:
            data = f.read()
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(data + data)
        shutil.copyfile(os.path.join(ex, "korvane.dbf"), os.path.join(work, "korvane.dbf"))
        result = self.run_program(work)
        self.assertEqual(result.returncode, 0, result.describe())
        facts, lists = self.check_against_outputs(result)
        records = test_samples.pubmed_records(data)
        self.assertEqual(facts["records read (PMID lines)"], 2 * len(records))
        self.assertEqual(facts["PMIDs occurring more than once"], len(records))
        self.assertEqual(lists["repeated PMID"],
                         ["%s 2 times" % r["pmid"].decode() for r in records[:20]])
        self.assertEqual(facts["repeated PMIDs, not listed"], len(records) - 20)

    def test_unwritable_picture_is_reported(self):
        ex = os.path.join(harness.SOURCE_DIR, "examples")
        work = self.workdir()
        for name in ("data.txt", "korvane.dbf"):
            shutil.copyfile(os.path.join(ex, name), os.path.join(work, name))
        os.mkdir(os.path.join(work, "overlay.svg"))  # a folder in the way
        result = self.run_program(work)
        self.assertEqual(result.returncode, 1, result.describe())
        self.assertTrue(result.stderr.startswith(
            b"\r\nError TERM/2013  Create error: overlay.svg"), result.stderr)
        self.assertFalse(result.exists("report.txt"), "Quit ends the run")


@unittest.skipUnless(RSVG, "needs rsvg-convert (Debian librsvg2-bin)")
class PictureRuns(harness.ProgramTest):
    def make_map(self, work, rows):
        csv_path = os.path.join(work, "map.csv")
        with open(csv_path, "w") as f:
            f.write("MESH,LEVEL,CATEGORY,ID,LABEL,X,Y,CLUSTER\n")
            for row in rows:
                f.write(",".join(str(v) for v in row) + "\n")
        subprocess.run([sys.executable, MAKE_BASEMAP, "--csv", csv_path, "-o",
                        os.path.join(work, "korvane.dbf")], check=True)

    def test_discs_stand_where_the_map_has_them(self):
        work = self.workdir()
        # Clusters 3, 4, 5 and 7 give the output clusters 1, 2, 3 and 1000, coloured in
        # VOSviewer's order: red, green, blue, and yellow for the rest.
        self.make_map(work, [("Alpha", 1, "A01", 1, "Alpha", 10, 8, 3),
                             ("Beta", 1, "B01", 2, "Beta", -10, -8, 4),
                             ("Gamma", 1, "C01", 3, "Gamma", -10, 8, 5),
                             ("Delta", 1, "D01", 4, "Delta", 10, -8, 7),
                             ("Empty", 1, "E01", 5, "Empty", 0, 0, 3)])
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(b"PMID- 1\r\nMH  - Alpha\r\nMH  - Beta\r\nMH  - Gamma\r\nMH  - Delta\r\n"
                    b"SO  - s\r\n")
        result = self.run_program(work)
        self.assertEqual(result.returncode, 0, result.describe())
        pic = Picture(result.path("overlay.svg"), work)
        self.assertEqual((pic.width, pic.height), (1000, 950))
        left, top, right, bottom = FRAME
        mx, my = (left + right) // 2, (top + bottom) // 2
        # y points up: Alpha (10, 8) top right, Beta (-10, -8) bottom left.
        self.assertEqual(set(pic.colours((mx, top, right, my))), {"red"})
        self.assertEqual(set(pic.colours((left, my, mx, bottom))), {"green"})
        self.assertEqual(set(pic.colours((left, top, mx, my))), {"blue"})
        self.assertEqual(set(pic.colours((mx, my, right, bottom))), {"yellow"})
        # The empty point is a grey dot in the middle, no disc.
        grey = [pic.rows[y][x] for y in range(my - 3, my + 4) for x in range(mx - 3, mx + 4)]
        self.assertTrue(any(max(p) < 235 and max(p) - min(p) < 10 for p in grey), grey)
        # Nothing coloured above the frame (the title is dark grey text).
        self.assertEqual(pic.colours((0, 0, pic.width, top - 1)), {})

    def test_real_sample_renders_with_discs_inside_the_frame(self):
        sample = os.path.join(test_samples.SAMPLES, "pubmed", "arthur82_pubmed-gastrointe-set.txt")
        if not os.path.exists(sample):
            sample = os.path.join(harness.SOURCE_DIR, "examples", "data.txt")
        work = self.workdir()
        shutil.copyfile(sample, os.path.join(work, "data.txt"))
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf"),
                        os.path.join(work, "korvane.dbf"))
        result = self.run_program(work)
        self.assertEqual(result.returncode, 0, result.describe())
        ET.parse(result.path("overlay.svg"))
        pic = Picture(result.path("overlay.svg"), work)
        left, top, right, bottom = FRAME
        inside = pic.colours((left + 1, top + 1, right - 1, bottom - 1))
        self.assertGreaterEqual(len(inside), 3, inside)
        self.assertGreater(sum(inside.values()), 2000, inside)
        # Outside the frame only the legend's swatches below it are coloured.
        self.assertEqual(pic.colours((0, 0, pic.width, top - 1)), {})
        self.assertEqual(pic.colours((0, top, left - 1, bottom)), {})
        self.assertEqual(pic.colours((right + 1, top, pic.width, bottom)), {})


if __name__ == "__main__":
    unittest.main()
