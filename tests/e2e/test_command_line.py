"""The two options of the command line: --help and --version print their text to
standard output, exit 0 and touch no file of the folder; any other argument prints the
usage to standard error and exits 2, touching nothing either."""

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

    def test_help_names_every_output_of_a_run(self):
        """Every file a run leaves, but the work files, is named in --help."""
        import shutil
        text = self.run_option("--help")
        work = self.workdir()
        for name in ("data.txt", "korvane.dbf"):
            shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", name),
                            os.path.join(work, name))
        result = self.run_program(work)
        self.assertEqual(result.returncode, 0, result.describe())
        work_files = {"temp.dbf", "data.dbf", "data2.txt", "mh2.dbf", "words.dbf", "matrix.dbf",
                      "pubmed2.dbf", "temp.txt"}
        outputs = [n for n in os.listdir(work) if n not in work_files and not n.endswith(".ntx")
                   and n not in ("data.txt", "korvane.dbf")]
        self.assertIn("overlay.json", outputs)
        for name in outputs:
            self.assertRegex(text, r"(?<![\w.])%s(?![\w])" % re.escape(name), name)

    def test_version(self):
        self.assertRegex(self.run_option("--version"), r"^korvane \d+\.\d+\.\d+\n$")

    def test_unknown_arguments_give_the_usage_and_touch_nothing(self):
        """A mistyped option must not start a run that replaces the folder's files: the
        folder holds a download and an older output, both left as they are."""
        for args, named in ((["-h"], "unknown argument -h"),
                            (["--hlep"], "unknown argument --hlep"),
                            (["--version=1"], "unknown argument --version=1"),
                            (["--help", "extra"], "too many arguments after --help"),
                            (["data.txt"], "unknown argument data.txt"),
                            ([""], "unknown argument \n")):
            with self.subTest(args=args):
                work = self.workdir()
                with open(os.path.join(work, "data.txt"), "wb") as f:
                    f.write(b"PMID- 1\r\n")
                with open(os.path.join(work, "vos.txt"), "wb") as f:
                    f.write(b"older")
                before = {n: os.stat(os.path.join(work, n)).st_mtime_ns for n in os.listdir(work)}
                proc = subprocess.run([harness.binary()] + args, cwd=work,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertEqual(proc.stdout, b"")
                err = proc.stderr.decode("ascii")
                self.assertTrue(err.startswith("korvane: " + named), err)
                self.assertIn("Usage: korvane ", err)
                self.assertIn("--help", err)
                after = {n: os.stat(os.path.join(work, n)).st_mtime_ns for n in os.listdir(work)}
                self.assertEqual(after, before, "no file written or changed")


if __name__ == "__main__":
    unittest.main()
