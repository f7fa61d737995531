"""The run's files under faults from outside, end to end in batch mode: outputs that
cannot be written or read are reported once with a non-zero exit code (never a quiet
success with a short or stale file), nothing is written through a link, files other
programs hold with record locks are respected, inputs that are no regular files are
refused at once, signals end the run with exit codes a script can trust, and a batch
run whose standard output fails says so."""

import fcntl
import os
import shutil
import signal
import stat
import struct
import subprocess
import time
import unittest

import harness

EXAMPLES = os.path.join(harness.SOURCE_DIR, "examples")
WOS = os.path.join(harness.FIXTURES, "wos_records", "data.txt")
STRACE = shutil.which("strace")


def called_from(*frames):
    return "".join("\r\nCalled from %s  " % f for f in frames)


class FileSafety(harness.ProgramTest):
    def example_folder(self, data=None):
        work = self.workdir()
        shutil.copyfile(data or os.path.join(EXAMPLES, "data.txt"), os.path.join(work, "data.txt"))
        shutil.copyfile(os.path.join(EXAMPLES, "korvane.dbf"), os.path.join(work, "korvane.dbf"))
        return work

    def run_in(self, work, choice="1", prefix=(), preexec_fn=None, exe=None, timeout=None):
        """Runs the program (PubMed: stdin /dev/null; other choices through a pipe);
        returns a harness.Result."""
        cmd = list(prefix) + [exe or harness.binary()]
        env = dict(os.environ)
        if prefix:
            # The leak check of a sanitizer build cannot run under strace.
            env["ASAN_OPTIONS"] = "detect_leaks=0"
        feed = {"stdin": subprocess.DEVNULL} if choice == "1" else {"input": choice.encode()}
        proc = subprocess.run(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout or harness.TIMEOUT, preexec_fn=preexec_fn,
                              env=env, **feed)
        return harness.Result(work, proc.returncode, proc.stdout, proc.stderr)

    def as_nobody(self, work):
        """(preexec_fn, exe) that run the program as an ordinary user in `work` (root may
        write anything); (None, None) when the tests do not run as root."""
        if os.geteuid() != 0:
            return None, None
        os.chmod(work, 0o777)
        for name in os.listdir(work):
            os.chmod(os.path.join(work, name), 0o644)
        bindir = self.workdir()
        os.chmod(bindir, 0o755)
        exe = shutil.copy(harness.binary(), os.path.join(bindir, "korvane"))
        os.chmod(exe, 0o755)

        def drop():
            os.setgid(65534)
            os.setuid(65534)
        return drop, exe

    def inject(self, path, call, error, when="1+"):
        """strace arguments that make `call` on the file `path` (absolute: it may not
        exist yet) fail with `error` from its `when`-th call on; the test is skipped
        without strace."""
        if STRACE is None:
            self.skipTest("strace is not installed")
        return [STRACE, "-f", "-qq", "-o", "/dev/null", "-P", path, "-e", "trace=" + call,
                "-e", "inject=%s:error=%s:when=%s" % (call, error, when)]

    # ------------------------------------------------------------------ byte files

    def test_output_that_cannot_be_created_is_reported(self):
        """An output whose name is taken by a folder: the create error names the file,
        Quit at end of input gives exit code 1, and no later output is written."""
        for name, line in (("matrix.txt", 525), ("vos.txt", 700), ("pajek.vec", 717)):
            with self.subTest(output=name):
                work = self.example_folder()
                os.mkdir(os.path.join(work, name))
                result = self.run_in(work)
                self.assertEqual(result.returncode, 1, result.describe())
                self.assertEqual(result.stderr.decode("latin-1"),
                                 "\r\nError SDF/1004  Create error: %s (DOS Error 5)" % name
                                 + called_from("FCREATE(0)", "KORVANE(%d)" % line))
                self.assertFalse(result.exists("string.wos"))

    def test_output_that_cannot_be_written_is_reported(self):
        """A full disk on one byte output alone: the write error names it once, exit code
        1; the report of the run and the search string are not written."""
        for name in ("matrix.txt", "vos.txt", "pajek.vec"):
            with self.subTest(output=name):
                work = self.example_folder()
                result = self.run_in(work, prefix=self.inject(os.path.join(work, name),
                                                              "pwrite64", "ENOSPC"))
                self.assertEqual(result.returncode, 1, result.describe())
                err = result.stderr.decode("latin-1")
                self.assertTrue(err.startswith(
                    "\r\nError SDF/1011  Write error: %s (DOS Error 112)" % name
                    + called_from("FWRITE(0)")), err)
                self.assertEqual(err.count("\r\nError "), 1, err)
                self.assertFalse(result.exists("report.txt"))
                self.assertFalse(result.exists("string.wos"))

    # Batch input that takes the source and then answers every alert with Default.
    DEFAULTS = "1" + "d" * 40

    def assert_went_on_and_failed(self, result, failure, times=1):
        """The run took Default on `failure` (shown `times` in its batch output, nothing
        on standard error), went on to its end (report.txt written) and ended with exit
        code 1."""
        self.assertEqual(result.returncode, 1, result.describe())
        self.assertEqual(result.stderr, b"", result.describe())
        self.assertEqual(result.stdout.decode("latin-1").count(failure), times, result.describe())
        self.assertTrue(os.path.isfile(result.path("report.txt")), result.describe())

    def test_output_that_cannot_be_created_fails_the_run_after_default(self):
        """A folder named like an output or work file: Default lets the run make the rest,
        and the run ends with exit code 1, never as a success with the file missing. A
        run with nothing in the way ends with 0 on the same input."""
        alone = self.run_in(self.example_folder(), self.DEFAULTS)
        self.assertEqual(alone.returncode, 0, alone.describe())
        # name, subsystem/subcode, alerts (mh.ntx is made twice; temp.txt is made and read
        # twice, its open error answered with Default too)
        cases = [
            ("ad.dbf", "DBFNTX/1004", 1), ("mh.ntx", "DBFNTX/1006", 2),
            ("nr.ntx", "DBFNTX/1006", 1), ("labels.sps", "TERM/2013", 1),
            ("string.wos", "TERM/2013", 1), ("matrix.txt", "SDF/1004", 1),
            ("matrix.mtx", "TERM/2013", 1), ("matrix_rows.txt", "TERM/2013", 1),
            ("matrix_cols.txt", "TERM/2013", 1), ("matrix.sps", "TERM/2013", 1),
            ("ti.csv", "TERM/2013", 1), ("ad.csv", "TERM/2013", 1),
            ("overlay.svg", "TERM/2013", 1), ("overlay.json", "TERM/2013", 1),
            ("pajek.net", "TERM/2013", 1), ("pajek.vec", "SDF/1004", 1),
            ("vos.txt", "SDF/1004", 1), ("temp.txt", "TERM/2013", 2),
        ]
        for name, code, times in cases:
            with self.subTest(output=name):
                work = self.example_folder()
                os.mkdir(os.path.join(work, name))
                result = self.run_in(work, self.DEFAULTS)
                self.assert_went_on_and_failed(
                    result, "Error %s  Create error: %s" % (code, name), times)
        with self.subTest(output="report.txt"):
            work = self.example_folder()
            os.mkdir(os.path.join(work, "report.txt"))
            result = self.run_in(work, self.DEFAULTS)
            self.assertEqual(result.returncode, 1, result.describe())
            self.assertEqual(result.stdout.decode("latin-1").count(
                "Create error: report.txt"), 1, result.describe())

    def test_output_that_cannot_be_written_fails_the_run_after_default(self):
        """A full disk on one byte output alone, answered with Default: the run goes on
        to its end and ends with exit code 1. (A table's write error offers no Default.)"""
        for name, failure in (("matrix.txt", "Error SDF/1011  Write error: matrix.txt"),
                              ("vos.txt", "Error SDF/1011  Write error: vos.txt"),
                              ("pajek.vec", "Error SDF/1011  Write error: pajek.vec"),
                              ("string.wos", "Error TERM/2014  Write error: string.wos")):
            with self.subTest(output=name):
                work = self.example_folder()
                result = self.run_in(work, self.DEFAULTS, prefix=self.inject(
                    os.path.join(work, name), "pwrite64", "ENOSPC"))
                self.assertEqual(result.returncode, 1, result.describe())
                self.assertGreaterEqual(result.stdout.decode("latin-1").count(failure), 1,
                                        result.describe())
                self.assertTrue(os.path.isfile(result.path("report.txt")), result.describe())

    def test_output_read_back_for_the_report_that_fails_is_reported(self):
        """vos.txt cannot be read back for the report of the run: the read error names
        it, exit code 1 on Quit, and no report.txt made from what could be read."""
        work = self.example_folder()
        result = self.run_in(work, prefix=self.inject(os.path.join(work, "vos.txt"),
                                                      "pread64", "EIO"))
        self.assertEqual(result.returncode, 1, result.describe())
        self.assertEqual(result.stderr.decode("latin-1"),
                         "\r\nError SDF/1010  Read error: vos.txt (DOS Error 5)"
                         + called_from("KORVANE(796)"))
        self.assertFalse(result.exists("report.txt"))

    def test_read_only_output_of_an_earlier_run_is_replaced(self):
        """A read-only vos.txt (and matrix.txt) left in a folder the user may write is
        replaced by this run's file, not left in place."""
        alone = self.run_in(self.example_folder())
        self.assertEqual(alone.returncode, 0, alone.describe())
        work = self.example_folder()
        for name in ("vos.txt", "matrix.txt"):
            with open(os.path.join(work, name), "wb") as f:
                f.write(b"stale output of an earlier run\r\n")
        drop, exe = self.as_nobody(work)
        for name in ("vos.txt", "matrix.txt"):
            os.chmod(os.path.join(work, name), 0o444)
        result = self.run_in(work, preexec_fn=drop, exe=exe)
        self.assertEqual(result.returncode, 0, result.describe())
        for name in ("vos.txt", "matrix.txt", "pajek.vec"):
            self.assertEqual(result.read(name), alone.read(name), name)

    # ------------------------------------------------------------------ Web of Knowledge

    def test_web_of_knowledge_write_failure_is_reported(self):
        """data2.txt fails from its second write on: the write error names it, exit code 1
        (not a success with the records before the failure)."""
        work = self.example_folder(self.big_wos_download())
        result = self.run_in(work, "2", prefix=self.inject(os.path.join(work, "data2.txt"),
                                                           "pwrite64", "ENOSPC", "2+"))
        self.assertEqual(result.returncode, 1, result.describe())
        err = result.stderr.decode("latin-1")
        self.assertTrue(err.startswith(
            "\r\nError SDF/1011  Write error: data2.txt (DOS Error 112)"
            + called_from("FWRITE(0)", "__DBAPP(0)", "__DBSDF(0)")), err)
        self.assertEqual(err.count("\r\nError "), 1, err)

    def test_web_of_knowledge_read_failure_is_reported(self):
        """A read of data.txt fails midway, or at once: the read error names data.txt as
        the PubMed reader's does, exit code 1; never the early end with exit code 0."""
        for when in ("1", "3"):
            with self.subTest(failing_read=when):
                work = self.example_folder(self.big_wos_download())
                result = self.run_in(work, "2", prefix=self.inject(
                    os.path.join(work, "data.txt"), "pread64", "EIO", when))
                self.assertEqual(result.returncode, 1, result.describe())
                err = result.stderr.decode("latin-1")
                # Failed while korvane looked at the download (before the question), or
                # while the reader read it.
                self.assertTrue(err.startswith(
                    "\r\nError SDF/1010  Read error: data.txt (DOS Error 5)"
                    + called_from("FREAD(0)", "__DBAPP(0)", "__DBSDF(0)")) or err.startswith(
                    "\r\nError SDF/1010  Read error: data.txt (DOS Error 5)"
                    + called_from("KORVANE(18)")), err)
                self.assertEqual(err.count("\r\nError "), 1, err)

    def big_wos_download(self):
        """The wos_records download repeated to about 200 KB (more than three reads)."""
        with open(WOS, "rb") as f:
            data = f.read()
        path = os.path.join(self.workdir(), "data.txt")
        with open(path, "wb") as f:
            f.write(data * (200000 // len(data) + 1))
        return path

    # ------------------------------------------------------------------ links

    def test_nothing_is_written_through_a_link(self):
        """Links in the folder named like the outputs and work files point at files
        elsewhere: every target keeps its bytes, and the outputs are files of their own,
        the same as those of a run without the links."""
        alone = self.run_in(self.example_folder())
        self.assertEqual(alone.returncode, 0, alone.describe())
        work = self.example_folder()
        outside = self.workdir()
        names = ["ti.dbf", "ti.dbt", "au.dbf", "mh.dbf", "qualif.dbf", "temp.dbf", "words.dbf",
                 "mh.ntx", "matrix.txt", "labels.sps", "vos.txt", "pajek.vec", "string.wos",
                 "temp.txt", "report.txt", "overlay.svg", "error.log", "data2.txt"]
        for name in names:
            target = os.path.join(outside, name)
            with open(target, "wb") as f:
                f.write(b"not the run's")
            os.symlink(target, os.path.join(work, name))
        dangling = os.path.join(outside, "never-made")
        os.symlink(dangling, os.path.join(work, "mh2.dbf"))
        result = self.run_in(work)
        self.assertEqual(result.returncode, 0, result.describe())
        for name in names:
            with open(os.path.join(outside, name), "rb") as f:
                self.assertEqual(f.read(), b"not the run's", name)
        self.assertFalse(os.path.exists(dangling))
        for name in harness.OUTPUTS:
            self.assertFalse(os.path.islink(result.path(name)), name)
            self.assertEqual(result.read(name) if not name.endswith(".dbf") else b"",
                             alone.read(name) if not name.endswith(".dbf") else b"", name)

    def test_basemap_part_file_is_not_written_through_a_link(self):
        """korvane-basemap makes OUTPUT.part anew: a link under that name keeps its
        target, and the map lands as a file of its own."""
        tool = os.environ.get("KORVANE_BASEMAP_BINARY")
        if not tool:
            self.skipTest("KORVANE_BASEMAP_BINARY is not set")
        work = self.workdir()
        outside = os.path.join(self.workdir(), "target")
        with open(outside, "wb") as f:
            f.write(b"keep")
        os.symlink(outside, os.path.join(work, "korvane.dbf.part"))
        with open(os.path.join(work, "mtrees.bin"), "w") as f:
            f.write("Body Regions;A01\nAbdomen;A01.047\nDiseases;C01\n")
        proc = subprocess.run([tool, "mtrees.bin"], cwd=work, capture_output=True,
                              timeout=harness.TIMEOUT)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(outside, "rb") as f:
            self.assertEqual(f.read(), b"keep")
        path = os.path.join(work, "korvane.dbf")
        self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode))
        self.assertFalse(os.path.lexists(os.path.join(work, "korvane.dbf.part")))

    # ------------------------------------------------------------------ locks, base map

    def test_record_locks_hold_a_table(self):
        """A table that another program holds with a record lock (lockf, or an open file
        description lock) is not overwritten: the create error with the sharing
        violation, exit code 1, and the table keeps its bytes."""
        kinds = [("lockf", lambda fd: fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB))]
        if hasattr(fcntl, "F_OFD_SETLK"):
            def ofd(fd):
                fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))
            kinds.append(("open file description lock", ofd))
        for kind, lock in kinds:
            with self.subTest(lock=kind):
                work = self.example_folder()
                path = os.path.join(work, "au.dbf")
                with open(path, "wb") as f:
                    f.write(b"held by another program")
                fd = os.open(path, os.O_RDWR)
                try:
                    lock(fd)
                    result = self.run_in(work)
                finally:
                    os.close(fd)
                self.assertEqual(result.returncode, 1, result.describe())
                err = result.stderr.decode("latin-1")
                self.assertTrue(err.startswith(
                    "\r\nError DBFNTX/1004  Create error: au.dbf (DOS Error 32)"), err)
                self.assertEqual(result.read("au.dbf"), b"held by another program")

    def test_locked_download_is_read(self):
        """A record lock on data.txt does not keep the run from reading it."""
        alone = self.run_in(self.example_folder())
        work = self.example_folder()
        fd = os.open(os.path.join(work, "data.txt"), os.O_RDWR)
        try:
            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            result = self.run_in(work)
        finally:
            os.close(fd)
        self.assertEqual(result.returncode, 0, result.describe())
        self.assertEqual(result.read("vos.txt"), alone.read("vos.txt"))

    def test_read_only_base_map_is_read(self):
        """A base map the user may read but not write serves: the run ends with exit
        code 0 and the overlay of a writable map, and the map is unchanged."""
        alone = self.run_in(self.example_folder())
        work = self.example_folder()
        drop, exe = self.as_nobody(work)
        os.chmod(os.path.join(work, "korvane.dbf"), 0o444)
        before = os.stat(os.path.join(work, "korvane.dbf")).st_mtime_ns
        result = self.run_in(work, preexec_fn=drop, exe=exe)
        self.assertEqual(result.returncode, 0, result.describe())
        self.assertEqual(result.read("vos.txt"), alone.read("vos.txt"))
        self.assertEqual(os.stat(os.path.join(work, "korvane.dbf")).st_mtime_ns, before)

    # ------------------------------------------------------------------ no regular file

    def test_inputs_that_are_no_regular_files_are_refused_at_once(self):
        """data.txt or korvane.dbf as a pipe without a writer, a folder or a device: the
        open error at once (no wait for a writer), exit code 1."""
        cases = [
            ("data.txt", "fifo", "1", "\r\nError SDF/1001  Open error: data.txt (DOS Error 32)"
             + called_from("__DBAPP(0)", "__DBSDF(0)", "KORVANE(144)")),
            ("data.txt", "fifo", "2", "\r\nError SDF/1001  Open error: data.txt (DOS Error 32)"
             + called_from("FOPEN(0)", "KORVANE(263)")),
            ("data.txt", "dir", "2", "\r\nError SDF/1001  Open error: data.txt (DOS Error 32)"
             + called_from("FOPEN(0)", "KORVANE(263)")),
            ("data.txt", "device", "2", "\r\nError SDF/1001  Open error: data.txt (DOS Error 32)"
             + called_from("FOPEN(0)", "KORVANE(263)")),
            ("korvane.dbf", "fifo", "1", "\r\nError DBFNTX/1001  Open error: korvane.dbf "
             "(DOS Error 5)" + called_from("DBUSEAREA(0)", "KORVANE(620)")),
            ("korvane.dbf", "dir", "1", "\r\nError DBFNTX/1001  Open error: korvane.dbf "
             "(DOS Error 5)" + called_from("DBUSEAREA(0)", "KORVANE(620)")),
        ]
        for name, kind, choice, expected in cases:
            with self.subTest(file=name, kind=kind, choice=choice):
                work = self.example_folder()
                path = os.path.join(work, name)
                os.remove(path)
                if kind == "fifo":
                    os.mkfifo(path)
                elif kind == "dir":
                    os.mkdir(path)
                else:
                    os.symlink("/dev/zero", path)
                result = self.run_in(work, choice, timeout=60)
                self.assertEqual(result.returncode, 1, result.describe())
                self.assertEqual(result.stderr.decode("latin-1"), expected)

    # ------------------------------------------------------------------ signals

    def test_signals_end_the_run_with_their_exit_codes(self):
        """At the closing key wait SIGTERM and SIGHUP cancel with exit codes 143 and 129;
        SIGINT (Ctrl-C in batch mode) keeps exit code 0. The tables are closed."""
        for sig, code in ((signal.SIGTERM, 143), (signal.SIGHUP, 129), (signal.SIGINT, 0)):
            with self.subTest(signal=sig.name):
                work = self.example_folder()
                with harness.HeldRun([harness.binary()], work) as run:
                    run.process.send_signal(sig)
                    _, err = run.process.communicate(timeout=harness.TIMEOUT)
                self.assertEqual(run.process.returncode, code, err)
                self.assertTrue(err.startswith(b"\r\nCancelled at: "), err)
                fields, rows = harness.read_table(os.path.join(work, "ti.dbf"))
                self.assertEqual(len(rows), 36)

    def test_sigterm_ends_an_endless_download_at_once(self):
        """A Web of Knowledge download without end (a sparse file of 64 GB): SIGTERM
        while it is normalised ends the run within a second, with exit code 143."""
        work = self.example_folder()
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(b"FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\nTI Endless\n")
            f.truncate(64 << 30)
        proc = subprocess.Popen([harness.binary()], cwd=work, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            proc.stdin.write(b"2")
            proc.stdin.flush()
            data2 = os.path.join(work, "data2.txt")
            deadline = time.monotonic() + 60
            while not (os.path.exists(data2) and os.path.getsize(data2) > (1 << 20)):
                self.assertIsNone(proc.poll(), "the run ended before it was signalled")
                self.assertLess(time.monotonic(), deadline, "data2.txt does not grow")
                time.sleep(0.05)
            sent = time.monotonic()
            proc.send_signal(signal.SIGTERM)
            _, err = proc.communicate(timeout=30)
            took = time.monotonic() - sent
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 143, err)
        self.assertTrue(err.startswith(b"\r\nCancelled at: "), err)
        self.assertLess(took, 1.0)

    # ------------------------------------------------------------------ standard output

    def test_standard_output_that_fails_is_reported(self):
        """Batch output to a full device, or into a pipe whose reader has gone: the
        failure on standard error, a non-zero exit code, and the tables closed."""
        work = self.example_folder()
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([harness.binary()], cwd=work, stdin=subprocess.DEVNULL,
                                  stdout=full, stderr=subprocess.PIPE, timeout=harness.TIMEOUT)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn(b"Standard output could not be written: No space left on device",
                      proc.stderr)

        work = self.example_folder()
        proc = subprocess.Popen([harness.binary()], cwd=work, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The introduction arrives while the run waits at its prompt; the reader goes
        # away before the run goes on.
        proc.stdout.read(3)
        proc.stdout.close()
        proc.stdin.write(b"\r")
        proc.stdin.close()
        err = proc.stderr.read()
        proc.wait(timeout=harness.TIMEOUT)
        self.assertNotEqual(proc.returncode, 0, err)
        self.assertIn(b"Standard output could not be written: Broken pipe", err)
        for name in os.listdir(work):
            if name.endswith(".dbf") and name != "korvane.dbf":
                harness.read_table(os.path.join(work, name))  # complete tables


if __name__ == "__main__":
    harness.main()
