#!/usr/bin/env python3
"""Writes the expected/ folder of end-to-end fixtures from their inputs with the
reference model (reference.py).  Run it only when a fixture is added or its input
changes, then read the new expected files before committing them: the tests treat
them as the truth.

    build_expected.py                 # every fixture
    build_expected.py pubmed_fields   # the named fixtures
"""

import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness    # noqa: E402
import reference  # noqa: E402


def build(name):
    fdir = os.path.join(harness.FIXTURES, name)
    fixture = harness.load_fixture(name)
    data_path = harness.input_path(fdir, fixture, "data")
    map_path = harness.input_path(fdir, fixture, "basemap")
    data = open(data_path, "rb").read() if data_path and os.path.exists(data_path) else None
    basemap = open(map_path, "rb").read() if map_path and os.path.exists(map_path) else None
    stop = fixture.get("reference_stops_after")
    if stop == "nothing":
        files, work = {}, {}
    else:
        files, work = reference.run(data, fixture.get("choice", "1"),
                                    None if stop == "matrix" else basemap)
    exp = os.path.join(fdir, "expected")
    if os.path.isdir(exp):
        shutil.rmtree(exp)
    if not files:
        return
    os.makedirs(exp)
    wanted = dict(files)
    if fixture.get("workfiles"):
        wanted.update(work)
    for fname, content in sorted(wanted.items()):
        with open(os.path.join(exp, fname), "wb") as f:
            f.write(content)


def main():
    names = sys.argv[1:] or harness.fixture_names()
    for name in names:
        build(name)
        print("built", name)


if __name__ == "__main__":
    main()
