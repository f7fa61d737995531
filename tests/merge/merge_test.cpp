// Records of the downloads korvane-merge reads: their kind, their limits and their keys.
#include "merge/merge.h"

#include <gtest/gtest.h>

namespace korvane::merge {
namespace {

TEST(Merge, KindFromTheFirstLine) {
  EXPECT_EQ(KindOf("PMID- 123"), Kind::kPubMed);
  EXPECT_EQ(KindOf("\xEF\xBB\xBF" "FN Clarivate Analytics Web of Science"), Kind::kWebOfKnowledge);
  EXPECT_EQ(KindOf("VR 1.0"), Kind::kWebOfKnowledge);
  EXPECT_EQ(KindOf("PT J"), Kind::kWebOfKnowledge);
  EXPECT_EQ(KindOf("PTX"), Kind::kUnknown);
  EXPECT_EQ(KindOf("TI  - a title"), Kind::kUnknown);
  EXPECT_EQ(KindOf("id,label"), Kind::kUnknown);
}

using Records = std::vector<std::pair<std::string, std::vector<std::string>>>;

Records Split(Kind kind, const std::vector<std::string>& lines, std::vector<std::string>* header = nullptr) {
  Records out;
  RecordSplitter splitter(kind, [&](const std::string& key, const std::vector<std::string>& l) {
    out.emplace_back(key, l);
  });
  for (const std::string& line : lines) splitter.Line(line);
  splitter.End();
  if (header) *header = splitter.header();
  return out;
}

TEST(Merge, PubMedRecordsRunFromPmidToPmid) {
  const Records records =
      Split(Kind::kPubMed, {"", "PMID- 11", "TI  - One", "      wrapped", "", "PMID- 12 ",
                            "SO  - J.", "", ""});
  EXPECT_EQ(records, (Records{{"11", {"PMID- 11", "TI  - One", "      wrapped"}},
                              {"12", {"PMID- 12 ", "SO  - J."}}}));
}

TEST(Merge, WebOfKnowledgeRecordsRunFromPtToEr) {
  std::vector<std::string> header;
  const Records records = Split(
      Kind::kWebOfKnowledge,
      {"\xEF\xBB\xBF" "FN Clarivate Analytics Web of Science", "VR 1.0", "PT J", "AU Roe, R",
       "   Doe, J", "UT MEDLINE:5", "ER", "", "PT J", "TI no UT", "ER", "", "PT J", "UT WOS:0001",
       "PT J", "UT WOS:0002", "EF"},
      &header);
  EXPECT_EQ(header, (std::vector<std::string>{"FN Clarivate Analytics Web of Science", "VR 1.0"}));
  EXPECT_EQ(records, (Records{{"MEDLINE:5", {"PT J", "AU Roe, R", "   Doe, J", "UT MEDLINE:5", "ER"}},
                              {"", {"PT J", "TI no UT", "ER"}},
                              {"WOS:0001", {"PT J", "UT WOS:0001"}},
                              {"WOS:0002", {"PT J", "UT WOS:0002"}}}));
}

}  // namespace
}  // namespace korvane::merge
