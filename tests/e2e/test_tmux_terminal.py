"""The program in a real terminal: tmux at 80 x 25, keys sent with send-keys and the
screen read back with capture-pane."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

BINARY = os.environ.get("KORVANE_BINARY", "")
SOURCE_DIR = os.environ.get("KORVANE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", "korvane-test-%d" % os.getpid(), *args], check=check,
                          capture_output=True, text=True,
                          env={**os.environ, "TERM": "xterm-256color"})


class TerminalRun:
    """One run of the program in a detached tmux session."""

    def __init__(self, folder, stderr_to_file=True):
        """With stderr_to_file false the error stream shows on the terminal. After the
        program a shell-like prompt "SHELL>" is printed where the cursor was left."""
        self.folder = folder
        self.session = "k%d" % os.getpid()
        script = (
            "cd '%s'; stty -a > stty.before; '%s' %s; echo $? > rc.txt; "
            "stty -a > stty.after; printf 'SHELL>'; sleep 600" % (
                folder, BINARY, "2> stderr.txt" if stderr_to_file else ""))
        tmux("kill-session", "-t", self.session, check=False)
        tmux("new-session", "-d", "-s", self.session, "-x", "80", "-y", "25", script)

    def screen(self, escapes=False):
        args = ["capture-pane", "-p", "-t", self.session]
        if escapes:
            args.append("-e")
        return tmux(*args).stdout

    def rows(self):
        lines = self.screen().split("\n")
        return (lines + [""] * 25)[:25]

    def wait_for(self, text, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.screen():
                return
            time.sleep(0.05)
        raise AssertionError("screen never showed %r:\n%s" % (text, self.screen()))

    def keys(self, *keys):
        tmux("send-keys", "-t", self.session, *keys)
        time.sleep(0.15)

    def exit_code(self, timeout=10.0):
        path = os.path.join(self.folder, "rc.txt")
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(path) and os.path.getsize(path) > 0:
                time.sleep(0.2)  # let stty -a finish
                with open(path) as f:
                    return int(f.read().strip())
            time.sleep(0.05)
        raise AssertionError("the program did not end:\n%s" % self.screen())

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def close(self):
        tmux("kill-session", "-t", self.session, check=False)


@unittest.skipUnless(BINARY, "needs the built program")
class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="korvane-tmux-")
        self.run_ = None

    def tearDown(self):
        if self.run_:
            self.run_.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, with_data=True, with_map=True, stderr_to_file=True):
        if with_data:
            shutil.copy(os.path.join(EXAMPLES, "data.txt"), self.folder)
        if with_map:
            shutil.copy(os.path.join(EXAMPLES, "korvane.dbf"), self.folder)
        self.run_ = TerminalRun(self.folder, stderr_to_file)
        self.run_.wait_for("(2) Medline (TR) downloads?")
        return self.run_

    def assert_stty_restored(self, run):
        self.assertEqual(run.read("stty.before"), run.read("stty.after"))

    def test_introduction_prompt_and_normal_end(self):
        run = self.start()
        rows = run.rows()
        self.assertEqual(rows[0].rstrip(), "")
        self.assertEqual(rows[2].rstrip(), "  This program organizes downloads of PubMed in the Medline format")
        self.assertEqual(rows[4], '  has to be renamed "data.txt".')
        self.assertEqual(rows[12].rstrip(), "  the variables in the columns.")
        self.assertEqual(rows[20], " Do you use (1) PubMed -- default -- or  1")
        self.assertEqual(rows[21].rstrip(), "            (2) Medline (TR) downloads?")
        # The field: black on light grey.
        colored = run.screen(escapes=True).split("\n")[20]
        self.assertRegex(colored, r"(\x1b\[[0-9;]*(30;47|47;30)[0-9;]*m|\x1b\[30m\x1b\[47m|\x1b\[47m\x1b\[30m)1")
        run.keys("Enter")
        run.wait_for("Press any key to continue...", timeout=30)
        self.assertIn("The output is contained in the following files:", run.screen())
        run.keys("x")
        self.assertEqual(run.exit_code(), 0)
        run.wait_for("SHELL>")
        screen = run.screen()
        # The last screen stays visible: the echoed search string ends it, and what runs
        # after the program starts at column 0 of the line below.
        self.assertEqual(screen.rstrip("\n").split("\n")[-2:], [" )", "SHELL>"])
        self.assertIn(" OR", screen)
        self.assert_stty_restored(run)
        self.assertTrue(os.path.exists(os.path.join(self.folder, "string.wos")))

    def test_ins_shows_the_scoreboard_and_two_picks_the_other_reader(self):
        run = self.start(with_data=False)
        run.keys("Insert")
        self.assertEqual(run.rows()[0][60:63], "Ins")
        run.keys("Insert")
        self.assertEqual(run.rows()[0][60:63].strip(), "")
        run.keys("2")
        run.wait_for("This data is not from the Medline at the Web of Knowledge.")
        self.assertEqual(run.rows()[12][5:63], "This data is not from the Medline at the Web of Knowledge.")
        run.keys("Enter")
        # No download was read: the run does not end in success.
        self.assertEqual(run.exit_code(), 1)
        self.assert_stty_restored(run)

    def test_del_up_esc_leaves_a_blank_choice(self):
        run = self.start(with_data=False)
        run.keys("DC", "Up", "Escape")
        run.wait_for("This data is not from the Medline at the Web of Knowledge.")
        run.keys("Enter")
        self.assertEqual(run.exit_code(), 1)

    def test_missing_data_alert_and_quit_report(self):
        run = self.start(with_data=False)
        run.keys("Enter")
        run.wait_for("Error SDF/1001  Open error: data.txt")
        rows = run.rows()
        self.assertEqual(rows[10][22:58], "Error SDF/1001  Open error: data.txt")
        self.assertEqual(rows[11][34:47], "(DOS Error 2)")
        self.assertEqual(rows[13][27:33], " Quit ")
        self.assertEqual(rows[13][35:42], " Retry ")
        self.assertEqual(rows[13][44:53], " Default ")
        self.assertEqual(rows[9][20], "\u250c")
        self.assertEqual(rows[14][59], "\u2518")
        colored = run.screen(escapes=True).split("\n")[13]
        self.assertIn("44m", colored, "the selected button is on blue")
        self.assertIn("41m", colored, "the box is on red")
        run.keys("Left", "Right")  # Quit -> Default -> Quit
        run.keys("q")
        self.assertEqual(run.exit_code(), 1)
        self.assertEqual(run.read("stderr.txt"),
                         b"\r\nError SDF/1001  Open error: data.txt (DOS Error 2)"
                         b"\r\nCalled from __DBAPP(0)  \r\nCalled from __DBSDF(0)  "
                         b"\r\nCalled from KORVANE(144)  ")
        self.assert_stty_restored(run)

    def test_retry_after_the_file_was_put_in_place_completes_the_run(self):
        run = self.start(with_data=False)
        run.keys("Enter")
        run.wait_for("Error SDF/1001  Open error: data.txt")
        shutil.copy(os.path.join(EXAMPLES, "data.txt"), self.folder)
        run.keys("r")
        run.wait_for("Press any key to continue...", timeout=30)
        run.keys("Enter")
        self.assertEqual(run.exit_code(), 0)
        self.assertGreater(len(run.read("ti.dbf")), 387)

    def test_missing_base_map_alert_and_quit_report(self):
        run = self.start(with_map=False)
        run.keys("Enter")
        run.wait_for("Error DBFNTX/1001  Open error: korvane.dbf", timeout=30)
        rows = run.rows()
        self.assertEqual(rows[9][17], "\u250c")
        self.assertEqual(rows[14][62], "\u2518")
        self.assertEqual(rows[10][19:61], "Error DBFNTX/1001  Open error: korvane.dbf")
        self.assertEqual(rows[11][34:47], "(DOS Error 2)")
        self.assertEqual(rows[13][27:53], " Quit    Retry    Default ")
        run.keys("q")
        self.assertEqual(run.exit_code(), 1)
        self.assertEqual(run.read("stderr.txt"),
                         b"\r\nError DBFNTX/1001  Open error: korvane.dbf (DOS Error 2)"
                         b"\r\nCalled from DBUSEAREA(0)  \r\nCalled from KORVANE(620)  ")
        self.assert_stty_restored(run)

    def test_closing_screens_fit_the_terminal(self):
        """With a map, and after Default on the open error of a missing one, the closing
        screen keeps the list of four as it was, names the other outputs below it and
        fits in 25 rows with its key wait; only the run without a map shows where the map
        comes from."""
        four = ["*  1.  matrix.txt with the occurrence matrix in csv-format;",
                "*  2.  labels.sps with the variable description for SPSS;",
                "*  3.  vos.txt provides an input file to an overlay using VOSViewer;",
                "*  4.  pajek.vec provides the vector for an overlay in Pajek."]
        for with_map in (True, False):
            with self.subTest(with_map=with_map):
                if self.run_:
                    self.run_.close()
                    for name in os.listdir(self.folder):
                        os.remove(os.path.join(self.folder, name))
                run = self.start(with_map=with_map)
                run.keys("Enter")
                if not with_map:
                    run.wait_for("Error DBFNTX/1001  Open error: korvane.dbf", timeout=30)
                    run.keys("d")
                run.wait_for("Press any key to continue...", timeout=30)
                rows = [row.rstrip() for row in run.rows()]
                self.assertEqual(rows[2], "The output is contained in the following files:")
                self.assertEqual(rows[3:7], four)
                self.assertEqual(rows[8], "   Also: ti.csv, au.csv, mh.csv, qualif.csv, ad.csv (the tables in")
                waits = [k for k, row in enumerate(rows) if row == "Press any key to continue..."]
                self.assertEqual(len(waits), 1, rows)
                below = "\n".join(rows[9:waits[0]])
                self.assertEqual("https://" in below, not with_map, below)
                self.assertEqual("overlay.svg (the overlay as a picture)" in below, with_map, below)
                run.keys("x")
                self.assertEqual(run.exit_code(), 0 if with_map else 1)
                self.assertTrue(os.path.exists(os.path.join(self.folder, "report.txt")))
                self.assertEqual(os.path.exists(os.path.join(self.folder, "overlay.svg")), with_map)

    def test_base_map_without_number_alert_and_quit_report(self):
        shutil.copy(os.path.join(SOURCE_DIR, "tests", "e2e", "fixtures", "error_no_number", "korvane.dbf"),
                    self.folder)
        run = self.start(with_map=False)
        run.keys("Enter")
        run.wait_for("Error BASE/1003  Variable does not exist: NUMBER", timeout=30)
        rows = run.rows()
        self.assertEqual(rows[10][12], "\u250c")
        self.assertEqual(rows[14][67], "\u2518")
        self.assertEqual(rows[11][16:64], "Error BASE/1003  Variable does not exist: NUMBER")
        self.assertEqual(rows[13][32:47], " Quit    Retry ")
        run.keys("Enter")  # Quit is the first button
        self.assertEqual(run.exit_code(), 1)
        self.assertEqual(run.read("stderr.txt"),
                         b"\r\nError BASE/1003  Variable does not exist: NUMBER"
                         b"\r\nCalled from (b)KORVANE(626)  \r\nCalled from DBEVAL(0)  "
                         b"\r\nCalled from KORVANE(626)  ")
        self.assert_stty_restored(run)

    def test_alt_c_cancels_at_the_prompt(self):
        run = self.start()
        run.keys("M-c")
        self.assertEqual(run.exit_code(), 0)
        self.assertTrue(run.read("stderr.txt").startswith(b"\r\nCancelled at: "))
        self.assertIn(b"KORVANE (24) in korvane\r\n", run.read("stderr.txt"))
        self.assert_stty_restored(run)


    def test_enter_and_alt_c_together_cancel_during_the_work(self):
        run = self.start()
        run.keys("Enter", "M-c")  # one write: both keys arrive in one read
        self.assertEqual(run.exit_code(), 0)
        report = run.read("stderr.txt")
        self.assertTrue(report.startswith(b"\r\nCancelled at: "), report)
        # Enter answered the prompt; the cancel came in the work after it.
        self.assertNotIn(b"KORVANE (24)", report)
        self.assertNotIn(b"INKEY", report)
        self.assertNotIn(b"__WAIT", report)
        line = re.search(rb"KORVANE \((\d+)\) in korvane\r\n$", report)
        self.assertTrue(line, report)
        self.assertGreater(int(line.group(1)), 24, "a line of the work after the prompt")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "string.wos")))
        self.assert_stty_restored(run)

    def test_f5_and_ctrl_pgup_end_the_closing_wait(self):
        for key in ("F5", "C-PPage"):
            with self.subTest(key=key):
                if self.run_:
                    self.run_.close()
                run = self.start()
                run.keys("Enter")
                run.wait_for("Press any key to continue...", timeout=30)
                run.keys(key)
                self.assertEqual(run.exit_code(), 0)
                self.assertTrue(os.path.exists(os.path.join(self.folder, "string.wos")))
                os.remove(os.path.join(self.folder, "rc.txt"))

    def resize(self, run, cols, rows):
        tmux("resize-window", "-t", run.session, "-x", str(cols), "-y", str(rows))
        time.sleep(0.4)

    def test_resized_window_shows_no_stale_lines(self):
        """The window is made smaller (tmux rewraps and cuts its lines) and then its old
        size again, at the prompt, at the alert and at the closing screen: each time the
        screen is the program's screen again, nothing of the smaller window left on it."""
        run = self.start(with_data=False)
        for stage in ("prompt", "alert"):
            with self.subTest(stage):
                before = run.screen()
                self.resize(run, 50, 12)
                self.resize(run, 80, 25)
                self.assertEqual(run.screen(), before)
                if stage == "prompt":
                    run.keys("Enter")
                    run.wait_for("Error SDF/1001  Open error: data.txt")
        shutil.copy(os.path.join(EXAMPLES, "data.txt"), self.folder)
        run.keys("r")
        run.wait_for("Press any key to continue...", timeout=30)
        before = run.screen()
        self.resize(run, 120, 40)
        self.resize(run, 80, 25)
        self.assertEqual(run.screen(), before)
        run.keys("x")
        self.assertEqual(run.exit_code(), 0)
        self.assert_stty_restored(run)

    def test_shell_starts_on_a_line_of_its_own_after_a_report(self):
        # The Quit report on the terminal itself ends inside its last line.
        run = self.start(with_data=False, stderr_to_file=False)
        run.keys("Enter")
        run.wait_for("Error SDF/1001  Open error: data.txt")
        run.keys("q")
        self.assertEqual(run.exit_code(), 1)
        run.wait_for("SHELL>")
        lines = run.screen().rstrip("\n").split("\n")
        self.assertEqual(lines[-1], "SHELL>")
        self.assertEqual(lines[-2].rstrip(), "Called from KORVANE(144)")


if __name__ == "__main__":
    unittest.main()
