"""Web of Knowledge Medline downloads (source choice "2") end to end: outputs byte
for byte against the fixtures wos_*, including the early end without a PT line."""

import unittest

import harness


class WebOfKnowledgeRuns(harness.ProgramTest):
    pass


harness.add_fixture_tests(WebOfKnowledgeRuns, "wos_")


class SourceChoice(harness.ProgramTest):
    def test_any_character_but_1_selects_web_of_knowledge(self):
        """Typing a character other than "1" (here "x") picks the Web of Knowledge
        reader just as "2" does."""
        import os
        import shutil
        work = self.workdir()
        fdir = os.path.join(harness.FIXTURES, "wos_records")
        shutil.copyfile(os.path.join(fdir, "data.txt"), os.path.join(work, "data.txt"))
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf"),
                        os.path.join(work, "korvane.dbf"))
        result = self.run_program(work, "x")
        self.assertEqual(result.returncode, 0, result.describe())
        for name in ("ti.dbf", "mh.dbf", "string.wos"):
            self.assertFileEqual(result, name, os.path.join(fdir, "expected", name))


if __name__ == "__main__":
    unittest.main()
