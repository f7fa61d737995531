// Merging through the record readers: kinds, keys, the Web of Knowledge frame, and PubMed
// XML among MEDLINE files written as MEDLINE.
#include "merge/merge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace korvane::merge {
namespace {

using Lines = std::vector<std::string>;

struct Kept : LineSink {
  Lines lines;
  void Line(std::string_view line) override { lines.emplace_back(line); }
};

class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/korvane-merge-XXXXXX";
    dir_ = mkdtemp(name);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

TEST_F(MergeTest, KindsOfFormats) {
  EXPECT_EQ(KindOf(records::Format::kMedline), Kind::kPubMed);
  EXPECT_EQ(KindOf(records::Format::kPubMedXml), Kind::kPubMed);
  EXPECT_EQ(KindOf(records::Format::kWebOfKnowledge), Kind::kWebOfKnowledge);
  EXPECT_EQ(KindOf(records::Format::kUnknown), Kind::kUnknown);
}

TEST_F(MergeTest, PubMedXmlAmongMedlineFilesEachRecordOnce) {
  const std::string a = Write("a.txt", "\nPMID- 1\nTI  - One\nMH  - *Liver\n\nPMID- 2\nSO  - J.\n");
  const std::string b = Write(
      "b.xml",
      "<PubmedArticleSet><PubmedArticle><MedlineCitation Status=\"MEDLINE\" Owner=\"NLM\">"
      "<PMID>2</PMID></MedlineCitation></PubmedArticle><PubmedArticle><MedlineCitation "
      "Status=\"MEDLINE\" Owner=\"NLM\"><PMID>3</PMID><Article><ArticleTitle>Three.</ArticleTitle>"
      "</Article><MeshHeadingList><MeshHeading><DescriptorName MajorTopicYN=\"N\">Liver"
      "</DescriptorName><QualifierName MajorTopicYN=\"Y\">surgery</QualifierName></MeshHeading>"
      "</MeshHeadingList></MedlineCitation></PubmedArticle></PubmedArticleSet>");
  Kept out;
  const Counts counts = Merge({a, b}, out);
  EXPECT_EQ(counts.read, 4);
  EXPECT_EQ(counts.dropped, 1);
  EXPECT_EQ(counts.written, 3);
  EXPECT_EQ(out.lines, (Lines{"", "PMID- 1", "TI  - One", "MH  - *Liver", "", "PMID- 2", "SO  - J.", "",
                              "PMID- 3", "OWN - NLM", "STAT- MEDLINE", "TI  - Three.",
                              "MH  - Liver/*surgery"}));
}

TEST_F(MergeTest, WebOfKnowledgeFrameAndKeys) {
  const std::string a = Write("a.txt", "\xEF\xBB\xBF" "FN Clarivate\nVR 1.0\nPT J\nUT MEDLINE:5\nER\n\nEF");
  const std::string b = Write("b.txt", "FN Other\nVR 1.0\nPT J\nUT MEDLINE:5\nER\nPT J\nUT WOS:1\nER\nEF\n");
  Kept out;
  const Counts counts = Merge({a, b}, out);
  EXPECT_EQ(counts.dropped, 1);
  EXPECT_EQ(out.lines, (Lines{"FN Clarivate", "VR 1.0", "PT J", "UT MEDLINE:5", "ER", "", "PT J",
                              "UT WOS:1", "ER", "", "EF"}));
}

TEST_F(MergeTest, RefusalsNameTheFile) {
  const std::string pubmed = Write("p.txt", "PMID- 1\n");
  const std::string wok = Write("w.txt", "PT J\nER\n");
  const std::string blank = Write("blank.txt", "\r\n  \r\n");
  const std::string mixed = Write("mixed.txt", "PMID- 1\n\nPT J\nER\n");
  const std::pair<Lines, std::string> cases[] = {
      {{pubmed, wok}, wok + ": is a Web of Knowledge export, the files before it PubMed files"},
      {{blank}, blank + ": holds no records"},
      {{pubmed, mixed}, mixed + ": line 3: a Web of Knowledge record among PubMed records"},
  };
  for (const auto& [inputs, message] : cases) {
    Kept out;
    try {
      Merge(inputs, out);
      ADD_FAILURE() << message;
    } catch (const Failure& f) {
      EXPECT_EQ(f.message.substr(0, message.size()), message);
    }
  }
}

}  // namespace
}  // namespace korvane::merge
