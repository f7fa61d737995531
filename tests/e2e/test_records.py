"""PubMed XML through korvane-merge: the real XML samples give the same descriptors per
PMID as an independent reading with xml.etree, and the MEDLINE download made of them is
one that korvane reads to the end; one real record, converted, gives the same tables as
the MEDLINE form of it that PubMed shows (written out here field by field).
"""

import gzip
import os
import shutil
import subprocess
import unittest
import xml.etree.ElementTree as ET

import harness
from test_merge import merge_binary

SAMPLES = harness.samples_dir()
XML_SAMPLES = ["medline16n0902.xml.gz", "test_current_medline.xml.gz", "pubmed-29768149.xml"]
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def norm(text):
    return " ".join((text or "").split())


def etree_headings(path):
    """{pmid: [(descriptor, starred, [(qualifier, starred)])]} of a PubMed XML file, the
    first record of a PMID kept."""
    opener = gzip.open if path.endswith(".gz") else open
    out = {}
    with opener(path, "rb") as f:
        for _, el in ET.iterparse(f):
            if el.tag != "MedlineCitation":
                continue
            pmid = norm(el.findtext("PMID"))
            headings = []
            for mh in el.findall("MeshHeadingList/MeshHeading"):
                d = mh.find("DescriptorName")
                quals = [(norm("".join(q.itertext())), q.get("MajorTopicYN") == "Y")
                         for q in mh.findall("QualifierName")]
                headings.append((norm("".join(d.itertext())), d.get("MajorTopicYN") == "Y", quals))
            out.setdefault(pmid, headings)
            el.clear()
    return out


def medline_headings(data):
    """The same from a MEDLINE download: MH values with their continuation lines."""
    out, pmid, value = {}, None, None
    lines = data.decode("utf-8").split("\r\n")

    def flush():
        if value is not None:
            parts = value.split("/")
            star = lambda s: (s[1:], True) if s.startswith("*") else (s, False)  # noqa: E731
            d, dm = star(parts[0])
            out[pmid].append((d, dm, [star(q) for q in parts[1:]]))

    for line in lines:
        if line.startswith("      ") and value is not None:
            value += " " + line.strip()
            continue
        flush()
        value = None
        if line.startswith("PMID- "):
            pmid = line[6:].strip()
            out[pmid] = []
        elif line.startswith("MH  - "):
            value = line[6:].strip()
    flush()
    return out


def wrapped(tag, value, width=82):
    """One field as PubMed prints it: "TAG - ", lines of at most `width` characters of
    value, broken at blanks (which stay at the line ends), continued after six blanks."""
    words, lines, cur = value.split(" "), [], ""
    for w in words:
        if cur and len(cur) + 1 + len(w) > width:
            lines.append(cur + " ")
            cur = w
        else:
            cur = w if not cur else cur + " " + w
    lines.append(cur)
    return ["%-4s- %s" % (tag, lines[0])] + ["      " + p for p in lines[1:]]


ABSTRACT = (
    "Back pain is a common condition affecting millions of individuals each year. A "
    "biopsychosocial approach to back pain provides the best clinical framework. A detailed "
    "history and physical examination with a thorough workup are required to exclude emergent "
    "or nonoperative etiologies of back pain. The treatment of back pain first uses conventional "
    "therapies including lifestyle modifications, nonsteroidal anti-inflammatory drugs, physical "
    "therapy, and cognitive behavioral therapy. If these options have been exhausted and pain "
    "persists for greater than 6\u00a0weeks, imaging and a specialist referral may be indicated.")

