"""korvane-basemap end to end: unusable input refused with the line named and no
file written, the arguments, --help and --version.  The runs on the real MeSH tree
are in test_basemap_samples.py.

Environment (besides harness.py's): KORVANE_BASEMAP_BINARY, the built
korvane-basemap (required).
"""

import os
import subprocess
import unittest

import harness


def basemap_binary():
    path = os.environ.get("KORVANE_BASEMAP_BINARY")
    if not path or not os.access(path, os.X_OK):
        raise AssertionError("KORVANE_BASEMAP_BINARY=%r is not the built korvane-basemap" % path)
    return path


def run_basemap(workdir, *args):
    return subprocess.run([basemap_binary()] + list(args), cwd=workdir, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=harness.TIMEOUT)


class BadInput(harness.ProgramTest):
    """Each case: the tree file's bytes, the line named, a piece of the message."""

    CASES = [
        ("empty", b"", None, "the file is empty"),
        ("header only", b"\xef\xbb\xbfTree Number\tDesc Ui\tTerm\r\n", 1, "no tree numbers"),
        ("malformed mtrees line", b"Body Regions;A01\nBreast A01.236\n", 2,
         "expected Heading;TreeNumber"),
        ("malformed tabbed line", b"Tree Number\tDesc Ui\tTerm\nA01\tD001829\tBody Regions\n"
         b"A01.236\n", 3, "expected 3 columns"),
        ("not a tree number", b"Body Regions;A01\nBreast;A1.236\n", 2, "is not a MeSH tree number"),
    ]

    def test_refused_with_the_line_named_and_nothing_written(self):
        for name, data, line, message in self.CASES:
            with self.subTest(case=name):
                work = self.workdir()
                with open(os.path.join(work, "tree.txt"), "wb") as f:
                    f.write(data)
                result = run_basemap(work, "tree.txt")
                err = result.stderr.decode("utf-8", "replace")
                self.assertEqual(result.returncode, 1, err)
                prefix = "korvane-basemap: tree.txt: " + ("line %d: " % line if line else "")
                self.assertTrue(err.startswith(prefix), err)
                self.assertIn(message, err)
                self.assertEqual(err.count("\n"), 1, "one message: %r" % err)
                self.assertEqual(os.listdir(work), ["tree.txt"], "files left behind")

    def test_a_file_far_larger_than_any_tree_is_refused(self):
        work = self.workdir()
        with open(os.path.join(work, "tree.txt"), "wb") as f:
            f.write(b"Body Regions;A01\n" * (4 << 20))  # 68 MB
        result = run_basemap(work, "tree.txt")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"korvane-basemap: tree.txt: more than 64 MiB", result.stderr)
        self.assertEqual(os.listdir(work), ["tree.txt"])

    def test_an_older_map_survives_a_failed_run(self):
        work = self.workdir()
        with open(os.path.join(work, "tree.txt"), "wb") as f:
            f.write(b"Body Regions;A01\nBreast;A01.2\n")
        with open(os.path.join(work, "korvane.dbf"), "wb") as f:
            f.write(b"older map")
        self.assertEqual(run_basemap(work, "tree.txt").returncode, 1)
        with open(os.path.join(work, "korvane.dbf"), "rb") as f:
            self.assertEqual(f.read(), b"older map")

    def test_missing_file_unwritable_output_and_wrong_arguments(self):
        work = self.workdir()
        result = run_basemap(work, "absent.txt")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"korvane-basemap: cannot read absent.txt", result.stderr)
        with open(os.path.join(work, "tree.txt"), "wb") as f:
            f.write(b"Body Regions;A01\n")
        result = run_basemap(work, "tree.txt", "no/such/folder/map.dbf")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"korvane-basemap: cannot write no/such/folder/map.dbf", result.stderr)
        for args in ([], ["a", "b", "c"], ["--clusters=X9", "tree.txt"], ["--frobnicate", "tree.txt"]):
            with self.subTest(args=args):
                result = run_basemap(work, *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b"Usage: korvane-basemap", result.stderr)
        self.assertEqual(sorted(os.listdir(work)), ["tree.txt"])

    def test_help_and_version(self):
        work = self.workdir()
        result = run_basemap(work, "--help")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue(result.stdout.startswith(b"Usage: korvane-basemap"), result.stdout)
        result = run_basemap(work, "--version")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertRegex(result.stdout, rb"^korvane-basemap \d+\.\d+\.\d+\n$")
        self.assertEqual(os.listdir(work), [])


if __name__ == "__main__":
    harness.main()
