"""Shared helpers of the end-to-end tests: find the program, run it in batch mode in a
fresh temporary folder, and compare what it wrote with expected files.

Environment:
    KORVANE_BINARY      path of the built program (required)
    KORVANE_SOURCE_DIR  root of the source tree (default: two folders above this one)
    KORVANE_SAMPLES     folder of the real sample downloads (default:
                        KORVANE_SOURCE_DIR/../shared/samples)
    KORVANE_TIMEOUT     seconds one run may take (default 180)
    KORVANE_KEEP        set to keep the temporary folders of the runs

The program reads its source choice from standard input.  PubMed runs get
/dev/null (end of input: the prompt keeps "1", the closing key wait goes on);
Web of Knowledge runs get a pipe holding "2".  An alert box at end of input
answers Quit.
"""

import json
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
SOURCE_DIR = os.environ.get("KORVANE_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))
TIMEOUT = float(os.environ.get("KORVANE_TIMEOUT", "180"))

# The files a run delivers to the user, and the work files it leaves beside them.
OUTPUTS = ["ti.dbf", "ti.dbt", "au.dbf", "mh.dbf", "qualif.dbf", "matrix.txt",
           "labels.sps", "vos.txt", "pajek.vec", "string.wos"]


def binary():
    path = os.environ.get("KORVANE_BINARY")
    if not path:
        raise AssertionError("KORVANE_BINARY is not set: point it at the built program "
                             "(for example build/src/app/korvane)")
    if not os.path.isfile(path) or not os.access(path, os.X_OK):
        raise AssertionError("KORVANE_BINARY=%s is not an executable file (is the "
                             "program built?)" % path)
    return path


class HeldRun:
    """A run that answers the prompt with Enter (PubMed) and then waits at its closing
    screen, holding its folder, until finish() presses the key. Use it in a with block:
    a run still going when the block ends is killed."""

    def __init__(self, command, cwd, env=None):
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.process.stdin.write(b"\r")
        self.process.stdin.flush()
        # The closing screen waits for a key once pajek.vec is written.
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(os.path.join(cwd, "pajek.vec")):
            if self.process.poll() is not None:
                raise AssertionError("the held run ended early")
            if time.monotonic() > deadline:
                raise AssertionError("the held run did not reach its closing screen")
            time.sleep(0.05)

    def finish(self):
        """Presses the key of the closing screen; returns exit code and standard error."""
        self.process.stdin.write(b"x")
        self.process.stdin.flush()
        _, err = self.process.communicate(timeout=TIMEOUT)
        return self.process.returncode, err

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        return False


# Exit code of a test script none of whose tests ran (all skipped); ctest shows it as
# skipped (SKIP_RETURN_CODE in tests/CMakeLists.txt), never as passed.
SKIPPED_EXIT = 77


def main():
    """unittest.main, but a script whose tests were all skipped exits SKIPPED_EXIT."""
    import sys
    program = unittest.main(exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED_EXIT)
    sys.exit(0)


def samples_dir():
    path = os.environ.get("KORVANE_SAMPLES")
    if path:
        return path
    return os.path.normpath(os.path.join(SOURCE_DIR, "..", "shared", "samples"))


class Result:
    def __init__(self, workdir, returncode, stdout, stderr):
        self.dir = workdir
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.path(name))

    def describe(self):
        tail = self.stderr[-1500:].decode("latin-1", "replace")
        return "exit code %s in %s; stderr ends with:\n%s" % (
            self.returncode, self.dir, tail)


