"""korvane-basemap --records: the base map drawn from the records, on generated
downloads with planted topics that cut across the MeSH branches (bench/gen/
make_topic_records.py) and the whole 2017 tree of the sample folder.

Checked against computations made here: the clusters recover the topics (adjusted Rand
index), a topic heading's nearest map neighbours share its topic (the tree map stays
near chance on the same test), every link strength of korvane.json equals the
co-occurrence count of the kept records, every heading and every 3- and 7-character
tree number has its point, no two on one spot, the cluster numbers follow the sizes and
the names the most frequent headings, the same input gives the same bytes, and korvane
runs to the end on the map.  Broken inputs end with one message and no map.

Environment (besides harness.py's): KORVANE_BASEMAP_BINARY, the built korvane-basemap.
"""

import collections
import gzip
import itertools
import html
import json
import math
import os
import re
import shutil
import stat
import sys
import tempfile
import unittest

import harness
from test_basemap import run_basemap

sys.path.insert(0, os.path.join(harness.SOURCE_DIR, "bench", "gen"))
import make_topic_records  # noqa: E402

SAMPLES = harness.samples_dir()
TREE = os.path.join(SAMPLES, "mesh", "jzsh2000_2017MeshTree.txt")
SUMMARY = re.compile(rb"korvane-basemap: wrote (\S+) and (\S+): (\d+) records read, (\d+) kept, (\d+) descriptors, "
                     rb"(\d+) links kept, (\d+) clusters, neighbour share ([0-9.]+), [0-9.]+ s\n$")
HUB_SHARE = 0.1


def read_map(path):
    """The rows of a map table, headings as UTF-8."""
    import dbfread
    return list(dbfread.DBF(path, encoding="utf-8", load=True))


def adjusted_rand(a, b):
    """Adjusted Rand index of two labellings of the same items."""
    n = len(a)
    pairs = collections.Counter(zip(a, b))
    comb = lambda k: k * (k - 1) / 2  # noqa: E731
    index = sum(comb(v) for v in pairs.values())
    sa = sum(comb(v) for v in collections.Counter(a).values())
    sb = sum(comb(v) for v in collections.Counter(b).values())
    expected = sa * sb / comb(n)
    top = (sa + sb) / 2
    return (index - expected) / (top - expected)


def neighbour_agreement(at, topic_of):
    """Mean share of each topic heading's 10 nearest topic headings (on the map) that
    share its topic."""
    names = sorted(topic_of)
    shares = []
    for h in names:
        x, y = at[h]
        near = sorted((math.hypot(at[o][0] - x, at[o][1] - y), o) for o in names if o != h)[:10]
        shares.append(sum(topic_of[o] == topic_of[h] for _, o in near) / 10)
    return sum(shares) / len(shares)


def kept_records(paths):
    """{pmid: [descriptors]} of MEDLINE files, the later record of a PMID winning."""
    kept = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for block in f.read().split("\n\n"):
                lines = [l for l in block.splitlines() if l]
                if not lines:
                    continue
                pmid = lines[0][6:].strip()
                heads = [l[6:].split("/")[0].lstrip("*") for l in lines if l.startswith("MH  - ")]
                kept.pop(pmid, None)
                kept[pmid] = heads
    return kept


