"""A run without a base map, and a base map older than the records, in batch mode:

- without korvane.dbf the run makes the tables, the CSV files, the matrix files,
  string.wos and report.txt, writes one line on standard error and ends with exit code
  0; no overlay file is made and those of an earlier run are gone; report.txt and the
  closing screen say the overlay was skipped and where the map comes from;
- with a map the closing screen lists the outputs people open below the four and has no
  base-map hint, every line within 68 columns;
- report.txt names the map's MeSH year (field MESHYEAR; "unknown" without it or with 0)
  and the share of occurrences whose heading the map lacks, computed here from mh.dbf
  and the map; records newer than the map are named in report.txt and on the closing
  screen."""

import os
import re
import shutil
import sys
import unittest

import harness

sys.path.insert(0, os.path.join(harness.SOURCE_DIR, "bench", "gen"))
import make_basemap  # noqa: E402

EXAMPLE = os.path.join(harness.SOURCE_DIR, "examples")
NO_MAP_LINE = b'\r\nNo base map korvane.dbf: the overlay was skipped (README, "Making the base map").\r\n'
OVERLAY_FILES = ["vos.txt", "pajek.vec", "pajek.net", "overlay.svg", "overlay.json", "pubmed2.dbf"]
FOUR = ["*  1.  matrix.txt with the occurrence matrix in csv-format;",
        "*  2.  labels.sps with the variable description for SPSS;",
        "*  3.  vos.txt provides an input file to an overlay using VOSViewer;",
        "*  4.  pajek.vec provides the vector for an overlay in Pajek."]


def closing_screen(stdout):
    """The lines of the closing screen in the batch log, from its heading to the key wait."""
    text = stdout.decode("latin-1").replace("\r\n", "\n")
    start = text.index("The output is contained in the following files:")
    end = text.index("Press any key to continue...", start)
    return text[start:end].rstrip("\n").split("\n")


def map_bytes(mesh_year=None, extra=()):
    """A map of the example's data: the example map's points (read back with dbfread),
    with a MESHYEAR field when mesh_year is given; `extra`: more (heading, tree) points."""
    fields, rows = harness.read_table(os.path.join(EXAMPLE, "korvane.dbf"))
    fields = [(name, ftype, width, dec) for name, ftype, width, dec in fields]
    records = [(False, row) for deleted, row in rows if not deleted]
    next_id = max(int(row["ID"]) for _, row in records) + 1
    for heading, tree in extra:
        records.append((False, {"MESH": heading, "LEVEL": tree.count(".") + 1, "CATEGORY": tree,
                                "ID": next_id, "LABEL": heading, "X": 1.0, "Y": 2.0,
                                "WEIGHT": 1.0, "NUMBER": 0, "CLUSTER": 3}))
        next_id += 1
    if mesh_year is not None:
        fields.append(("MESHYEAR", "N", 4, 0))
        for _, row in records:
            row["MESHYEAR"] = mesh_year
    return make_basemap.dbf_bytes(fields, records)


