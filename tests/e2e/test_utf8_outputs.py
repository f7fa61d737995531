"""Forbidden UTF-8 in a download and a base map, end to end in batch mode: surrogates
(ED A0 80), overlong forms (C0 AF), code points above U+10FFFF (F4 90 80 80), U+FFFE and
U+FFFF, and stray bytes in a title, a heading and the map's labels. Every UTF-8 output
(overlay.json, overlay.svg, pajek.net, report.txt, the .csv files) is valid UTF-8 without
U+FFFE or U+FFFF, overlay.json is JSON and overlay.svg is XML (expat), and each form shows
as U+FFFD as Python's own decoder gives it, never as a code page character ("├", "Ã")."""

import csv
import json
import os
import shutil
import unittest
import xml.etree.ElementTree as ElementTree

import harness
from test_map_texts import Dbf

EXAMPLE = os.path.join(harness.SOURCE_DIR, "examples")
BAD = b"\xed\xa0\x80|\xc0\xaf|\xf4\x90\x80\x80|\xef\xbf\xbe|\xef\xbf\xbf|\xc3|\xe2\x82|ok \xc3\xa9"


def decoded(data):
    """Python's reading of bytes that may not be UTF-8, with the two code points XML
    forbids replaced as well."""
    return data.decode("utf-8", "replace").replace("\ufffe", "\ufffd").replace("\uffff", "\ufffd")


class Utf8Outputs(harness.ProgramTest):
    def run_bad(self):
        work = self.workdir()
        with open(os.path.join(EXAMPLE, "data.txt"), "rb") as f:
            data = f.read()
        # The first record's title and one more heading carry the forms.
        title_at = data.index(b"\nTI  - ") + len(b"\nTI  - ")
        data = data[:title_at] + b"Title " + BAD + b" " + data[title_at:]
        heading_at = data.index(b"\nMH  - ") + 1
        data = data[:heading_at] + b"MH  - Heading " + BAD + b"\r\n" + data[heading_at:]
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(data)
        with open(os.path.join(EXAMPLE, "korvane.dbf"), "rb") as f:
            dbf = Dbf(f.read())
        for k in range(dbf.count):
            dbf.set_text(k, "LABEL", b"L" + BAD[:40] + dbf.text(k, "LABEL")[:10])
        with open(os.path.join(work, "korvane.dbf"), "wb") as f:
            f.write(bytes(dbf.data))
        return self.run_program(work)

    def assertValidText(self, data, name):
        text = data.decode("utf-8")  # strict: invalid UTF-8 raises
        self.assertNotIn("\ufffe", text, name)
        self.assertNotIn("\uffff", text, name)
        for shown in ("\u251c", "\u00c3"):  # code page 437 and Windows-1252 readings of C3
            self.assertNotIn(shown, text, name)
        return text

    def test_every_utf8_output_stays_valid(self):
        result = self.run_bad()
        self.assertEqual(result.returncode, 0, result.describe())
        shown = decoded(BAD)
        self.assertEqual(shown.count("\ufffd"), 13)
        texts = {}
        for name in ("overlay.json", "overlay.svg", "pajek.net", "report.txt", "ti.csv", "mh.csv"):
            with self.subTest(output=name):
                texts[name] = self.assertValidText(result.read(name), name)
        doc = json.loads(texts["overlay.json"])
        ElementTree.fromstring(result.read("overlay.svg"))
        labels = [item["label"] for item in doc["network"]["items"]]
        self.assertTrue(labels and all(l.startswith("L" + decoded(BAD[:40])) for l in labels),
                        labels[:3])
        self.assertIn(decoded(b"L" + BAD[:40]), texts["pajek.net"])
        # The title as ti.csv holds it, and in the descriptions of the map's items.
        with open(result.path("ti.csv"), encoding="utf-8-sig", newline="") as f:
            titles = [row["ti"] for row in csv.DictReader(f)]
        self.assertTrue(titles[0].startswith("Title " + shown), titles[0])
        self.assertIn("Heading " + shown, texts["mh.csv"])


if __name__ == "__main__":
    unittest.main()
