"""Faults a user meets outside the program, run end to end in batch mode: a file-size
limit, a download that another program holds or that cannot be read, and a second run
started in a folder where a run is working."""

import fcntl
import os
import resource
import shutil
import subprocess
import unittest

import harness

EXAMPLES = os.path.join(harness.SOURCE_DIR, "examples")
OPEN_ERROR = ("\r\nError SDF/1001  Open error: data.txt (DOS Error 32)"
              "\r\nCalled from __DBAPP(0)  \r\nCalled from __DBSDF(0)  "
              "\r\nCalled from KORVANE(144)  ")
FOLDER_HELD = ("\r\nAnother run of korvane is working in this folder. Start again when "
               "it has ended.\r\n")


class Faults(harness.ProgramTest):
    def example_folder(self):
        work = self.workdir()
        for name in ("data.txt", "korvane.dbf"):
            shutil.copyfile(os.path.join(EXAMPLES, name), os.path.join(work, name))
        return work

    def run_with(self, work, preexec_fn=None, exe=None):
        proc = subprocess.run([exe or harness.binary()], cwd=work, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=harness.TIMEOUT, preexec_fn=preexec_fn)
        return harness.Result(work, proc.returncode, b"", proc.stderr)

    def outputs(self, result):
        return {name: result.read(name) for name in harness.OUTPUTS}

    def test_file_size_limit_is_a_write_error(self):
        """Past `ulimit -f` a write fails as on a full disk: one Write error report naming
        the file, exit code 1, no signal; a failure while closing after it goes to
        error.log only."""
        work = self.example_folder()
        limit = 40 * 1024

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        result = self.run_with(work, limit_file_size)
        self.assertEqual(result.returncode, 1, result.describe())
        err = result.stderr.decode("latin-1")
        # The first file past the limit: a table, or the work file of the whole values.
        self.assertRegex(err, r"^\r\nError (DBFNTX/1011  Write error: [a-z0-9]+\.dbf|"
                              r"TERM/2013  Write error: whole\.dat) "
                              r"\(DOS Error 112\)(\r\nCalled from [A-Z_()0-9]+  )+$")
        self.assertEqual(err.count("\r\nError "), 1, err)
        with open(result.path("error.log"), "rb") as f:
            log = f.read().decode("latin-1")
        self.assertTrue(log.startswith("Error while closing after the end of the run - "), log)
        self.assertIn("Write error: ", log)

    def test_held_download_is_read(self):
        """Another program's lock on data.txt does not keep the run from reading it: the
        outputs are those of a run without the lock."""
        alone = self.run_with(self.example_folder())
        self.assertEqual(alone.returncode, 0, alone.describe())
        work = self.example_folder()
        with open(os.path.join(work, "data.txt"), "rb+") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            result = self.run_with(work)
        self.assertEqual(result.returncode, 0, result.describe())
        self.assertEqual(result.stderr, b"")
        self.assertEqual(self.outputs(result), self.outputs(alone))

    def test_unreadable_download_is_reported(self):
        """A data.txt the run may not read shows the open error (Quit at end of input)
        instead of a quiet run with empty tables."""
        work = self.example_folder()
        os.chmod(os.path.join(work, "data.txt"), 0)
        drop = None
        exe = harness.binary()
        if os.geteuid() == 0:
            # root reads anything: run as an ordinary user, from a copy of the program
            # that user can reach, in a folder open to it
            os.chmod(work, 0o777)
            os.chmod(os.path.join(work, "korvane.dbf"), 0o644)
            bindir = self.workdir()
            os.chmod(bindir, 0o755)
            exe = shutil.copy(exe, os.path.join(bindir, "korvane"))
            os.chmod(exe, 0o755)

            def drop():
                os.setgid(65534)
                os.setuid(65534)
        result = self.run_with(work, drop, exe)
        self.assertEqual(result.returncode, 1, result.describe())
        self.assertEqual(result.stderr.decode("latin-1"), OPEN_ERROR)

    def test_second_run_in_the_folder_is_refused(self):
        """While a run works in a folder, a second run there ends at once with the message
        and exit code 1 and touches no file; the first run's outputs are those of a run
        alone."""
        alone = self.run_with(self.example_folder())
        self.assertEqual(alone.returncode, 0, alone.describe())

        work = self.example_folder()
        with harness.HeldRun([harness.binary()], work) as first:
            before = {n: os.stat(os.path.join(work, n)).st_mtime_ns for n in os.listdir(work)}
            second = self.run_with(work)
            self.assertEqual(second.returncode, 1, second.describe())
            self.assertEqual(second.stderr.decode("latin-1"), FOLDER_HELD)
            after = {n: os.stat(os.path.join(work, n)).st_mtime_ns for n in os.listdir(work)}
            self.assertEqual(set(after) - set(before), set(), "the second run made no file")
            code, err = first.finish()
        self.assertEqual(code, 0, err)
        result = harness.Result(work, code, b"", err)
        self.assertEqual(self.outputs(result), self.outputs(alone))
        # Once the first run has ended, a run there goes through.
        again = self.run_with(work)
        self.assertEqual(again.returncode, 0, again.describe())

    def test_held_folder_refuses_before_any_file(self):
        """A folder held by another run (its lock on the folder) refuses a run before the
        run opens or creates a single file."""
        work = self.workdir()
        fd = os.open(work, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
            result = self.run_with(work)
        finally:
            os.close(fd)
        self.assertEqual(result.returncode, 1, result.describe())
        self.assertEqual(result.stderr.decode("latin-1"), FOLDER_HELD)
        self.assertEqual(os.listdir(work), [])


if __name__ == "__main__":
    unittest.main()
