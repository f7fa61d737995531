"""The floors of the source tree: a folder of src/ includes headers only from its own
floor or the floors below it, so that a lower floor never depends on a higher one."""
import os
import re
import unittest

SOURCE_DIR = os.environ.get(
    "KORVANE_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))

# Folder -> floor. Folders on one floor may not include each other.
FLOORS = {
    "core": 0,
    "value": 1,
    "console": 2,
    "table": 2,
    "textio": 3,
    "procedure": 4,
    "import": 5,
    "analysis": 5,
    "records": 5,
    "export": 5,
    "report": 6,
    "app": 7,
    "basemap": 7,
    "merge": 7,
    "compare": 7,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/', re.M)


def includes_by_folder():
    src = os.path.join(SOURCE_DIR, "src")
    found = {}
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        for root, _, files in os.walk(path):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                    for target in INCLUDE.findall(f.read()):
                        found.setdefault(folder, set()).add(
                            (os.path.relpath(os.path.join(root, name), src), target))
    return found


class Floors(unittest.TestCase):
    def test_every_folder_has_a_floor(self):
        src = os.path.join(SOURCE_DIR, "src")
        folders = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
        self.assertEqual(folders - set(FLOORS), set(), "a new folder needs its floor here")

    def test_no_include_points_up_or_sideways(self):
        wrong = []
        for folder, pairs in includes_by_folder().items():
            for file, target in sorted(pairs):
                if target == folder:
                    continue
                if target not in FLOORS or FLOORS[target] >= FLOORS[folder]:
                    wrong.append("%s includes %s/" % (file, target))
        self.assertEqual(wrong, [])


if __name__ == "__main__":
    unittest.main()