# PMID 36400559 as PubMed's MEDLINE display gives it.
FIELDS = [
    ("PMID", "36400559"), ("OWN", "NLM"), ("STAT", "MEDLINE"), ("DCOM", "20221122"),
    ("LR", "20221130"), ("IS", "1557-9875 (Electronic)"), ("IS", "0733-8619 (Linking)"),
    ("VI", "41"), ("IP", "1"), ("DP", "2023 Feb"),
    ("TI", "Back Pain: Differential Diagnosis and Management."), ("PG", "61-76"),
    ("LID", "10.1016/j.ncl.2022.07.002 [doi]"), ("LID", "S0733-8619(22)00058-5 [pii]"),
    ("AB", ABSTRACT), ("CI", "Copyright \u00a9 2022 Elsevier Inc. All rights reserved."),
    ("FAU", "Gibbs, David"), ("AU", "Gibbs D"),
    ("AD", "Department of Neurological Surgery, The Ohio State Wexner Medical Center, 410 West "
           "10th Street, Columbus, OH 43210, USA; The Ohio State University College of Medicine, "
           "370 West 9th street, Columbus, OH 43210, USA."),
    ("FAU", "McGahan, Ben G"), ("AU", "McGahan BG"),
    ("AD", "Department of Neurological Surgery, The Ohio State Wexner Medical Center, 410 West "
           "10th Street, Columbus, OH 43210, USA."),
    ("FAU", "Ropper, Alexander E"), ("AU", "Ropper AE"),
    ("AD", "Department of Neurological Surgery, Baylor College of Medicine, 1 Baylor Plaza, "
           "Houston, TX 77030, USA."),
    ("FAU", "Xu, David S"), ("AU", "Xu DS"),
    ("AD", "Department of Neurological Surgery, The Ohio State Wexner Medical Center, 410 West "
           "10th Street, Columbus, OH 43210, USA; Department of Neurological Surgery, Baylor "
           "College of Medicine, 1 Baylor Plaza, Houston, TX 77030, USA. Electronic address: "
           "David.xu@osumc.edu."),
    ("LA", "eng"), ("PT", "Journal Article"), ("PT", "Review"), ("DEP", "20221029"),
    ("PL", "United States"), ("TA", "Neurol Clin"), ("JT", "Neurologic clinics"),
    ("JID", "8219232"), ("RN", "0 (Anti-Inflammatory Agents, Non-Steroidal)"), ("SB", "IM"),
    ("MH", "Humans"), ("MH", "*Low Back Pain/diagnosis/etiology/therapy"),
    ("MH", "Diagnosis, Differential"), ("MH", "Back Pain/diagnosis/etiology/therapy"),
    ("MH", "Anti-Inflammatory Agents, Non-Steroidal"), ("MH", "*Cognitive Behavioral Therapy"),
    ("OTO", "NOTNLM"), ("OT", "Back pain"), ("OT", "Diagnosis"), ("OT", "Management"),
    ("OT", "Outpatient"), ("COIS", "Disclosure The authors have nothing to disclose."),
    ("EDAT", "2022/11/19 06:00"), ("MHDA", "2022/11/23 06:00"), ("CRDT", "2022/11/18 21:08"),
    ("PHST", "2022/11/18 21:08 [entrez]"), ("PHST", "2022/11/19 06:00 [pubmed]"),
    ("PHST", "2022/11/23 06:00 [medline]"), ("AID", "10.1016/j.ncl.2022.07.002 [doi]"),
    ("AID", "S0733-8619(22)00058-5 [pii]"), ("PST", "ppublish"),
    ("SO", "Neurol Clin. 2023 Feb;41(1):61-76. doi: 10.1016/j.ncl.2022.07.002. Epub 2022 Oct 29."),
]


class Records(harness.ProgramTest):
    def setUp(self):
        super().setUp()
        if not os.path.exists(merge_binary()):
            self.skipTest("korvane-merge not built at %s" % merge_binary())

    def merge(self, work, *args):
        return subprocess.run([merge_binary()] + list(args), cwd=work, capture_output=True,
                              timeout=300)

    def tables(self, work, data):
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(data)
        shutil.copyfile(os.path.join(harness.SOURCE_DIR, "examples", "korvane.dbf"),
                        os.path.join(work, "korvane.dbf"))
        result = self.run_program(work, "1")
        self.assertEqual(result.returncode, 0, result.describe())
        return {name: harness.read_table(result.path(name + ".dbf"))
                for name in ("ti", "au", "mh", "qualif", "ad")}

    def test_xml_samples_give_the_descriptors_of_an_independent_reading(self):
        for name in XML_SAMPLES:
            path = os.path.join(SAMPLES, "pubmed-xml", name)
            if not os.path.exists(path):
                self.skipTest("no sample %s" % path)
            with self.subTest(sample=name):
                work = self.workdir()
                proc = self.merge(work, "data.txt", path)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                with open(os.path.join(work, "data.txt"), "rb") as f:
                    merged = f.read()
                expected = etree_headings(path)
                self.assertGreater(sum(len(h) for h in expected.values()), 0)
                self.assertEqual(medline_headings(merged), expected)
                self.assertIn(b"records written: %d\n" % len(expected), proc.stdout)
                # korvane reads the converted download to the end: a ti row per record.
                tables = self.tables(self.workdir(), merged)
                self.assertEqual(len(tables["ti"][1]), len(expected))
                self.assertEqual(len(tables["mh"][1]), sum(len(h) for h in expected.values()))

    def test_converted_record_gives_the_tables_of_its_medline_form(self):
        medline = b"\r\n".join(line.encode("utf-8")
                               for tag, value in FIELDS for line in wrapped(tag, value))
        work = self.workdir()
        proc = self.merge(work, "data.txt", os.path.join(DATA, "pubmed-36400559.xml"))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(os.path.join(work, "data.txt"), "rb") as f:
            converted = f.read()
        on_medline = self.tables(self.workdir(), b"\r\n" + medline + b"\r\n")
        on_converted = self.tables(self.workdir(), converted)
        self.assertEqual(len(on_medline["ti"][1]), 1)
        self.assertEqual(len(on_medline["ad"][1]), 4)
        for name in on_medline:
            self.assertEqual(on_converted[name], on_medline[name], name)
        # The fields korvane reads are written as PubMed writes them.
        for tag in ("PMID", "TI", "AB", "FAU", "AU", "AD", "MH", "DP", "SO", "JT", "TA", "PT",
                    "LA", "OT", "LID"):
            want = [l for t, v in FIELDS if t == tag for l in wrapped(t, v)]
            got = [l for l in converted.decode("utf-8").split("\r\n")
                   if l.startswith("%-4s-" % tag)]
            self.assertEqual(got, [l for l in want if not l.startswith(" ")], tag)


if __name__ == "__main__":
    harness.main()
