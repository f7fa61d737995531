"""The Windows build, korvane.exe, under wine.

- Every fixture in batch mode, compared byte for byte with the same expected files
  as the Linux runs.
- Every real sample download run by both builds: the Windows run leaves the same
  files, byte for byte (the date in a table header aside), the same screen text, the
  same standard error and exit code.
- Files held by another Windows program: an exclusive open fails with the sharing
  violation 32, while data.txt is still read; a folder held by one run refuses a second.
- Runs in tmux, where wine's console is an 80 x 25 screen buffer: the introductory
  screen and the prompt at row 20, Enter, the closing screen and its key wait; Alt-C at
  the prompt cancels, and so does Ctrl-C in batch mode (the console's break event); the
  alert box of a missing data.txt, its keys and the Quit report.
- A resize of the console under the running program (resize_console.c, built with
  mingw): the prompt, the closing screen and the alert box are drawn anew over the
  stale cells at once, keys go on as before, and the input mode is put back at the end.

Environment (make test sets it through ctest):
    KORVANE_WINDOWS_EXE  the Windows program (required; the tests skip without it)
    KORVANE_WINE         the wine loader (default: wine64 on PATH or /usr/lib/wine/wine64)
    KORVANE_WINEPREFIX   the wine prefix to use, made on first use (default: a
                         temporary one for this run)
    KORVANE_BINARY       the Linux program, for the side-by-side sample runs
"""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import harness

EXE = os.environ.get("KORVANE_WINDOWS_EXE", "")


def find_wine():
    path = os.environ.get("KORVANE_WINE")
    if path:
        return path
    found = shutil.which("wine64") or shutil.which("wine")
    if found:
        return found
    return "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else ""


WINE = find_wine()
_temporary_prefix = None


def wine_environment():
    """A quiet wine with a prefix of its own: no debug output, no window system, and
    no offer to install Mono or Gecko when the prefix is made."""
    global _temporary_prefix
    prefix = os.environ.get("KORVANE_WINEPREFIX")
    if not prefix:
        if _temporary_prefix is None:
            _temporary_prefix = tempfile.mkdtemp(prefix="korvane-wine-")
        prefix = _temporary_prefix
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               WINEARCH="win64")
    return env


