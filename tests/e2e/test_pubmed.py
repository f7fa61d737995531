"""PubMed downloads (source choice 1) end to end: every output file byte for byte
against the static expected files of the fixtures (see fixtures/*/run.json)."""

import unittest

import harness


class PubMedRuns(harness.ProgramTest):
    """One test per fixture pubmed_*, plus the shipped example."""

    def test_examples(self):
        """examples/data.txt with examples/korvane.dbf, work files included."""
        self.assertFixture("examples")


harness.add_fixture_tests(PubMedRuns, "pubmed_")

if __name__ == "__main__":
    unittest.main()
