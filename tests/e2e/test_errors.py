"""The run-time error reports a user meets most, in batch mode: at end of input the
alert box answers Quit, the report goes to standard error byte for byte, and the
exit code is 1 (fixtures error_*)."""

import unittest

import harness


class ErrorReports(harness.ProgramTest):
    pass


harness.add_fixture_tests(ErrorReports, "error_")

if __name__ == "__main__":
    unittest.main()