def prepare_prefix():
    """Makes the wine prefix once; parallel test processes wait for each other."""
    env = wine_environment()
    prefix = env["WINEPREFIX"]
    os.makedirs(os.path.dirname(os.path.abspath(prefix)), exist_ok=True)
    with open(os.path.abspath(prefix) + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            subprocess.run([WINE, "wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def setUpModule():
    if EXE and WINE:
        prepare_prefix()


def tearDownModule():
    if _temporary_prefix:
        shutil.rmtree(_temporary_prefix, ignore_errors=True)


needs_wine = unittest.skipUnless(EXE and WINE, "needs KORVANE_WINDOWS_EXE and wine")


class UnderWine(harness.ProgramTest):
    """Runs korvane.exe in place of the Linux program."""

    def command(self):
        return [WINE, EXE]

    def environment(self):
        return wine_environment()


@needs_wine
class FixturesUnderWine(UnderWine):
    """One test per fixture, the same expected files as the Linux runs."""


harness.add_fixture_tests(FixturesUnderWine, "")


def sample_runs():
    """(path, source choice) of every real sample download."""
    out = []
    for kind, choice in (("pubmed", "1"), ("wos", "2")):
        folder = os.path.join(harness.samples_dir(), kind)
        if os.path.isdir(folder):
            out += [(os.path.join(folder, f), choice) for f in sorted(os.listdir(folder))
                    if not f.startswith(".")]
    return out


@needs_wine
class SamplesMatchLinux(UnderWine):
    """The real downloads through both builds, side by side."""

    linux = False

    def command(self):
        return [harness.binary()] if self.linux else super().command()

    def environment(self):
        return dict(os.environ) if self.linux else super().environment()

    def run_linux(self, workdir, choice):
        self.linux = True
        try:
            return self.run_program(workdir, choice)
        finally:
            self.linux = False

    def test_every_sample_gives_the_same_files(self):
        runs = sample_runs()
        if not runs:
            self.skipTest("no sample folder at %s" % harness.samples_dir())
        basemap = os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf")
        for path, choice in runs:
            with self.subTest(sample=os.path.basename(path)):
                results = []
                for run in (self.run_linux, self.run_program):
                    # Folders of one name: the overlay's files name the data set by it.
                    work = os.path.join(self.workdir(), "sample")
                    os.mkdir(work)
                    shutil.copyfile(path, os.path.join(work, "data.txt"))
                    shutil.copyfile(basemap, os.path.join(work, "korvane.dbf"))
                    results.append(run(work, choice))
                linux, windows = results
                self.assertEqual(windows.returncode, linux.returncode, windows.describe())
                self.assertEqual(windows.stderr, linux.stderr)
                self.assertEqual(windows.stdout, linux.stdout, "screen text in batch mode")
                names = sorted(os.listdir(linux.dir))
                self.assertEqual(sorted(os.listdir(windows.dir)), names)
                self.assertIn("string.wos", names)
                for name in names:
                    a, b = linux.read(name), windows.read(name)
                    if name.endswith(".dbf") and len(a) == len(b) and len(a) > 4:
                        a, b = a[:1] + a[4:], b[:1] + b[4:]  # the date of the header
                    if a != b:
                        self.fail("%s differs\n%s" % (name, harness.describe_difference(b, a)))


class HeldFile:
    """A Windows program (wine's cmd) holding a file open until released."""

    def __init__(self, folder, name):
        self.path = os.path.realpath(os.path.join(folder, name))
        self.proc = subprocess.Popen([WINE, "cmd", "/c", "set /p x=>>%s" % name], cwd=folder,
                                     env=wine_environment(), stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 60
        while not self.open_somewhere():
            if time.time() > deadline or self.proc.poll() is not None:
                self.release()
                raise AssertionError("cmd did not open %s" % name)
            time.sleep(0.05)

    def open_somewhere(self):
        """True once some process has the file open (wine keeps its files open as
        Linux descriptors)."""
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            fd_dir = os.path.join("/proc", pid, "fd")
            try:
                for fd in os.listdir(fd_dir):
                    if os.readlink(os.path.join(fd_dir, fd)) == self.path:
                        return True
            except OSError:
                continue
        return False

    def release(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


@needs_wine
class SharingUnderWine(UnderWine):
    def run_holding(self, name, with_map=True):
        work = self.workdir()
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "data.txt"),
                        os.path.join(work, "data.txt"))
        if with_map:
            shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf"),
                            os.path.join(work, "korvane.dbf"))
        held = HeldFile(work, name)
        try:
            return self.run_program(work, "1")
        finally:
            held.release()

    def test_a_held_report_file_is_a_sharing_violation(self):
        result = self.run_holding("labels.sps")
        self.assertEqual(result.returncode, 1, result.describe())
        self.assertEqual(result.stderr, b"\r\nError TERM/2013  Create error: labels.sps "
                                        b"(DOS Error 32)\r\nCalled from KORVANE(503)  ")

    def test_a_held_base_map_is_its_open_error_not_a_missing_map(self):
        result = self.run_holding("korvane.dbf")
        self.assertEqual(result.returncode, 1, result.describe())
        self.assertEqual(result.stderr, b"\r\nError DBFNTX/1001  Open error: korvane.dbf "
                                        b"(DOS Error 32)\r\nCalled from KORVANE(620)  ")

    def test_read_only_output_of_an_earlier_run_fails_the_run(self):
        """A vos.txt with the read-only attribute, left by an earlier run: the create
        error names it, and the run ends with exit code 1 also when Default lets it make
        the rest; the stale file is never passed off as this run's."""
        work = self.workdir()
        for name in ("data.txt", "korvane.dbf"):
            shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", name),
                            os.path.join(work, name))
        stale = b"stale output of an earlier run\r\n"
        with open(os.path.join(work, "vos.txt"), "wb") as f:
            f.write(stale)
        env, exe, drop = self.environment(), EXE, None
        if os.geteuid() == 0:
            # Root writes any file: the run goes as an ordinary user, with a wine prefix
            # of its own.
            home = tempfile.mkdtemp(prefix="korvane-wine-user-")
            self.addCleanup(shutil.rmtree, home, True)
            os.chown(home, 65534, 65534)
            exe = shutil.copy(EXE, os.path.join(home, "korvane.exe"))
            os.chmod(exe, 0o755)
            os.chmod(work, 0o777)
            for name in os.listdir(work):
                os.chmod(os.path.join(work, name), 0o644)
            env = dict(env, HOME=home, WINEPREFIX=os.path.join(home, "prefix"))

            def drop():
                os.setgid(65534)
                os.setuid(65534)
        os.chmod(os.path.join(work, "vos.txt"), 0o444)
        proc = subprocess.run([WINE, exe], cwd=work, env=env, input=b"1" + b"d" * 20,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              preexec_fn=drop, timeout=300)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn(b"Error SDF/1004  Create error: vos.txt", proc.stdout)
        # (Wine says on standard error when it makes the prefix.)
        self.assertNotIn(b"Error", proc.stderr)
        self.assertTrue(os.path.isfile(os.path.join(work, "report.txt")))
        with open(os.path.join(work, "vos.txt"), "rb") as f:
            self.assertEqual(f.read(), stale)

    def test_data_txt_held_by_another_program_is_still_read(self):
        result = self.run_holding("data.txt")
        self.assertEqual(result.returncode, 0, result.describe())
        expected = os.path.join(harness.FIXTURES, "examples", "expected")
        for name in ("ti.dbf", "mh.dbf", "string.wos"):
            self.assertFileEqual(result, name, os.path.join(expected, name))


    def test_second_run_in_the_folder_is_refused(self):
        """While a run waits at its closing screen, a second run in the folder ends at
        once with the message and exit code 1; once the first has ended, a run there
        goes through."""
        work = self.workdir()
        for name in ("data.txt", "korvane.dbf"):
            shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", name),
                            os.path.join(work, name))
        with harness.HeldRun(self.command(), work, self.environment()) as first:
            second = self.run_program(work, "1")
            self.assertEqual(second.returncode, 1, second.describe())
            self.assertEqual(second.stderr, b"\r\nAnother run of korvane is working in this "
                                            b"folder. Start again when it has ended.\r\n")
            code, err = first.finish()
        self.assertEqual(code, 0, err)
        again = self.run_program(work, "1")
        self.assertEqual(again.returncode, 0, again.describe())


