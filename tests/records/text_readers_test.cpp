// The tagged downloads: MEDLINE and Web of Knowledge records, their headings as korvane
// reads them, line ends of every kind, and the files a reader refuses.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "records_fixture.h"

namespace korvane::records {
namespace {

using Lines = std::vector<std::string>;

TEST(Detect, FormatFromTheFirstLineThatIsNotBlank) {
  const std::pair<std::string, Format> cases[] = {
      {"PMID- 1\n", Format::kMedline},
      {"\r\n\r\n  \nPMID- 1", Format::kMedline},
      {"\xEF\xBB\xBF" "FN Clarivate Analytics Web of Science\n", Format::kWebOfKnowledge},
      {"VR 1.0\n", Format::kWebOfKnowledge},
      {"PT J\n", Format::kWebOfKnowledge},
      {"PTX\n", Format::kUnknown},
      {"PT  - Journal Article\n", Format::kUnknown},
      {"<?xml version=\"1.0\"?>\n<PubmedArticleSet>", Format::kPubMedXml},
      {"<!DOCTYPE PubmedArticleSet PUBLIC \"x\">", Format::kPubMedXml},
      {"<PubmedArticleSet>", Format::kPubMedXml},
      {"<MedlineCitationSet>", Format::kPubMedXml},
      {"TY  - JOUR\n", Format::kUnknown},
      {"id,label\n", Format::kUnknown},
      {"\r\n \r\n", Format::kUnknown},
      {"", Format::kUnknown},
  };
  for (const auto& [head, format] : cases) EXPECT_EQ(DetectFormat(head), format) << head;
}

TEST(Medline, RecordsHeadingsAndContinuations) {
  TempFolder dir;
  // CR LF, LF and a lone CR; a wrapped heading; MHDA is no heading; no end of line last.
  const std::string text =
      "\r\nPMID- 11\r\nTI  - One\r\n      wrapped\r\nMH  - *Neoplasms/drug therapy/*genetics\r\n"
      "MH  - High-Intensity Focused Ultrasound Ablation/adverse\n      effects/*methods\n"
      "MH  - Humans\rMHDA- 2020/01/01\r\rPMID- 12\nSO  - J.\nMH  - Animals";
  const Kept kept = ReadAll(dir.Write("a.txt", text));
  EXPECT_EQ(kept.Summary(), (Lines{"11: *Neoplasms/drug therapy/*genetics; High-Intensity Focused "
                                   "Ultrasound Ablation/adverse effects/*methods; Humans",
                                   "12: Animals"}));
  EXPECT_TRUE(kept.records[0].headings[0].major);
  EXPECT_TRUE(kept.records[0].headings[1].major);
  EXPECT_FALSE(kept.records[0].headings[1].descriptor_major);
  EXPECT_FALSE(kept.records[0].headings[2].major);
  EXPECT_EQ(kept.records[0].id, "11");
  EXPECT_EQ(kept.records[1].line, 11);
  EXPECT_TRUE(kept.records[0].lines.empty()) << "lines only when asked";

  ReadOptions options;
  options.lines = true;
  const Kept with_lines = ReadAll(dir.Write("a.txt", text), options);
  EXPECT_EQ(with_lines.records[0].lines,
            (Lines{"PMID- 11", "TI  - One", "      wrapped", "MH  - *Neoplasms/drug therapy/*genetics",
                   "MH  - High-Intensity Focused Ultrasound Ablation/adverse",
                   "      effects/*methods", "MH  - Humans", "MHDA- 2020/01/01"}));
  EXPECT_EQ(with_lines.records[1].lines, (Lines{"PMID- 12", "SO  - J.", "MH  - Animals"}));
}

TEST(Medline, CrOnlyFileIsReadAsLines) {
  TempFolder dir;
  const Kept kept = ReadAll(dir.Write("cr.txt", "PMID- 1\rMH  - A\rPMID- 2\rMH  - B\r"));
  EXPECT_EQ(kept.Summary(), (Lines{"1: A", "2: B"}));
}

TEST(WebOfKnowledge, HeadingsCutAtDotsAndThePmidFromUtOrPm) {
  TempFolder dir;
  const std::string text =
      "\xEF\xBB\xBF" "FN Clarivate Analytics Web of Science\nVR 1.0\n"
      "PT J\nAU Roe, R\n   Doe, J\nMH Humans. *Neoplasms/drug therapy. Liver/*pathology.\n"
      "UT MEDLINE:5\nPM 999\nER\n\n"
      "PT J\nTI no UT\nPM 77\nER\n\nPT J\nUT WOS:0001\nPT J\nUT medline:8\nEF";
  ReadOptions options;
  options.lines = true;
  RecordFile file(dir.Write("w.txt", text));
  EXPECT_EQ(file.format(), Format::kWebOfKnowledge);
  Kept kept;
  file.Read(kept, options);
  EXPECT_EQ(kept.Summary(), (Lines{"5: Humans; *Neoplasms/drug therapy; Liver/*pathology", "77:",
                                   ":", "8:"}));
  EXPECT_EQ(kept.records[0].id, "MEDLINE:5");
  EXPECT_EQ(kept.records[2].id, "WOS:0001");
  EXPECT_EQ(file.header(), (Lines{"FN Clarivate Analytics Web of Science", "VR 1.0"}));
  EXPECT_EQ(kept.records[0].lines.back(), "ER");
  EXPECT_EQ(kept.records[2].lines, (Lines{"PT J", "UT WOS:0001"}));
}

TEST(TaggedFiles, RefusedWithFileAndLine) {
  TempFolder dir;
  struct Case {
    std::string name, bytes, place, message;
  };
  const Case cases[] = {
      {"mixed.txt", "PMID- 1\nTI  - x\n\nPT J\nUT MEDLINE:2\nER\n", "line 4",
       "a Web of Knowledge record among PubMed records"},
      {"mixed2.txt", "PT J\nUT MEDLINE:2\nER\n\nPMID- 1\n", "line 5",
       "a PubMed record among Web of Knowledge records"},
      {"nul.txt", "PMID- 1\nTI  - " + std::string(2000, 'a') + "\nAB  - x" + std::string(1, '\0') + "y\n",
       "line 3", "binary data"},
      {"binary.txt", std::string("\x7f" "ELF\x02\x01\0\0", 8), "byte 6", "a binary file"},
      {"utf16.txt", "\xFF\xFEP\0M\0", "byte 0", "UTF-16"},
      {"other.txt", "TY  - JOUR\n", "line 1", "neither a PubMed MEDLINE file"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.name, c.bytes);
    try {
      ReadAll(path);
      ADD_FAILURE() << c.name << " was read";
    } catch (const RecordError& e) {
      EXPECT_EQ(e.file(), path);
      EXPECT_EQ(e.place(), c.place) << c.name;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(TaggedFiles, HugeLineRefusedPastTheLimit) {
  TempFolder dir;
  ReadOptions options;
  options.max_line = 1 << 20;
  const std::string path = dir.Write("huge.txt", "PMID- 1\nAB  - " + std::string(3 << 20, 'x') + "\n");
  try {
    ReadAll(path, options);
    ADD_FAILURE() << "read";
  } catch (const RecordError& e) {
    EXPECT_EQ(e.place(), "line 2");
    EXPECT_NE(std::string(e.what()).find("longer than 1 MiB"), std::string::npos) << e.what();
  }
}

TEST(TaggedFiles, GzipInPiecesGivesTheSameRecords) {
  TempFolder dir;
  std::string text;
  for (int i = 1; i <= 20000; ++i) {
    text += "PMID- " + std::to_string(i) + "\r\nTI  - A title long enough to fill the pieces\r\n"
            "MH  - *Heading " + std::to_string(i % 97) + "/qualifier\r\n\r\n";
  }
  const Kept plain = ReadAll(dir.Write("p.txt", text));
  RecordFile gz(dir.Write("p.txt.gz", Gzip(text.substr(0, 1000)) + Gzip(text.substr(1000))));
  EXPECT_TRUE(gz.compressed());
  EXPECT_TRUE(gz.regular());
  Kept kept;
  gz.Read(kept);
  ASSERT_EQ(plain.records.size(), 20000u);
  EXPECT_EQ(kept.Summary(), plain.Summary());
}

TEST(Files, RefusedAtOnce) {
  TempFolder dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {fifo, "a named pipe"}, {"/dev/null", "a device"}, {dir.path(), "a folder"},
      {dir.path() + "/missing", "No such file"}};
  for (const auto& [path, message] : cases) {
    try {
      RecordFile file(path);
      ADD_FAILURE() << path;
    } catch (const RecordError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace korvane::records
