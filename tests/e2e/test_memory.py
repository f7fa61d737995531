"""Memory that runs out: under an address-space limit (ulimit -v) from 8 to 48 MB the run
either completes or ends with the unrecoverable error for exhausted memory: its report
on standard error, the entry in error.log, exit code 1, never an abort. The limit cannot
be put on a program built with AddressSanitizer (its shadow memory alone is larger), so
these runs need a build without it (make build: build/src/app/korvane) and skip
otherwise."""

import os
import re
import resource
import shutil
import subprocess
import unittest

import harness

EXAMPLES = os.path.join(harness.SOURCE_DIR, "examples")
REPORT_HEAD = "\r\nUnrecoverable error 9004: Memory exhausted\r\n"


def sanitized(path):
    with open(path, "rb") as f:
        return b"__asan_init" in f.read()


class MemoryExhausted(harness.ProgramTest):
    def test_limited_address_space_ends_as_an_unrecoverable_error(self):
        binary = harness.binary()
        if sanitized(binary):
            self.skipTest("built with AddressSanitizer: no address-space limit possible")
        ended = 0
        for mb in (8, 12, 16, 20, 24, 32, 48):
            with self.subTest(limit_mb=mb):
                work = self.workdir()
                for name in ("data.txt", "korvane.dbf"):
                    shutil.copyfile(os.path.join(EXAMPLES, name), os.path.join(work, name))
                limit = mb << 20

                def limit_memory():
                    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

                proc = subprocess.run([binary], cwd=work, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=harness.TIMEOUT,
                                      preexec_fn=limit_memory)
                err = proc.stderr.decode("latin-1")
                self.assertIn(proc.returncode, (0, 1), err[-2000:])
                if proc.returncode == 0:
                    self.assertEqual(err, "")
                    continue
                ended += 1
                self.assertTrue(err.startswith(REPORT_HEAD), err[-2000:])
                self.assertEqual(err.count("Unrecoverable error"), 1, err)
                self.assertRegex(err[len(REPORT_HEAD):], r"^(Called from [^\n]+\n)*$")
                with open(os.path.join(work, "error.log"), "rb") as f:
                    log = f.read().decode("latin-1")
                self.assertRegex(log, r"^Application Internal Error - .*\nTerminated at: "
                                      r"\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d\n"
                                      r"Unrecoverable error 9004: Memory exhausted\n")
                self.assertTrue(log.endswith("-" * 72 + "\n"), log)
        self.assertGreater(ended, 0, "no limit was tight enough to end a run")


if __name__ == "__main__":
    unittest.main()
