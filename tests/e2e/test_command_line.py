"""The two options of the command line: --help and --version print their text to
standard output, exit 0 and touch no file of the folder."""

import os
import re
import subprocess
import unittest

import harness


class CommandLine(harness.ProgramTest):
    def run_option(self, option):
        work = self.workdir()
        proc = subprocess.run([harness.binary(), option], cwd=work, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, b"")
        self.assertEqual(os.listdir(work), [], "no file written")
        return proc.stdout.decode("ascii")

    def test_help_names_the_files_the_keys_and_batch_mode(self):
        text = self.run_option("--help")
        for word in ("data.txt", "korvane.dbf", "ti.dbf", "au.dbf", "mh.dbf", "qualif.dbf",
                     "matrix.txt", "labels.sps", "vos.txt", "pajek.vec", "overlay.svg",
                     "overlay.json", "pajek.net",
                     "string.wos", "report.txt", "Alt-C", "Press any key", "standard input",
                     "--version"):
            self.assertIn(word, text)
        self.assertTrue(all(len(line) <= 80 for line in text.split("\n")))

    def test_version(self):
        self.assertRegex(self.run_option("--version"), r"^korvane \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    unittest.main()
