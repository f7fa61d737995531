"""The base-map overlay end to end: counts, category prefixes, duplicate ids,
deleted map records, clusters, number texts and the finishing of vos.txt and
pajek.vec (fixture overlay_edges)."""

import unittest

import harness


class OverlayRuns(harness.ProgramTest):
    pass


harness.add_fixture_tests(OverlayRuns, "overlay_")

if __name__ == "__main__":
    unittest.main()
