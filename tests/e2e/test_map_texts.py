"""Base maps and headings with texts that could break the files they reach, run end to
end in batch mode:

- a base-map field of a type the overlay cannot use (a timestamp X, a logical LABEL...)
  is an error that names the field, exit code 1;
- line breaks and double quotes inside the map's texts keep vos.txt one line per point
  (line breaks become blanks, quotes are doubled as the map file's quoting asks), so
  that vos.txt, pajek.vec and report.txt agree;
- a mutation loop over the map's bytes: every run that ends with exit code 0 has
  vos.txt, pajek.vec, labels.sps and report.txt that agree;
- a heading with a double quote gives a labels.sps that PSPP runs without error, and
  control bytes of headings and labels show as "?" in batch standard output and
  report.txt."""

import csv
import io
import os
import random
import re
import shutil
import struct
import subprocess
import unittest

import harness

FIXTURE = os.path.join(harness.FIXTURES, "overlay_layouts")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Dbf:
    """The bytes of a dBASE table with its field descriptors, for changing a map."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.header_length, self.record_length = struct.unpack("<HH", self.data[8:12])
        self.count = struct.unpack("<I", self.data[4:8])[0]
        self.fields = {}  # name -> (descriptor offset, type, record offset, width)
        at, offset = 32, 1
        while at + 32 <= len(self.data) and self.data[at] != 0x0D:
            name = bytes(self.data[at:at + 11]).split(b"\0")[0].decode("ascii")
            ftype = chr(self.data[at + 11])
            width = self.data[at + 16] if ftype != "C" else self.data[at + 16] + 256 * self.data[at + 17]
            self.fields[name] = (at, ftype, offset, width)
            offset += width
            at += 32

    def set_type(self, name, ftype):
        self.data[self.fields[name][0] + 11] = ord(ftype)

    def set_text(self, record, name, text):
        _, _, offset, width = self.fields[name]
        start = self.header_length + record * self.record_length + offset
        self.data[start:start + width] = text.ljust(width)[:width]

    def text(self, record, name):
        _, _, offset, width = self.fields[name]
        start = self.header_length + record * self.record_length + offset
        return bytes(self.data[start:start + width])


def lines(data):
    """The lines of a text output (CR LF or LF ended; the last may lack its end), without
    a closing byte 26 and the blanks the finishing leaves."""
    text = data.rstrip(b"\x1a ").replace(b"\r\n", b"\n")
    if text.startswith(b"\n"):
        text = text[1:]
    return text.split(b"\n") if text else []


class MapTexts(harness.ProgramTest):
    def run_map(self, map_bytes, data=None):
        work = self.workdir()
        if data is None:
            shutil.copyfile(os.path.join(FIXTURE, "data.txt"), os.path.join(work, "data.txt"))
        else:
            with open(os.path.join(work, "data.txt"), "wb") as f:
                f.write(data)
        with open(os.path.join(work, "korvane.dbf"), "wb") as f:
            f.write(map_bytes)
        return self.run_program(work)

    def assertOutputsAgree(self, result):
        """vos.txt has one line per point after its header, pajek.vec as many values as
        its *Vertices line says and as vos.txt has points, report.txt the same count of
        map points, labels.sps one label line per matrix column."""
        vos = lines(result.read("vos.txt"))
        self.assertEqual(vos[0], b"id,label,description,x,y,normalized weight,cluster")
        rows = list(csv.reader(io.StringIO(b"\n".join(vos[1:]).decode("latin-1"))))
        points = len(vos) - 1
        self.assertEqual(len(rows), points, "a quoted field runs over a line end")
        for row in rows:
            self.assertEqual(len(row), 7, row)
        pajek = lines(result.read("pajek.vec"))
        self.assertEqual(pajek[0], b"*Vertices  %d" % points)
        self.assertEqual(len(pajek) - 1, points)
        report = result.read("report.txt").decode("latin-1")
        self.assertIn("\r\nmap points: %d\r\n" % points, report)
        columns = int(re.search(r"distinct headings \(matrix columns\): (\d+)", report).group(1))
        labels = lines(result.read("labels.sps"))
        self.assertEqual(labels[0], b"Variable labels ")
        self.assertEqual(labels[-1], b".")
        self.assertEqual(len(labels), columns + 3)
        return rows

    def test_field_of_a_type_the_overlay_cannot_use_is_named(self):
        base = read(os.path.join(FIXTURE, "korvane.dbf"))
        cases = [("X", "@"), ("Y", "D"), ("ID", "L"), ("NUMBER", "C"), ("WEIGHT", "@"),
                 ("CLUSTER", "D"), ("LEVEL", "L"), ("LABEL", "N"), ("CATEGORY", "L"),
                 ("MESH", "D")]
        for name, ftype in cases:
            with self.subTest(field=name, type=ftype):
                dbf = Dbf(base)
                dbf.set_type(name, ftype)
                result = self.run_map(bytes(dbf.data))
                self.assertEqual(result.returncode, 1, result.describe())
                err = result.stderr.decode("latin-1")
                self.assertEqual(err.count("\r\nError "), 1, err)
                self.assertTrue(err.startswith("\r\nError DBFNTX/1020  Data type error: %s\r\n"
                                               "Called from " % name), err)

    def test_line_breaks_and_quotes_in_map_texts_keep_one_line_per_point(self):
        dbf = Dbf(read(os.path.join(FIXTURE, "korvane.dbf")))
        labels = [b"Bac\r\nteria", b'Say "Ah"', b"two\rthree", b'"', b"a\nb\"c"]
        for k, text in enumerate(labels):
            dbf.set_text(k, "LABEL", text)
        dbf.set_text(5, "CATEGORY", b"C0\n4")
        result = self.run_map(bytes(dbf.data))
        self.assertEqual(result.returncode, 0, result.describe())
        rows = self.assertOutputsAgree(result)
        for row in rows:
            self.assertNotIn("\r", "".join(row))
        # A label as the csv rules read it back: the line breaks became blanks and the
        # quotes are the label's own.
        shown = {row[1] for row in rows} | {row[2].split("; ", 1)[-1] for row in rows}
        self.assertIn('Say "Ah"', shown)
        self.assertIn("a b\"c", shown)

    def test_mutated_maps_give_outputs_that_agree_or_an_error(self):
        """Random byte changes in the map's header and records: a run either reports an
        error (exit code 1, one report) or ends with exit code 0 and outputs that agree."""
        base = read(os.path.join(FIXTURE, "korvane.dbf"))
        rng = random.Random(17)
        specials = [0x0D, 0x0A, ord('"'), 0x1B, 0x00, ord("@"), ord("L"), ord("D"), 0xFF, ord("*")]
        ok = failed = 0
        for i in range(60):
            data = bytearray(base)
            for _ in range(rng.randint(1, 4)):
                at = rng.randrange(len(data))
                data[at] = rng.choice(specials) if rng.random() < 0.7 else rng.randrange(256)
            with self.subTest(mutation=i):
                result = self.run_map(bytes(data))
                if result.returncode == 0:
                    ok += 1
                    self.assertOutputsAgree(result)
                else:
                    failed += 1
                    self.assertEqual(result.returncode, 1, result.describe())
                    self.assertEqual(result.stderr.decode("latin-1").count("\r\nError "), 1,
                                     result.describe())
        self.assertGreater(ok, 0)
        self.assertGreater(failed, 0)

    def test_quoted_heading_runs_in_pspp(self):
        pspp = shutil.which("pspp")
        if not pspp:
            self.skipTest("pspp is not installed (tools/setup.sh test installs it)")
        data = (b"PMID- 1\r\nTI  - One\r\nMH  - \"Quoted\" Heading\r\nMH  - Plain\r\n"
                b"SO  - J. 2001.\r\n\r\nPMID- 2\r\nTI  - Two\r\nMH  - Say \"\"Ah\"\"\r\n"
                b"MH  - Plain\r\nSO  - J. 2002.\r\n")
        result = self.run_map(read(os.path.join(FIXTURE, "korvane.dbf")), data)
        self.assertEqual(result.returncode, 0, result.describe())
        labels = result.read("labels.sps")
        self.assertIn(b'"""Quoted"" Heading "/', labels)
        columns = len(lines(labels)) - 3
        # The labels as PSPP reads them; the end-of-file byte the report channel may
        # close the file with is not part of the syntax.
        with open(result.path("labels_only.sps"), "wb") as f:
            f.write(labels.rstrip(b"\x1a"))
        syntax = ("DATA LIST LIST /%s.\nBEGIN DATA.\n%s\nEND DATA.\n"
                  "INCLUDE FILE='labels_only.sps'.\nDISPLAY LABELS.\n" % (
                      " ".join("v%d" % (k + 1) for k in range(columns + 1)),
                      " ".join("1" for _ in range(columns + 1))))
        with open(result.path("check.sps"), "w") as f:
            f.write(syntax)
        proc = subprocess.run([pspp, "-O", "format=txt", "check.sps"], cwd=result.dir,
                              capture_output=True, timeout=120)
        out = proc.stdout.decode("latin-1") + proc.stderr.decode("latin-1")
        self.assertEqual(proc.returncode, 0, out)
        self.assertNotIn("error", out.lower(), out)
        self.assertIn('"Quoted" Heading', out)
        self.assertIn('Say ""Ah""', out)
        self.assertIn("Record Number", out)

    def test_control_bytes_show_as_question_marks_in_stdout_and_report(self):
        """An escape sequence, an OSC title and a bell in a heading and in a map label
        never reach the terminal: batch standard output and report.txt show them as ?."""
        dbf = Dbf(read(os.path.join(FIXTURE, "korvane.dbf")))
        dbf.set_text(0, "LABEL", b"Bact\x1b[2Jeria\x7f")
        data = (b"PMID- 1\r\nTI  - One\r\nMH  - Evil\x1b]0;owned\x07Heading\r\nMH  - Tab\there\r\n"
                b"SO  - J. 2001.\r\n")
        result = self.run_map(bytes(dbf.data), data)
        self.assertEqual(result.returncode, 0, result.describe())
        report = result.read("report.txt")
        for name, text in (("stdout", result.stdout), ("report.txt", report)):
            with self.subTest(name):
                bad = [b for b in text if (b < 32 and b not in (9, 10, 13)) or b == 127]
                self.assertEqual(bad, [], name)
        self.assertIn(b"Evil?]0;owned?Heading", report)
        self.assertIn(b"Tab\there", report)
        self.assertIn(b"Evil?]0;owned?Heading", result.stdout)
        self.assertIn(b"Bact?[2Jeria?", result.stdout)


if __name__ == "__main__":
    unittest.main()