def windows_path(path):
    """The path as a Windows program under wine sees it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class TmuxRun:
    """korvane.exe under wine in a detached tmux session of 80 x 25."""

    def __init__(self, folder, batch=False, stderr_to_file=True, resizer=None):
        """batch: standard output goes to out.txt, the console stays for the keys.
        stderr_to_file: else the error stream shows on the console.
        resizer: resize_console.exe, which runs the program and resizes its console."""
        self.folder = folder
        self.socket = "korvane-wine-%d" % os.getpid()
        env = wine_environment()
        exports = " ".join("%s='%s'" % (k, env[k]) for k in
                           ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "WINEARCH"))
        program = "'%s' '%s'" % (WINE, EXE)
        if resizer:
            program = "'%s' '%s' '%s'" % (WINE, resizer, windows_path(EXE))
        script = ("cd '%s'; unset DISPLAY; env %s LANG=C.UTF-8 %s %s %s; "
                  "echo $? > rc.txt; echo rc=$(cat rc.txt); sleep 600" % (
                      folder, exports, program, "> out.txt" if batch else "",
                      "2> stderr.txt" if stderr_to_file else ""))
        self.tmux("kill-server", check=False)
        self.tmux("new-session", "-d", "-s", "w", "-x", "80", "-y", "25", script)

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=check,
                              capture_output=True, text=True,
                              env={**os.environ, "TERM": "xterm-256color"})

    def screen(self, escapes=False):
        args = ["capture-pane", "-p", "-t", "w"] + (["-e"] if escapes else [])
        return self.tmux(*args).stdout

    def rows(self):
        return (self.screen().split("\n") + [""] * 25)[:25]

    def wait_for(self, text, timeout=60.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.screen():
                return
            time.sleep(0.1)
        raise AssertionError("screen never showed %r:\n%s" % (text, self.screen()))

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "w", *keys)

    def exit_code(self, timeout=60.0):
        path = os.path.join(self.folder, "rc.txt")
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(path) and os.path.getsize(path) > 0:
                with open(path) as f:
                    return int(f.read().strip())
            time.sleep(0.1)
        raise AssertionError("the program did not end:\n%s" % self.screen())

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def read_if_there(self, name):
        try:
            return self.read(name)
        except FileNotFoundError:
            return b""

    def resize(self, timeout=30.0):
        """Has resize_console.exe fill the console with "#" and resize it; returns once
        that is done."""
        count = int(self.read_if_there("resize.done") or b"0") + 1
        open(os.path.join(self.folder, "resize.go"), "w").close()
        deadline = time.time() + timeout
        while int(self.read_if_there("resize.done") or b"0") < count:
            if time.time() > deadline:
                raise AssertionError("no resize was made:\n%s" % self.screen())
            time.sleep(0.05)

    def close(self):
        self.tmux("kill-server", check=False)


@needs_wine
@unittest.skipUnless(shutil.which("tmux"), "needs tmux")
class InteractiveUnderWine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="korvane-wine-tmux-")
        for name in ("data.txt", "korvane.dbf"):
            shutil.copy(os.path.join(harness.SOURCE_DIR, "examples", name), self.folder)
        self.run_ = None

    def tearDown(self):
        if self.run_:
            self.run_.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, **options):
        self.run_ = TmuxRun(self.folder, **options)
        self.run_.wait_for("(2) Medline (TR) downloads?")
        return self.run_

    def test_prompt_enter_closing_screen_and_key_wait(self):
        run = self.start()
        rows = run.rows()
        self.assertEqual(rows[2].rstrip(),
                         "  This program organizes downloads of PubMed in the Medline format")
        self.assertEqual(rows[20], " Do you use (1) PubMed -- default -- or  1")
        self.assertEqual(rows[21].rstrip(), "            (2) Medline (TR) downloads?")
        # The field in the prompt colour, black on light grey.
        colored = run.screen(escapes=True).split("\n")[20]
        self.assertRegex(colored, r"\x1b\[[0-9;]*30[0-9;]*m(\x1b\[[0-9;]*m)*1|"
                                  r"\x1b\[[0-9;]*47[0-9;]*m(\x1b\[[0-9;]*m)*1")
        run.keys("Enter")
        run.wait_for("Press any key to continue...")
        self.assertIn("The output is contained in the following files:", run.screen())
        time.sleep(0.5)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "string.wos")),
                         "the search string waits for the key")
        run.keys("x")
        self.assertEqual(run.exit_code(), 0, run.screen())
        # The last screen stays, and what follows the run starts on a line of its own.
        run.wait_for("rc=0")
        self.assertEqual(run.screen().rstrip("\n").split("\n")[-2:], [" )", "rc=0"])
        wos = run.read("string.wos")
        expected = os.path.join(harness.FIXTURES, "examples", "expected", "string.wos")
        with open(expected, "rb") as f:
            self.assertEqual(wos, f.read())

    def test_cursor_keys_ins_del_and_esc_at_the_prompt(self):
        """Keys from console input records: Ins shows and hides the scoreboard, Del
        blanks the field, Up and a lone Esc end the prompt, which picks the other
        reader."""
        os.remove(os.path.join(self.folder, "data.txt"))
        run = self.start()
        run.keys("Insert")
        run.wait_for("Ins")
        self.assertEqual(run.rows()[0][60:63], "Ins")
        run.keys("Insert")
        deadline = time.time() + 30
        while run.rows()[0][60:63].strip():
            self.assertLess(time.time(), deadline, run.screen())
            time.sleep(0.1)
        run.keys("DC")
        run.keys("Up")
        run.keys("Escape")
        run.wait_for("This data is not from the Medline at the Web of Knowledge.")
        self.assertEqual(run.rows()[12][5:63],
                         "This data is not from the Medline at the Web of Knowledge.")
        run.keys("Enter")
        # No download was read: nothing is complete, so the run does not end in success.
        self.assertEqual(run.exit_code(), 1, run.screen())

    def test_missing_data_alert_keys_and_quit_report(self):
        os.remove(os.path.join(self.folder, "data.txt"))
        run = self.start()
        run.keys("Enter")
        run.wait_for("Error SDF/1001  Open error: data.txt")
        # The console draws the box a piece at a time: read it once its last corner is up.
        run.wait_for(" Quit    Retry    Default ")
        run.wait_for("\u2518")
        rows = run.rows()
        self.assertEqual(rows[9][20], "\u250c")
        self.assertEqual(rows[14][59], "\u2518")
        self.assertEqual(rows[10][22:58], "Error SDF/1001  Open error: data.txt")
        self.assertEqual(rows[11][34:47], "(DOS Error 2)")
        self.assertEqual(rows[13][27:53], " Quit    Retry    Default ")
        colored = run.screen(escapes=True).split("\n")[13]
        self.assertIn("44m", colored, "the selected button is on blue")
        self.assertIn("41m", colored, "the box is on red")
        run.keys("Left", "Right")  # Quit -> Default -> Quit
        run.keys("q")
        self.assertEqual(run.exit_code(), 1, run.screen())
        self.assertEqual(run.read("stderr.txt"),
                         b"\r\nError SDF/1001  Open error: data.txt (DOS Error 2)"
                         b"\r\nCalled from __DBAPP(0)  \r\nCalled from __DBSDF(0)  "
                         b"\r\nCalled from KORVANE(144)  ")

    def test_quit_report_on_the_console_stays_above_what_follows(self):
        """The error stream on the console: the report shows at the cursor, and the line
        after the end starts below it."""
        os.remove(os.path.join(self.folder, "data.txt"))
        run = self.start(stderr_to_file=False)
        run.keys("Enter")
        run.wait_for("Error SDF/1001  Open error: data.txt")
        run.keys("q")
        self.assertEqual(run.exit_code(), 1, run.screen())
        run.wait_for("rc=1")
        lines = [line.rstrip() for line in run.screen().rstrip("\n").split("\n")]
        self.assertEqual(lines[-6:], [
            "", "Error SDF/1001  Open error: data.txt (DOS Error 2)",
            "Called from __DBAPP(0)", "Called from __DBSDF(0)", "Called from KORVANE(144)",
            "rc=1"])

    _resizer_dir = None

    @classmethod
    def tearDownClass(cls):
        if cls._resizer_dir:
            shutil.rmtree(cls._resizer_dir, ignore_errors=True)

    def resizer(self):
        """resize_console.exe, built once with mingw (the test skips without it)."""
        cls = type(self)
        if cls._resizer_dir is None:
            compiler = (shutil.which("x86_64-w64-mingw32-gcc-posix") or
                        shutil.which("x86_64-w64-mingw32-gcc"))
            if not compiler:
                self.skipTest("needs the mingw-w64 C compiler")
            cls._resizer_dir = tempfile.mkdtemp(prefix="korvane-resizer-")
            subprocess.run([compiler, "-O1", "-Wall", "-Wextra", "-Werror", "-static",
                            "-o", os.path.join(cls._resizer_dir, "resize_console.exe"),
                            os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         "resize_console.c"), "-lshell32"], check=True)
        return os.path.join(cls._resizer_dir, "resize_console.exe")

    def assert_drawn_anew(self, run, expected, timeout=15.0):
        """After a resize the screen shows again what it showed before (text and
        colours), with no stale "#" left."""
        deadline = time.time() + timeout
        while run.screen(escapes=True) != expected:
            if time.time() > deadline:
                self.assertEqual(run.screen(escapes=True), expected, "not drawn anew")
            time.sleep(0.1)

    def test_resize_draws_the_prompt_and_closing_screen_anew(self):
        """The console filled with "#" and resized: the prompt and the closing screen
        come back whole at once, the resize is no key (the prompt still waits, the
        closing screen still waits for its key), and the console's input mode is put
        back at the end."""
        self.run_ = run = TmuxRun(self.folder, resizer=self.resizer())
        run.wait_for("(2) Medline (TR) downloads?")
        prompt = run.screen(escapes=True)
        run.resize()
        self.assert_drawn_anew(run, prompt)
        run.resize()  # a second resize is seen as well
        self.assert_drawn_anew(run, prompt)
        run.keys("Enter")
        run.wait_for("Press any key to continue...")
        closing = run.screen(escapes=True)
        run.resize()
        self.assert_drawn_anew(run, closing)
        time.sleep(0.5)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "string.wos")),
                         "the closing screen still waits for its key")
        run.keys("x")
        self.assertEqual(run.exit_code(), 0, run.screen())
        before, after = run.read("modes.txt").split()
        self.assertEqual(after, before, "the console's input mode as it was found")

    def test_resize_draws_the_alert_box_anew_and_its_keys_go_on(self):
        os.remove(os.path.join(self.folder, "data.txt"))
        self.run_ = run = TmuxRun(self.folder, resizer=self.resizer())
        run.wait_for("(2) Medline (TR) downloads?")
        run.keys("Enter")
        run.wait_for(" Quit    Retry    Default ")
        run.wait_for("\u2518")
        alert = run.screen(escapes=True)
        run.resize()
        self.assert_drawn_anew(run, alert)
        run.keys("Left", "Right")  # Quit -> Default -> Quit
        run.keys("q")
        self.assertEqual(run.exit_code(), 1, run.screen())
        self.assertIn(b"Error SDF/1001  Open error: data.txt", run.read("stderr.txt"))

    CANCELLED_AT_THE_PROMPT = (b"\r\nCancelled at: INKEY (0)\r\nREADMODAL (0)\r\n"
                               b"KORVANE (24) in korvane\r\n")

    def test_alt_c_at_the_prompt_cancels(self):
        run = self.start()
        run.keys("M-c")
        self.assertEqual(run.exit_code(), 0, run.screen())
        self.assertEqual(run.read("stderr.txt"), self.CANCELLED_AT_THE_PROMPT)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "ti.dbf")))

    def test_ctrl_c_in_batch_mode_cancels_through_the_control_handler(self):
        """Standard output redirected, keys from the console in its own mode: Ctrl-C is
        the console's break event, which cancels the run."""
        self.run_ = run = TmuxRun(self.folder, batch=True)
        deadline = time.time() + 60
        while b"(2) Medline (TR) downloads?" not in run.read_if_there("out.txt"):
            self.assertLess(time.time(), deadline, "the prompt never came")
            time.sleep(0.1)
        run.keys("C-c")
        self.assertEqual(run.exit_code(), 0, run.screen())
        self.assertEqual(run.read("stderr.txt"), self.CANCELLED_AT_THE_PROMPT)


if __name__ == "__main__":
    unittest.main()
