"""Installing: the install rules of the build folder that holds the tested program put
a working korvane (and korvane-basemap) in <prefix>/bin, listed in the install manifest that make uninstall
reads, and removing the listed files removes it again."""

import os
import shutil
import subprocess
import unittest

import harness


def build_dir():
    """The build folder of KORVANE_BINARY: the nearest parent with a CMakeCache.txt."""
    d = os.path.dirname(os.path.abspath(harness.binary()))
    while d != os.path.dirname(d):
        if os.path.exists(os.path.join(d, "CMakeCache.txt")):
            return d
        d = os.path.dirname(d)
    return None


class Install(harness.ProgramTest):
    def test_install_puts_a_working_program_in_prefix_bin(self):
        build = build_dir()
        if not build or not shutil.which("cmake"):
            self.skipTest("the program was not built by CMake here")
        prefix = self.workdir()
        proc = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        program = os.path.join(prefix, "bin", "korvane")
        self.assertTrue(os.access(program, os.X_OK), os.listdir(prefix))
        self.assertEqual(sorted(os.listdir(prefix)), ["bin"], "programs only")
        programs = ["korvane"]
        if os.path.exists(os.path.join(build, "src", "basemap", "korvane-basemap")):
            programs.append("korvane-basemap")
        if os.path.exists(os.path.join(build, "src", "merge", "korvane-merge")):
            programs.append("korvane-merge")
        if os.path.exists(os.path.join(build, "src", "compare", "korvane-compare")):
            programs.append("korvane-compare")
        self.assertEqual(sorted(os.listdir(os.path.join(prefix, "bin"))), sorted(programs))
        with open(os.path.join(build, "install_manifest.txt")) as f:
            listed = f.read().split("\n")
        self.assertIn(program, listed)

        # The installed program runs from the PATH in a folder of its own.
        work = self.workdir()
        ex = os.path.join(harness.SOURCE_DIR, "examples")
        for name in ("data.txt", "korvane.dbf"):
            shutil.copyfile(os.path.join(ex, name), os.path.join(work, name))
        env = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"])
        proc = subprocess.run(["korvane"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr[-500:])
        self.assertTrue(os.path.exists(os.path.join(work, "string.wos")))
        proc = subprocess.run(["korvane", "--version"], env=env, capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 0)

        for path in listed:
            if path.startswith(prefix + os.sep):
                os.remove(path)
        self.assertEqual(os.listdir(os.path.join(prefix, "bin")), [], "the manifest lists all")


if __name__ == "__main__":
    unittest.main()
