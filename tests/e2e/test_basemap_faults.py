"""A base map that lacks a field the overlay reads, or whose WEIGHT is too narrow for a
weight, answered Quit at the alert: the one exact report, exit code 1, and nothing
after it (the indexes and relation that the overlay left open are closed at the end of
the run without touching anything of the overlay that is gone)."""

import os
import shutil
import sys
import unittest

import harness

sys.path.insert(0, os.path.join(harness.SOURCE_DIR, "bench", "gen"))
import make_basemap  # noqa: E402

DATA = os.path.join(harness.FIXTURES, "pubmed_headings", "data.txt")


def called_from(*frames):
    return "".join("\r\nCalled from %s  " % f for f in frames)


# Field left out (or changed), the report's message and the routines it names.
EACH_FIELD = "\r\nError BASE/1003  Variable does not exist: "
CASES = [
    ("MESH", EACH_FIELD + "MESH" + called_from("DBCREATEINDEX(0)", "KORVANE(627)")),
    ("LEVEL", EACH_FIELD + "LEVEL" + called_from("KORVANE(645)")),
    ("CATEGORY", EACH_FIELD + "CATEGORY" + called_from("KORVANE(645)")),
    ("ID", EACH_FIELD + "ID" + called_from("DBCREATEINDEX(0)", "KORVANE(663)")),
    ("LABEL", EACH_FIELD + "LABEL" +
     called_from("(b)KORVANE(668)", "DBEVAL(0)", "KORVANE(668)")),
    ("X", EACH_FIELD + "X" + called_from("KORVANE(685)")),
    ("Y", EACH_FIELD + "Y" + called_from("KORVANE(685)")),
    ("WEIGHT", EACH_FIELD + "WEIGHT" +
     called_from("(b)KORVANE(668)", "DBEVAL(0)", "KORVANE(668)")),
    ("NUMBER", EACH_FIELD + "NUMBER" +
     called_from("(b)KORVANE(626)", "DBEVAL(0)", "KORVANE(626)")),
    ("CLUSTER", EACH_FIELD + "CLUSTER" + called_from("KORVANE(685)")),
    ("narrow WEIGHT", "\r\nError DBFNTX/1021  Data width error: WEIGHT" +
     called_from("(b)KORVANE(668)", "DBEVAL(0)", "KORVANE(668)")),
]


def base_map(case):
    if case == "narrow WEIGHT":
        fields = [("WEIGHT", "N", 3, 2) if f[0] == "WEIGHT" else f
                  for f in make_basemap.FIELDS]
    else:
        fields = [f for f in make_basemap.FIELDS if f[0] != case]
    return make_basemap.dbf_bytes(fields, make_basemap.example())


class BaseMapFaults(harness.ProgramTest):
    def test_quit_on_each_fault(self):
        for case, report in CASES:
            with self.subTest(case=case):
                work = self.workdir()
                shutil.copyfile(DATA, os.path.join(work, "data.txt"))
                with open(os.path.join(work, "korvane.dbf"), "wb") as f:
                    f.write(base_map(case))
                result = self.run_program(work, "1")
                self.assertEqual(result.returncode, 1, result.describe())
                self.assertEqual(result.stderr.decode("latin-1"), report)
                for name in ("vos.txt", "pajek.vec", "string.wos"):
                    self.assertFalse(result.exists(name), name)
                self.assertEqual(result.read("matrix.txt")[:1], b" ",
                                 "the matrix before the overlay is written")


if __name__ == "__main__":
    unittest.main()