class NoMap(harness.ProgramTest):
    def run_in(self, map_data=None, stale=False, data=None):
        work = self.workdir()
        shutil.copyfile(data or os.path.join(EXAMPLE, "data.txt"), os.path.join(work, "data.txt"))
        if map_data is not None:
            with open(os.path.join(work, "korvane.dbf"), "wb") as f:
                f.write(map_data)
        if stale:
            for name in OVERLAY_FILES:
                with open(os.path.join(work, name), "wb") as f:
                    f.write(b"from an earlier run\r\n")
        return self.run_program(work)

    def test_without_a_map_every_other_output_is_made(self):
        result = self.run_in(stale=True)
        self.assertEqual(result.returncode, 0, result.describe())
        self.assertEqual(result.stderr, NO_MAP_LINE)
        for name in ["ti.dbf", "ti.dbt", "au.dbf", "mh.dbf", "qualif.dbf", "ad.dbf", "ti.csv",
                     "au.csv", "mh.csv", "qualif.csv", "ad.csv", "matrix.txt", "labels.sps",
                     "matrix.sps", "string.wos", "report.txt"]:
            self.assertTrue(result.exists(name), name)
        for name in OVERLAY_FILES:
            self.assertFalse(result.exists(name), "%s of the earlier run is left" % name)
        # string.wos holds every PMID of the download.
        with open(os.path.join(EXAMPLE, "data.txt"), "rb") as f:
            pmids = re.findall(rb"^PMID- (\d+)", f.read(), re.M)
        self.assertEqual(re.findall(rb"^(\d+)", result.read("string.wos"), re.M), pmids)
        report = result.read("report.txt").decode("latin-1")
        self.assertIn("\r\nbase map: korvane.dbf missing\r\n", report)
        self.assertIn("\r\noverlay: skipped (no vos.txt, pajek.vec, pajek.net, overlay.svg, "
                      "overlay.json); make the base map with korvane-basemap (README, "
                      "\"Making the base map\")\r\n", report)
        self.assertNotIn("MeSH year", report)
        screen = closing_screen(result.stdout)
        self.assertEqual(screen[1:5], FOUR)
        shown = "\n".join(screen)
        self.assertIn("No base map korvane.dbf: the overlay was skipped", shown)
        self.assertIn("korvane-basemap", shown)
        self.assertIn("\"Making the base map\"", shown)
        self.assertRegex(screen[-1], r"^   https://\S+\.$")
        self.assertNotIn("overlay.svg (", shown, "no picture to name")
        self.assertTrue(all(len(line) <= 68 for line in screen), screen)

    def test_a_map_another_program_holds_is_not_skipped_as_missing(self):
        """A korvane.dbf that another program holds for writing is there: its open error
        with the sharing violation, answered Quit at end of input, ends the run with exit
        code 1 and one report; nothing says the map was missing."""
        import fcntl
        work = self.workdir()
        shutil.copyfile(os.path.join(EXAMPLE, "data.txt"), os.path.join(work, "data.txt"))
        shutil.copyfile(os.path.join(EXAMPLE, "korvane.dbf"), os.path.join(work, "korvane.dbf"))
        fd = os.open(os.path.join(work, "korvane.dbf"), os.O_RDWR)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            result = self.run_program(work)
        finally:
            os.close(fd)
        self.assertEqual(result.returncode, 1, result.describe())
        err = result.stderr.decode("latin-1")
        self.assertTrue(err.startswith("\r\nError DBFNTX/1001  Open error: korvane.dbf "
                                       "(DOS Error 32)\r\n"), err)
        self.assertEqual(err.count("\r\nError "), 1, err)
        self.assertNotIn(b"No base map", result.stdout + result.stderr)

    def test_with_a_map_the_screen_names_the_outputs_and_no_hint(self):
        result = self.run_in(map_data=map_bytes())
        self.assertEqual(result.returncode, 0, result.describe())
        self.assertEqual(result.stderr, b"")
        screen = closing_screen(result.stdout)
        self.assertEqual(screen[1:5], FOUR)
        shown = " ".join(line.strip() for line in screen[5:])
        for name in ["ti.csv", "au.csv", "mh.csv", "qualif.csv", "ad.csv", "overlay.svg",
                     "overlay.json", "report.txt"]:
            self.assertIn(name, shown)
            self.assertTrue(result.exists(name), name)
        self.assertNotIn("korvane-basemap", shown)
        self.assertNotIn("https://", shown)
        self.assertNotIn("newer than the base map", shown, "the map has no year")
        self.assertTrue(all(len(line) <= 68 for line in screen), screen)
        self.assertIn("\r\nbase map MeSH year: unknown\r\n", result.read("report.txt").decode())

    def lacking_share(self, result):
        """The share of mh occurrences (stars taken off) whose heading the run's map
        lacks, as report.txt writes it."""
        _, rows = harness.read_table(result.path("mh.dbf"))
        headings = [row["MH"].strip().lstrip("*").strip() for _, row in rows]
        _, map_rows = harness.read_table(result.path("korvane.dbf"))
        mesh = {row["MESH"].strip() for deleted, row in map_rows}
        lacking = sum(1 for h in headings if h not in mesh)
        tenths = (lacking * 1000 + len(headings) // 2) // len(headings)
        return "%d of %d (%d.%d%%)" % (lacking, len(headings), tenths // 10, tenths % 10)

    def test_map_year_share_and_records_newer_than_the_map(self):
        # The newest year of the example's records, from its DP lines; map years around it.
        with open(os.path.join(EXAMPLE, "data.txt"), "rb") as f:
            years = [int(y) for y in re.findall(rb"^DP  - (\d{4})", f.read(), re.M)]
        newest = max(years)
        cases = [(2017, "2017", True), (newest - 1, str(newest - 1), True),
                 (newest, str(newest), False), (0, "unknown", False), (2099, "2099", False)]
        for year, shown, newer in cases:
            with self.subTest(year=year):
                result = self.run_in(map_data=map_bytes(year))
                self.assertEqual(result.returncode, 0, result.describe())
                report = result.read("report.txt").decode("latin-1")
                self.assertIn("\r\nbase map MeSH year: %s\r\n" % shown, report)
                self.assertIn("\r\noccurrences whose heading the base map lacks: %s\r\n"
                              % self.lacking_share(result), report)
                screen = " ".join(line.strip() for line in closing_screen(result.stdout))
                line = ("records newer than the base map: %d (publication years up to %d); "
                        "make the base map from the current MeSH tree (README, \"Making the "
                        "base map\")" % (sum(1 for y in years if y > year), newest))
                if newer:
                    self.assertIn("\r\n%s\r\n" % line, report)
                    self.assertIn("Records up to %d are newer than the base map (MeSH %d): "
                                  "make it from the current MeSH tree (README, \"Making the "
                                  "base map\")." % (newest, year), screen)
                else:
                    self.assertNotIn("newer than the base map", report)
                    self.assertNotIn("newer than the base map", screen)
                self.assertTrue(all(len(x) <= 68 for x in closing_screen(result.stdout)))

    def test_map_outputs_unchanged_by_the_year_field(self):
        """The overlay ignores MESHYEAR: vos.txt and pajek.vec are those of the same map
        without it."""
        outputs = []
        for year in (None, 2017):
            result = self.run_in(map_data=map_bytes(year))
            self.assertEqual(result.returncode, 0, result.describe())
            outputs.append((result.read("vos.txt"), result.read("pajek.vec")))
        self.assertEqual(outputs[0], outputs[1])


if __name__ == "__main__":
    unittest.main()
