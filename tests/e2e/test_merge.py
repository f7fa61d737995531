"""korvane-merge on overlapping pieces of real downloads (the shared sample folder):
the merged file holds every record of the whole once, and korvane gives the same
tables on it as on the whole.  Then what it refuses: inputs of two kinds, an empty or
unreadable input, an output that is one of the inputs; and what it never does: write
through a link, leave a partial output behind.
"""

import os
import shutil
import subprocess
import unittest

import harness

SAMPLES = harness.samples_dir()


def merge_binary():
    path = os.environ.get("KORVANE_MERGE_BINARY")
    if path:
        return path
    return os.path.join(os.path.dirname(os.path.dirname(harness.binary())), "merge",
                        "korvane-merge")


def records(data, starts):
    """(lines before the first record, [record lines], lines after) of a download split
    at lines for which starts(line) holds; line ends kept."""
    lines = data.splitlines(keepends=True)
    head, recs = [], []
    for line in lines:
        if starts(line):
            recs.append([line])
        elif recs:
            recs[-1].append(line)
        else:
            head.append(line)
    return head, recs


class Merge(harness.ProgramTest):
    def setUp(self):
        super().setUp()
        if not os.path.exists(merge_binary()):
            self.skipTest("korvane-merge not built at %s" % merge_binary())

    def merge(self, work, *args):
        return subprocess.run([merge_binary()] + list(args), cwd=work, capture_output=True,
                              timeout=120)

    def sample(self, kind, name):
        path = os.path.join(SAMPLES, kind, name)
        if not os.path.exists(path):
            self.skipTest("no sample %s" % path)
        with open(path, "rb") as f:
            return f.read()

    def tables(self, work, data, choice):
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(data)
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf"),
                        os.path.join(work, "korvane.dbf"))
        result = self.run_program(work, choice)
        self.assertEqual(result.returncode, 0, result.describe())
        return {name: harness.read_table(result.path(name + ".dbf"))
                for name in ("ti", "au", "mh", "qualif", "ad")}

    def check_pieces(self, whole, pieces, choice, counts):
        work = self.workdir()
        names = []
        for k, piece in enumerate(pieces):
            names.append("piece%d.txt" % k)
            with open(os.path.join(work, names[-1]), "wb") as f:
                f.write(piece)
        proc = self.merge(work, "merged.txt", *names)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode(),
                         "files read: %d\nrecords read: %d\nduplicates dropped: %d\n"
                         "records written: %d\n" % counts)
        self.assertFalse(os.path.exists(os.path.join(work, "merged.txt.part")))
        with open(os.path.join(work, "merged.txt"), "rb") as f:
            merged = f.read()
        self.assertEqual(merged.count(b"\n"), merged.count(b"\r\n"), "CR LF line ends")
        on_whole = self.tables(self.workdir(), whole, choice)
        on_merged = self.tables(self.workdir(), merged, choice)
        for name in on_whole:
            self.assertEqual(on_merged[name], on_whole[name], name)
        return merged

    def test_overlapping_pubmed_pieces_give_the_whole(self):
        whole = self.sample("pubmed", "arthur82_pubmed-gastrointe-set.txt")
        head, recs = records(whole, lambda l: l.startswith(b"PMID-"))
        self.assertEqual(len(recs), 140)
        first = b"".join(head) + b"".join(b"".join(r) for r in recs[:80])
        # The second piece saved with LF alone, and a record repeated inside it.
        second = b"".join(b"".join(r) for r in recs[60:] + [recs[100]]).replace(b"\r\n", b"\n")
        merged = self.check_pieces(whole, [first, second], "1", (2, 161, 21, 140))
        self.assertTrue(merged.startswith(b"\r\nPMID- "))

    def test_overlapping_web_of_knowledge_pieces_give_the_whole(self):
        whole = self.sample("wos", "lc-litsearchr_MEDLINE_1-500.txt")
        head, recs = records(whole, lambda l: l.startswith(b"PT "))
        self.assertEqual(len(recs), 500)
        self.assertTrue(head[0].startswith(b"\xef\xbb\xbfFN "))
        # The last record holds the closing EF line; each piece gets one of its own.
        body = [b"".join(r) for r in recs]
        self.assertTrue(body[-1].endswith(b"EF"))
        body[-1] = body[-1][:-2]
        first = b"".join(head) + b"".join(body[:300]) + b"EF"
        second = b"".join(head)[3:] + b"".join(body[250:]) + b"EF\n"
        merged = self.check_pieces(whole, [first, second], "2", (2, 550, 50, 500))
        self.assertTrue(merged.startswith(b"\xef\xbb\xbfFN ") or merged.startswith(b"FN "))
        self.assertTrue(merged.endswith(b"\r\nEF\r\n"))

    def test_refusals_leave_no_output(self):
        pubmed = b"PMID- 1\r\nTI  - One\r\nSO  - J.\r\n"
        wok = b"FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\nUT MEDLINE:1\nER\nEF"
        work = self.workdir()
        files = {"a.txt": pubmed, "b.txt": wok, "empty.txt": b"", "blank.txt": b"\r\n\r\n",
                 "other.txt": b"id,label\r\n1,a\r\n"}
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        os.mkdir(os.path.join(work, "folder"))
        cases = [
            (["out.txt", "a.txt", "b.txt"], 1, "b.txt: is a Web of Knowledge export"),
            (["out.txt", "a.txt", "empty.txt"], 1, "empty.txt: is empty"),
            (["out.txt", "a.txt", "blank.txt"], 1, "blank.txt: holds no records"),
            (["out.txt", "other.txt"], 1, "other.txt: neither a PubMed MEDLINE file"),
            (["out.txt", "missing.txt"], 1, "missing.txt: cannot be read"),
            (["out.txt", "folder"], 1, "folder: cannot be read"),
            (["a.txt", "a.txt"], 1, "a.txt: is one of the inputs"),
            (["out.txt"], 2, "Usage: korvane-merge OUTPUT INPUT..."),
            (["--frobnicate", "out.txt", "a.txt"], 2, "unknown option --frobnicate"),
        ]
        for args, code, message in cases:
            with self.subTest(args=args):
                proc = self.merge(work, *args)
                self.assertEqual(proc.returncode, code, proc.stderr)
                self.assertIn(message, proc.stderr.decode())
                if code == 1:
                    self.assertEqual(proc.stderr.decode().count("\n"), 1, "one message")
                self.assertEqual(proc.stdout, b"")
                self.assertFalse(os.path.exists(os.path.join(work, "out.txt")))
                self.assertFalse(os.path.exists(os.path.join(work, "out.txt.part")))
        for name, data in files.items():
            with open(os.path.join(work, name), "rb") as f:
                self.assertEqual(f.read(), data, "inputs are only read")

    def test_output_is_never_written_through_a_link(self):
        work = self.workdir()
        with open(os.path.join(work, "a.txt"), "wb") as f:
            f.write(b"PMID- 1\nSO  - J.\nPMID- 1\nSO  - J.\n")
        with open(os.path.join(work, "victim.txt"), "wb") as f:
            f.write(b"keep")
        os.symlink("victim.txt", os.path.join(work, "out.txt.part"))
        os.symlink("victim.txt", os.path.join(work, "out.txt"))
        proc = self.merge(work, "out.txt", "a.txt")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b"duplicates dropped: 1\n", proc.stdout)
        with open(os.path.join(work, "victim.txt"), "rb") as f:
            self.assertEqual(f.read(), b"keep")
        self.assertFalse(os.path.islink(os.path.join(work, "out.txt")))
        with open(os.path.join(work, "out.txt"), "rb") as f:
            self.assertEqual(f.read(), b"\r\nPMID- 1\r\nSO  - J.\r\n")
        # An output that a link makes one of the inputs is refused.
        os.symlink("a.txt", os.path.join(work, "alias.txt"))
        proc = self.merge(work, "alias.txt", "a.txt")
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"is one of the inputs", proc.stderr)


if __name__ == "__main__":
    harness.main()
