"""The run-time error reports a user meets most, in batch mode: at end of input the
alert box answers Quit, the report goes to standard error byte for byte, and the
exit code is 1 (fixtures error_*; error_no_basemap is the one that is no error: a missing
base map skips the overlay)."""

import unittest

import harness


class ErrorReports(harness.ProgramTest):
    def test_unreadable_base_map_is_still_an_error(self):
        """A korvane.dbf that is there but is no table is not skipped like a missing one:
        its error, answered Quit, ends the run with exit code 1 and no search string."""
        import os
        import shutil
        work = self.workdir()
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "data.txt"),
                        os.path.join(work, "data.txt"))
        with open(os.path.join(work, "korvane.dbf"), "wb") as f:
            f.write(b"not a table")
        result = self.run_program(work, "1")
        self.assertEqual(result.returncode, 1, result.describe())
        self.assertEqual(result.stderr.count(b"\r\nError "), 1, result.describe())
        self.assertIn(b"korvane.dbf", result.stderr)
        self.assertFalse(result.exists("string.wos"))


harness.add_fixture_tests(ErrorReports, "error_")

if __name__ == "__main__":
    unittest.main()