@unittest.skipUnless(os.path.isfile(TREE), "no MeSH tree in %s" % SAMPLES)
class PlantedTopics(harness.ProgramTest):
    """One records map and one tree map of the same generated downloads."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="korvane-records-map-")
        cls.paths, cls.topic_of = make_topic_records.generate(TREE, cls.dir, topics=8, per_topic=25,
                                                              records=4000, files=2, seed=7)
        cls.result = run_basemap(cls.dir, TREE, "records.dbf", "--records", *cls.paths)
        if cls.result.returncode != 0:
            raise AssertionError("korvane-basemap failed: %r" % cls.result.stderr)
        cls.rows = read_map(os.path.join(cls.dir, "records.dbf"))
        with open(os.path.join(cls.dir, "records.json"), encoding="utf-8") as f:
            cls.json = json.load(f)
        tree = run_basemap(cls.dir, TREE, "tree.dbf")
        if tree.returncode != 0:
            raise AssertionError("korvane-basemap failed: %r" % tree.stderr)
        cls.tree_rows = read_map(os.path.join(cls.dir, "tree.dbf"))
        cls.tree = make_topic_records.read_tree(TREE)
        cls.kept = kept_records(cls.paths)

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("KORVANE_KEEP"):
            shutil.rmtree(cls.dir, ignore_errors=True)

    @staticmethod
    def own_points(rows):
        first = {}
        for r in rows:
            first.setdefault(r["MESH"], r)
        return first

    def test_clusters_recover_the_topics_and_neighbours_share_them(self):
        own = self.own_points(self.rows)
        tree_own = self.own_points(self.tree_rows)
        topics = sorted(self.topic_of)
        truth = [self.topic_of[h] for h in topics]
        # A heading outside every cluster (0) stands for itself.
        labels = lambda pts: [pts[h]["CLUSTER"] or -k for k, h in enumerate(topics)]  # noqa: E731
        ari = adjusted_rand(truth, labels(own))
        ari_tree = adjusted_rand(truth, labels(tree_own))
        near = neighbour_agreement({h: (own[h]["X"], own[h]["Y"]) for h in topics}, self.topic_of)
        near_tree = neighbour_agreement({h: (tree_own[h]["X"], tree_own[h]["Y"]) for h in topics}, self.topic_of)
        print("\nplanted topics: ARI records map %.3f, tree map %.3f; neighbours sharing the topic: records map "
              "%.3f, tree map %.3f" % (ari, ari_tree, near, near_tree), file=sys.stderr)
        self.assertGreaterEqual(ari, 0.8)
        self.assertGreaterEqual(near, 0.8)
        # Chance is 1/8 of the neighbours; the tree knows nothing of the topics.
        self.assertLess(ari_tree, 0.1)
        self.assertLess(near_tree, 0.3)

    def test_summary_counts_what_the_records_hold(self):
        m = SUMMARY.match(self.result.stdout)
        self.assertIsNotNone(m, self.result.stdout)
        read = 0
        for path in self.paths:
            with open(path, encoding="utf-8") as f:
                read += f.read().count("PMID- ")
        in_tree = {h for _, h in self.tree}
        descriptors = {h for heads in self.kept.values() for h in heads if h in in_tree}
        self.assertEqual((int(m.group(3)), int(m.group(4)), int(m.group(5))),
                         (read, len(self.kept), len(descriptors)))
        self.assertLess(len(self.kept), read, "the generator repeats some PMIDs")
        self.assertEqual(int(m.group(6)), len(self.json["network"]["links"]))
        clusters = {r["CLUSTER"] for r in self.rows} - {0}
        self.assertEqual(int(m.group(7)), len(clusters))
        self.assertGreater(float(m.group(8)), 0.5)
        self.assertEqual(self.result.stderr, b"")

    def test_link_strengths_are_the_cooccurrence_counts(self):
        in_tree = {h for _, h in self.tree}
        pairs = collections.Counter()
        records_of = collections.Counter()
        for heads in self.kept.values():
            heads = sorted(set(h for h in heads if h in in_tree))
            records_of.update(heads)
            pairs.update(itertools.combinations(heads, 2))
        items = {i["id"]: i for i in self.json["network"]["items"]}
        self.assertGreater(len(self.json["network"]["links"]), 500)
        for link in self.json["network"]["links"]:
            a, b = sorted((items[link["source_id"]]["label"], items[link["target_id"]]["label"]))
            self.assertEqual(link["strength"], pairs[(a, b)], (a, b))
        for item in items.values():
            self.assertEqual(item["weights"]["Records"], records_of[item["label"]], item["label"])
        # The check tags are on the map but bind no link.
        tags = {h for h, n in records_of.items() if n > HUB_SHARE * len(self.kept)}
        self.assertEqual(tags, {"Humans", "Female", "Male", "Animals", "Adult"} & in_tree)
        self.assertIn("Humans", tags)
        for link in self.json["network"]["links"]:
            self.assertFalse({items[link["source_id"]]["label"], items[link["target_id"]]["label"]} & tags)

    def test_every_heading_and_category_has_its_point_apart(self):
        headings = {h for _, h in self.tree}
        own = self.own_points(self.rows)
        self.assertEqual(set(own), headings)
        by_category = {r["CATEGORY"]: r for r in self.rows}
        spots = collections.Counter((r["X"], r["Y"]) for r in self.rows)
        self.assertEqual(max(spots.values()), 1, "two points on one spot")
        xs = [r["X"] for r in self.rows]
        width = max(xs) - min(xs)
        self.assertLessEqual(max(abs(x) for x in xs), 10.5)
        for t, h in self.tree:
            if len(t) in (3, 7):
                p, q = by_category[t], own[h]
                self.assertEqual(p["MESH"], h)
                self.assertLessEqual(math.hypot(p["X"] - q["X"], p["Y"] - q["Y"]), 0.02 * width, t)
        self.assertEqual([r["ID"] for r in self.rows], list(range(1, len(self.rows) + 1)))
        self.assertEqual({r["MESHYEAR"] for r in self.rows}, {2017})
        self.assertEqual(len(self.json["network"]["items"]), len(headings))

    def test_clusters_numbered_by_size_and_named_by_their_headings(self):
        records_of = {i["label"]: i["weights"]["Records"] for i in self.json["network"]["items"]}
        tags = {h for h, n in records_of.items() if n > HUB_SHARE * len(self.kept)}
        members = collections.defaultdict(list)
        names = collections.defaultdict(set)
        for h, r in self.own_points(self.rows).items():
            names[r["CLUSTER"]].add(r["CLNAME"])
            if records_of[h] > 0:
                members[r["CLUSTER"]].append(h)
        self.assertEqual(names.pop(0, {""}), {""})
        members.pop(0, None)
        by_size = sorted(members, key=lambda c: -len(members[c]))
        sizes = [len(members[c]) for c in by_size]
        expected = [3, 4, 5, 1, 2, 6, 7, 8, 9, 10, 11, 12, 16, 17][:len(by_size)]
        # Clusters of one size may come in either order.
        for size in set(sizes):
            self.assertEqual({c for c in by_size if len(members[c]) == size},
                             {e for e, s in zip(expected, sizes) if s == size})
        self.assertGreaterEqual(len(by_size), 8)
        for c, heads in members.items():
            self.assertEqual(len(names[c]), 1)
            top = sorted(heads, key=lambda h: (h in tags, -records_of[h]))[:3]
            got = next(iter(names[c])).split("; ")
            self.assertEqual(len(got), 3)
            # Ties in records may be broken either way: compare the records.
            self.assertEqual([records_of[h] for h in got], [records_of[h] for h in top], c)
        json_names = {c["cluster"]: c["label"] for c in self.json["network"]["clusters"]}
        for c in members:
            self.assertEqual(json_names[c], next(iter(names[c])))

    def test_same_records_same_bytes(self):
        work = self.workdir()
        result = run_basemap(work, TREE, "again.dbf", "--records", *self.paths)
        self.assertEqual(result.returncode, 0, result.stderr)
        for a, b in (("records.json", "again.json"), ("records.dbf", "again.dbf")):
            with open(os.path.join(self.dir, a), "rb") as f:
                first = f.read()
            with open(os.path.join(work, b), "rb") as f:
                second = f.read()
            self.assertEqual(len(first), len(second))
            # The table's header holds its date in bytes 1 to 3.
            self.assertEqual(first[:1] + first[4:], second[:1] + second[4:], b)

    def test_korvane_runs_on_the_records_map(self):
        work = self.workdir()
        shutil.copyfile(os.path.join(self.dir, "records.dbf"), os.path.join(work, "korvane.dbf"))
        with open(self.paths[0], encoding="utf-8") as f:
            blocks = f.read().split("\n\n")
        with open(os.path.join(work, "data.txt"), "w", encoding="utf-8") as f:
            f.write("\n\n".join(blocks[:41]) + "\n")
        result = self.run_program(work, "1")
        self.assertEqual(result.returncode, 0, result.describe())
        for name in ("vos.txt", "pajek.vec", "overlay.json", "overlay.svg", "report.txt"):
            self.assertTrue(os.path.isfile(os.path.join(work, name)), name)
        with open(os.path.join(work, "overlay.json"), encoding="utf-8") as f:
            overlay = json.load(f)
        self.assertGreaterEqual(len(overlay["network"]["items"]), 3)
        # The overlay's clusters 1, 2 and 3 are the map's clusters 3, 4 and 5, under the
        # names the map gives them.
        _, rows = harness.read_table(os.path.join(work, "korvane.dbf"))
        names = {int(r["CLUSTER"]) - 2: r["CLNAME"].rstrip() for _, r in rows if r["CLUSTER"] in (3, 4, 5)}
        labels = {c["cluster"]: c["label"] for c in overlay["network"]["clusters"] if c["cluster"] in (1, 2, 3)}
        self.assertTrue(labels)
        for cluster, label in labels.items():
            self.assertEqual(label, names[cluster], cluster)
        with open(os.path.join(work, "overlay.svg"), encoding="utf-8") as f:
            svg = f.read()
        for label in labels.values():
            self.assertIn(html.escape(label, quote=False), svg)


class RecordsOptions(harness.ProgramTest):
    """The later record wins and a record without headings is counted, on a small tree."""

    TREE = ("Body Regions;A01\nBreast;A01.236\nNeoplasms;C04\nBreast Neoplasms;C04.588.180\n"
            "Skin Diseases;C17.800\nAntineoplastic Agents;D27.505.954.248\nMastectomy;E04.555\n")

    def write(self, work, name, text):
        with open(os.path.join(work, name), "w", encoding="utf-8") as f:
            f.write(text)
        return name

    def test_later_record_wins_and_links_follow_it(self):
        work = self.workdir()
        self.write(work, "mtrees2024.bin", self.TREE)
        first = "".join("PMID- %d\nMH  - Breast Neoplasms\nMH  - *Mastectomy/methods\n\n" % p for p in range(1, 6))
        first += "PMID- 9\nTI  - no headings\n\n"
        # The second file indexes PMIDs 1 to 5 otherwise: the first file's pairs are gone.
        second = "".join("PMID- %d\nMH  - Neoplasms\nMH  - Antineoplastic Agents\nMH  - Newer Heading\n\n" % p
                         for p in range(1, 6))
        second += "PMID- 6\nMH  - Breast\nMH  - Breast Neoplasms\n\nPMID- 7\nMH  - Breast\nMH  - Breast Neoplasms\n"
        self.write(work, "a.txt", first)
        self.write(work, "b.txt", second)
        result = run_basemap(work, "mtrees2024.bin", "--records", "a.txt", "b.txt")
        self.assertEqual(result.returncode, 0, result.stderr)
        m = SUMMARY.match(result.stdout)
        self.assertIsNotNone(m, result.stdout)
        self.assertEqual([int(m.group(k)) for k in (3, 4, 5, 6)], [13, 8, 4, 2])
        with open(os.path.join(work, "korvane.json"), encoding="utf-8") as f:
            network = json.load(f)["network"]
        label = {i["id"]: i["label"] for i in network["items"]}
        links = sorted((sorted((label[l["source_id"]], label[l["target_id"]])), l["strength"])
                       for l in network["links"])
        self.assertEqual(links, [(["Antineoplastic Agents", "Neoplasms"], 5), (["Breast", "Breast Neoplasms"], 2)])
        rows = read_map(os.path.join(work, "korvane.dbf"))
        self.assertEqual({r["MESHYEAR"] for r in rows}, {2024})
        result = run_basemap(work, "--mesh-year=2031", "mtrees2024.bin", "--records", "a.txt", "b.txt")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual({r["MESHYEAR"] for r in read_map(os.path.join(work, "korvane.dbf"))}, {2031})

    @staticmethod
    def article(pmid, headings):
        mesh = "".join('<MeshHeading><DescriptorName UI="D0" MajorTopicYN="N">%s</DescriptorName>'
                       '<QualifierName UI="Q0" MajorTopicYN="Y">therapy</QualifierName></MeshHeading>' % h
                       for h in headings)
        return ("<PubmedArticle><MedlineCitation Status=\"MEDLINE\" Owner=\"NLM\"><PMID Version=\"1\">%d</PMID>"
                "<Article><ArticleTitle>T</ArticleTitle></Article><MeshHeadingList>%s</MeshHeadingList>"
                "</MedlineCitation></PubmedArticle>\n" % (pmid, mesh))

    def xml(self, articles, deleted=()):
        text = '<?xml version="1.0" encoding="UTF-8"?>\n<PubmedArticleSet>\n' + "".join(articles)
        if deleted:
            text += "<DeleteCitation>%s</DeleteCitation>\n" % "".join('<PMID Version="1">%d</PMID>' % p for p in deleted)
        return text + "</PubmedArticleSet>\n"

    def test_update_files_delete_and_replace_records(self):
        work = self.workdir()
        self.write(work, "tree.txt", self.TREE)
        base = [self.article(p, ["Neoplasms", "Mastectomy", "Breast"]) for p in range(1, 7)]
        with gzip.open(os.path.join(work, "base.xml.gz"), "wt", encoding="utf-8") as f:
            f.write(self.xml(base))
        # The update deletes PMIDs 1 and 2 and indexes 3 anew; then adds 2 back.
        update = self.xml([self.article(3, ["Breast", "Skin Diseases"])], deleted=(1, 2))
        self.write(work, "update1.xml", update)
        self.write(work, "update2.xml", self.xml([self.article(2, ["Breast", "Skin Diseases"])]))
        result = run_basemap(work, "tree.txt", "--records", "base.xml.gz", "update1.xml", "update2.xml")
        self.assertEqual(result.returncode, 0, result.stderr)
        m = SUMMARY.match(result.stdout)
        self.assertEqual([int(m.group(k)) for k in (3, 4, 5)], [8, 5, 4])
        with open(os.path.join(work, "korvane.json"), encoding="utf-8") as f:
            network = json.load(f)["network"]
        label = {i["id"]: i["label"] for i in network["items"]}
        links = {tuple(sorted((label[l["source_id"]], label[l["target_id"]]))): l["strength"] for l in network["links"]}
        # PMIDs 4 to 6 keep their three headings; 2 and 3 have Breast with Skin Diseases.
        self.assertEqual(links, {("Breast", "Mastectomy"): 3, ("Breast", "Neoplasms"): 3,
                                 ("Mastectomy", "Neoplasms"): 3, ("Breast", "Skin Diseases"): 2})

    def test_refusals_leave_no_map(self):
        """Each case: arguments, files to write, the start of the one message."""
        fifo = "fifo"
        cases = [
            ("malformed record file", ["tree.txt", "--records", "good.txt", "bad.txt"],
             {"bad.txt": "this is not a download\n"}, "korvane-basemap: bad.txt: "),
            ("binary record file", ["tree.txt", "--records", "bin.txt"],
             {"bin.txt": "PMID- 1\nMH  - Neoplasms\x00\x01\n"}, "korvane-basemap: bin.txt: "),
            ("output is the tree", ["tree.txt", "tree.txt"], {}, "korvane-basemap: tree.txt: is one of the inputs"),
            ("output is the tree through a link", ["tree.txt", "link.dbf"], {"@link.dbf": "tree.txt"},
             "korvane-basemap: link.dbf: is one of the inputs"),
            ("output is a record file", ["tree.txt", "good.dbf", "--records", "good.dbf"], {"good.dbf": ""},
             "korvane-basemap: good.dbf: is one of the inputs"),
            ("tree from a FIFO", [fifo], {}, "korvane-basemap: fifo: is not a regular file"),
            ("records from a FIFO", ["tree.txt", "--records", fifo], {}, "korvane-basemap: fifo: is not a regular file"),
            ("records from a device", ["tree.txt", "--records", "/dev/zero"], {},
             "korvane-basemap: /dev/zero: is not a regular file"),
            ("heading not UTF-8", ["bad-tree.txt"], {"bad-tree.txt": b"Body Regions;A01\nBre\xedast;A01.236\n"},
             "korvane-basemap: bad-tree.txt: line 2: the heading of A01.236 is not valid UTF-8"),
            ("surrogate in a heading", ["bad-tree.txt"], {"bad-tree.txt": b"Body Regions;A01\nB\xed\xa0\x80;A01.236\n"},
             "korvane-basemap: bad-tree.txt: line 2: the heading of A01.236 is not valid UTF-8"),
            ("noncharacter in a heading", ["bad-tree.txt"], {"bad-tree.txt": b"Body\xef\xbf\xbe;A01\n"},
             "korvane-basemap: bad-tree.txt: line 1: the heading of A01 is not valid UTF-8"),
            ("truncated gzip", ["tree.txt", "--records", "cut.xml.gz"],
             {"cut.xml.gz": gzip.compress(self.xml([self.article(p, ["Neoplasms", "Breast"]) for p in range(400)])
                                          .encode())[:-300]}, "korvane-basemap: cut.xml.gz: "),
            ("XML not well-formed", ["tree.txt", "--records", "bad.xml"],
             {"bad.xml": '<?xml version="1.0"?>\n<PubmedArticleSet>\n<PubmedArticle>\n</PubmedArticleSet>\n'},
             "korvane-basemap: bad.xml: line 4"),
            ("no two headings together", ["tree.txt", "--records", "lone.txt"],
             {"lone.txt": "PMID- 1\nMH  - Neoplasms\n"}, "korvane-basemap: the records place no heading"),
        ]
        for name, args, files, message in cases:
            with self.subTest(case=name):
                work = self.workdir()
                self.write(work, "tree.txt", self.TREE)
                self.write(work, "good.txt", "PMID- 1\nMH  - Neoplasms\nMH  - Breast\n\n"
                                             "PMID- 2\nMH  - Neoplasms\nMH  - Breast\n")
                os.mkfifo(os.path.join(work, fifo))
                for fname, content in files.items():
                    if fname.startswith("@"):
                        os.symlink(content, os.path.join(work, fname[1:]))
                    elif isinstance(content, bytes):
                        with open(os.path.join(work, fname), "wb") as f:
                            f.write(content)
                    else:
                        self.write(work, fname, content)
                before = sorted(os.listdir(work))
                result = run_basemap(work, *args)
                err = result.stderr.decode("utf-8", "replace")
                self.assertEqual(result.returncode, 1, err)
                self.assertTrue(err.startswith(message), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(sorted(os.listdir(work)), before, "files left behind")
                with open(os.path.join(work, "tree.txt"), encoding="utf-8") as f:
                    self.assertEqual(f.read(), self.TREE)


XML_SAMPLES = os.path.join(SAMPLES, "pubmed-xml")


@unittest.skipUnless(os.path.isfile(TREE) and os.path.isdir(XML_SAMPLES), "no XML samples in %s" % SAMPLES)
class RealXml(harness.ProgramTest):
    def test_counts_equal_an_independent_reading(self):
        import xml.etree.ElementTree as ET
        names = ["medline16n0902.xml.gz", "test_current_medline.xml.gz", "pubmed-29768149.xml"]
        paths = [os.path.join(XML_SAMPLES, n) for n in names]
        kept = {}
        for path in paths:
            opener = gzip.open if path.endswith(".gz") else open
            with opener(path, "rb") as f:
                for _, el in ET.iterparse(f):
                    if el.tag == "MedlineCitation":
                        pmid = el.findtext("PMID")
                        kept.pop(pmid, None)
                        kept[pmid] = {d.text for d in el.iter("DescriptorName")}
                        el.clear()
                    elif el.tag == "DeleteCitation":
                        for p in el.iter("PMID"):
                            kept.pop(p.text, None)
        in_tree = {h for _, h in make_topic_records.read_tree(TREE)}
        pairs = collections.Counter()
        records_of = collections.Counter()
        for heads in kept.values():
            heads = sorted(heads & in_tree)
            records_of.update(heads)
            pairs.update(itertools.combinations(heads, 2))
        work = self.workdir()
        result = run_basemap(work, TREE, "--records", *paths)
        self.assertEqual(result.returncode, 0, result.stderr)
        m = SUMMARY.match(result.stdout)
        self.assertIsNotNone(m, result.stdout)
        self.assertEqual((int(m.group(4)), int(m.group(5))), (len(kept), len(records_of)))
        with open(os.path.join(work, "korvane.json"), encoding="utf-8") as f:
            network = json.load(f)["network"]
        items = {i["id"]: i for i in network["items"]}
        for item in items.values():
            self.assertEqual(item["weights"]["Records"], records_of[item["label"]], item["label"])
        self.assertGreater(len(network["links"]), 100)
        for link in network["links"]:
            a, b = sorted((items[link["source_id"]]["label"], items[link["target_id"]]["label"]))
            self.assertEqual(link["strength"], pairs[(a, b)], (a, b))


if __name__ == "__main__":
    unittest.main()
