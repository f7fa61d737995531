"""korvane-merge where things go wrong around it: two runs writing one output at once,
input from a pipe, a FIFO or a device among the inputs, signals and a file size limit
in the middle of a run, a line of no end, CR-only line ends, a file mixing PubMed and
Web of Knowledge records.  Each case ends with one message and a non-zero exit, or with
a whole output; no part file is left behind.
"""

import glob
import os
import signal
import subprocess
import time
import unittest

import harness
from test_merge import merge_binary


def pubmed(first, count):
    return b"".join(b"\r\nPMID- %d\r\nTI  - Title of record %d\r\nMH  - *Liver/surgery\r\n"
                    b"SO  - J Test. 2020;1:1-2.\r\n" % (i, i) for i in range(first, first + count))


class MergeFaults(harness.ProgramTest):
    def setUp(self):
        super().setUp()
        if not os.path.exists(merge_binary()):
            self.skipTest("korvane-merge not built at %s" % merge_binary())
        self.work = self.workdir()

    def write(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()

    def merge(self, *args, **kw):
        return subprocess.run([merge_binary()] + list(args), cwd=self.work, capture_output=True,
                              timeout=kw.get("timeout", 120))

    def assertNoPart(self):
        self.assertEqual(glob.glob(os.path.join(self.work, "*.part")), [])

    def assertRefused(self, proc, message, code=1):
        self.assertEqual(proc.returncode, code, proc.stderr)
        self.assertIn(message, proc.stderr.decode())
        self.assertEqual(proc.stderr.decode().count("\n"), 1, "one message")
        self.assertNoPart()

    def test_two_merges_to_one_output_leave_one_whole_output(self):
        self.write("a.txt", pubmed(1, 40000))
        self.write("b.txt", pubmed(100001, 40000))
        self.assertEqual(self.merge("a.out", "a.txt").returncode, 0)
        self.assertEqual(self.merge("b.out", "b.txt").returncode, 0)
        wholes = {self.read("a.out"), self.read("b.out")}
        for trial in range(5):
            with self.subTest(trial=trial):
                runs = [subprocess.Popen([merge_binary(), "out.txt", name], cwd=self.work,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                        for name in ("a.txt", "b.txt")]
                for run in runs:
                    _, err = run.communicate(timeout=120)
                    self.assertEqual(run.returncode, 0, err)
                self.assertIn(self.read("out.txt"), wholes)
                self.assertNoPart()

    def test_input_from_a_pipe_is_read_once_and_whole(self):
        self.write("big.txt", pubmed(1, 10000))
        proc = subprocess.run(["bash", "-c", 'exec "$0" out.txt <(cat big.txt)', merge_binary()],
                              cwd=self.work, capture_output=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b"records written: 10000\n", proc.stdout)
        self.assertEqual(self.merge("file.out", "big.txt").returncode, 0)
        self.assertEqual(self.read("out.txt"), self.read("file.out"))

    def test_fifo_or_device_refused_at_once(self):
        self.write("a.txt", pubmed(1, 3))
        os.mkfifo(os.path.join(self.work, "fifo"))
        for name, message in (("fifo", "fifo: cannot be read (a named pipe"),
                              ("/dev/zero", "/dev/zero: cannot be read (a device")):
            with self.subTest(input=name):
                started = time.monotonic()
                proc = self.merge("out.txt", "a.txt", name, timeout=20)
                self.assertLess(time.monotonic() - started, 10)
                self.assertRefused(proc, message)
                self.assertFalse(os.path.exists(os.path.join(self.work, "out.txt")))

    def test_signals_end_the_run_with_a_message_and_no_part_file(self):
        data = pubmed(1, 20000)
        for sig, code in ((signal.SIGTERM, 143), (signal.SIGHUP, 129), (signal.SIGINT, 130)):
            with self.subTest(signal=sig):
                run = subprocess.Popen([merge_binary(), "out.txt", "/dev/stdin"], cwd=self.work,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
                run.stdin.write(data[: len(data) // 2])
                run.stdin.flush()
                deadline = time.monotonic() + 60
                while not glob.glob(os.path.join(self.work, "out.txt*part")):
                    self.assertLess(time.monotonic(), deadline, "no part file appeared")
                    time.sleep(0.02)
                run.send_signal(sig)
                _, err = run.communicate(timeout=60)
                self.assertEqual(run.returncode, code, err)
                self.assertIn(b"stopped by " + sig.name.encode(), err)
                self.assertNoPart()
                self.assertFalse(os.path.exists(os.path.join(self.work, "out.txt")))

    def test_file_size_limit_ends_with_a_message(self):
        self.write("big.txt", pubmed(1, 20000))
        proc = subprocess.run(["bash", "-c", 'ulimit -f 100; exec "$0" out.txt big.txt',
                               merge_binary()], cwd=self.work, capture_output=True, timeout=120)
        self.assertRefused(proc, "cannot be written (the disk is full or the file too large)")
        self.assertFalse(os.path.exists(os.path.join(self.work, "out.txt")))

    def test_a_line_of_no_end_is_refused_in_bounded_memory(self):
        size = 128 << 20
        with open(os.path.join(self.work, "huge.txt"), "wb") as f:
            f.write(b"PMID- 1\nAB  - ")
            chunk = b"x" * (1 << 20)
            for _ in range(size >> 20):
                f.write(chunk)
        run = subprocess.Popen([merge_binary(), "out.txt", "huge.txt"], cwd=self.work,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        err = run.stderr.read()
        _, status, usage = os.wait4(run.pid, 0)
        run.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(run.returncode, 1, err)
        self.assertIn(b"huge.txt: line 2: a line longer than 4 MiB", err)
        self.assertLess(usage.ru_maxrss * 1024, size // 2, "peak memory stays below the line")
        self.assertNoPart()

    def test_cr_only_file_is_read_as_lines(self):
        self.write("cr.txt", pubmed(1, 3).replace(b"\r\n", b"\r"))
        proc = self.merge("out.txt", "cr.txt")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b"records written: 3\n", proc.stdout)
        self.assertEqual(self.read("out.txt"), pubmed(1, 3))

    def test_a_file_mixing_pubmed_and_web_of_knowledge_is_refused(self):
        self.write("mixed.txt", pubmed(1, 2) + b"\r\nPT J\r\nUT MEDLINE:9\r\nER\r\n")
        self.write("mixed2.txt", b"PT J\nUT MEDLINE:9\nER\n\nPMID- 1\nTI  - x\n")
        for name, message in (("mixed.txt", "mixed.txt: line 12: a Web of Knowledge record"),
                              ("mixed2.txt", "mixed2.txt: line 5: a PubMed record")):
            with self.subTest(input=name):
                self.assertRefused(self.merge("out.txt", name), message)
                self.assertFalse(os.path.exists(os.path.join(self.work, "out.txt")))


if __name__ == "__main__":
    harness.main()
