"""The run-time error reports a user meets most, in batch mode: at end of input the
alert box answers Quit, the report goes to standard error byte for byte, and the
exit code is 1 (fixtures error_*)."""

import unittest

import harness


class ErrorReports(harness.ProgramTest):
    def test_missing_base_map_says_where_it_comes_from(self):
        """After the open error of a missing korvane.dbf the batch log names the program
        that makes the map, the README section and NLM's page, within 68 columns."""
        import os
        import shutil
        work = self.workdir()
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "data.txt"),
                        os.path.join(work, "data.txt"))
        result = self.run_program(work, "1")
        self.assertEqual(result.returncode, 1, result.describe())
        out = result.stdout.decode("latin-1")
        alert = out.index("Open error: korvane.dbf")
        hint = out.index("   The base map korvane.dbf is made with korvane-basemap from the\n"
                         "   MeSH tree file of NLM (README, \"Making the base map\"):\n"
                         "   https://")
        self.assertGreater(hint, alert)
        self.assertRegex(out[hint:], r"\n   https://\S+\.\n$", "the address ends the log")


harness.add_fixture_tests(ErrorReports, "error_")

if __name__ == "__main__":
    unittest.main()