class ProgramTest(unittest.TestCase):
    """Base class: each run gets a fresh temporary folder, removed afterwards
    (kept when KORVANE_KEEP is set)."""

    maxDiff = 4000

    def setUp(self):
        self._dirs = []

    def tearDown(self):
        for d in self._dirs:
            if os.environ.get("KORVANE_KEEP"):
                print("kept", d)
            else:
                shutil.rmtree(d, ignore_errors=True)

    def workdir(self):
        d = tempfile.mkdtemp(prefix="korvane-e2e-")
        self._dirs.append(d)
        return d

    def command(self):
        """The command line that starts the program (a subclass may run it otherwise,
        for example korvane.exe under wine)."""
        return [binary()]

    def environment(self):
        return dict(os.environ)

    def run_program(self, workdir, choice="1", timeout=None):
        """Runs korvane in workdir.  choice "1" (PubMed) feeds /dev/null; any other
        text is fed through a pipe."""
        cmd = self.command()
        timeout = timeout or TIMEOUT
        env = self.environment()
        try:
            if choice == "1":
                proc = subprocess.run(cmd, cwd=workdir, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      timeout=timeout, env=env)
            else:
                proc = subprocess.run(cmd, cwd=workdir, input=choice.encode("latin-1"),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      timeout=timeout, env=env)
        except subprocess.TimeoutExpired:
            self.fail("korvane did not end within %.0f s in %s (source choice %r): "
                      "does it wait for a key at end of input?" % (timeout, workdir,
                                                                    choice))
        return Result(workdir, proc.returncode, proc.stdout, proc.stderr)

    # ------------------------------------------------------------ comparisons

    def assertFileEqual(self, result, name, expected_path):
        self.assertTrue(result.exists(name), "%s was not written (%s)" % (
            name, result.describe()))
        actual = result.read(name)
        with open(expected_path, "rb") as f:
            expected = f.read()
        if name.endswith(".dbf"):
            self.assertTableEqual(name, actual, expected, result.path(name),
                                  expected_path)
        elif actual != expected:
            self.fail("%s differs from %s\n%s" % (name, expected_path,
                                                   describe_difference(actual, expected)))

    def assertTableEqual(self, name, actual, expected, actual_path, expected_path):
        # Field values first, through an independent reader, for a readable message.
        a_fields, a_rows = read_table(actual_path)
        e_fields, e_rows = read_table(expected_path)
        self.assertEqual(a_fields, e_fields, "%s: field list" % name)
        self.assertEqual(len(a_rows), len(e_rows), "%s: number of records" % name)
        for k, (a, e) in enumerate(zip(a_rows, e_rows)):
            self.assertEqual(a, e, "%s: record %d" % (name, k + 1))
        # Then every byte but the date of the last header write (bytes 1 to 3).
        self.assertEqual(len(actual), len(expected), "%s: file size" % name)
        a = actual[:1] + actual[4:]
        e = expected[:1] + expected[4:]
        if a != e:
            self.fail("%s: bytes differ (header date ignored)\n%s" % (
                name, describe_difference(actual[:1] + b"???" + actual[4:],
                                          expected[:1] + b"???" + expected[4:])))

    def assertFixture(self, name, check_absent=True):
        """Runs the fixture and compares every expected file; returns the result."""
        fixture = load_fixture(name)
        fdir = os.path.join(FIXTURES, name)
        work = self.workdir()
        for key, target in (("data", "data.txt"), ("basemap", "korvane.dbf")):
            src = input_path(fdir, fixture, key)
            if src and os.path.exists(src):
                shutil.copyfile(src, os.path.join(work, target))
        for extra in fixture.get("extra_files", []):
            shutil.copyfile(os.path.join(fdir, extra), os.path.join(work, extra))
        result = self.run_program(work, fixture.get("choice", "1"))
        self.assertEqual(result.returncode, fixture.get("exit", 0), result.describe())
        if "stderr" in fixture:
            self.assertEqual(result.stderr, fixture["stderr"].encode("latin-1"),
                             "standard error of %s" % name)
        exp = os.path.join(fdir, "expected")
        names = sorted(os.listdir(exp)) if os.path.isdir(exp) else []
        for fname in names:
            with self.subTest(file=fname):
                self.assertFileEqual(result, fname, os.path.join(exp, fname))
        if check_absent:
            for fname in fixture.get("absent", []):
                self.assertFalse(result.exists(fname), "%s should not be written" % fname)
        return result


# ------------------------------------------------------------ fixtures

def fixture_names():
    return sorted(d for d in os.listdir(FIXTURES)
                  if os.path.isfile(os.path.join(FIXTURES, d, "run.json")))


def load_fixture(name):
    with open(os.path.join(FIXTURES, name, "run.json")) as f:
        return json.load(f)


def input_path(fdir, fixture, key):
    """Where a fixture's input comes from: run.json may name a file of the fixture,
    "@path" (relative to the source tree) or null (the file is missing)."""
    default = {"data": "data.txt", "basemap": "korvane.dbf"}[key]
    value = fixture.get(key, default)
    if value is None:
        return None
    if value.startswith("@"):
        return os.path.join(SOURCE_DIR, value[1:])
    return os.path.join(fdir, value)


def fixture_test(name):
    def test(self):
        self.assertFixture(name)
    test.__doc__ = load_fixture(name).get("description")
    return test


def add_fixture_tests(cls, prefix):
    """Adds one test method per fixture whose name starts with prefix."""
    for name in fixture_names():
        if name.startswith(prefix):
            setattr(cls, "test_" + name, fixture_test(name))
    return cls


# ------------------------------------------------------------ reading tables

def read_table(path):
    """(field list, rows) of a dBASE file through dbfread; each row is
    (deleted, {field: value})."""
    import dbfread
    table = dbfread.DBF(path, encoding="latin-1", load=True, ignore_missing_memofile=True)
    fields = [(f.name, f.type, f.length, f.decimal_count) for f in table.fields]
    rows = [(False, dict(r)) for r in table.records]
    rows += [(True, dict(r)) for r in table.deleted]
    return fields, rows


def raw_records(path):
    """(field list, list of raw record bytes) read straight from the file."""
    with open(path, "rb") as f:
        data = f.read()
    hdrlen, reclen = struct.unpack("<HH", data[8:12])
    fields = []
    pos = 32
    while pos + 32 <= hdrlen and data[pos] != 13:
        d = data[pos:pos + 32]
        name = d[:10].split(b"\0")[0].decode("latin-1").strip().upper()
        width = d[16] + 256 * d[17] if chr(d[11]) == "C" else d[16]
        fields.append((name, chr(d[11]), width))
        pos += 32
    count = (len(data) - hdrlen) // reclen
    return fields, [data[hdrlen + k * reclen: hdrlen + (k + 1) * reclen]
                    for k in range(count)]


def describe_difference(actual, expected):
    n = min(len(actual), len(expected))
    first = next((k for k in range(n) if actual[k] != expected[k]), n)
    lo = max(0, first - 60)
    return ("sizes %d (actual) and %d (expected); first difference at byte %d\n"
            "actual:   %r\nexpected: %r" % (len(actual), len(expected), first,
                                            actual[lo:first + 60],
                                            expected[lo:first + 60]))
