// The Web of Knowledge reader's rules, each on a few lines of a download: records
// between PT lines, the first line of a value, authors on continuation lines, headings
// cut at "." with one qualifier row each, the identifier after the colon of UT.
#include <gtest/gtest.h>

#include "import/import.h"
#include "support/program_fixture.h"

namespace korvane {
namespace {

using test::ProgramFixture;
using test::Rows;

struct Tables {
  bool read = false;
  Rows ti, au, mh, qualif;
  std::string data2;
};

Tables ReadDownload(const std::string& data) {
  ProgramFixture f;
  f.disk.SetFile("data.txt", data);
  import::DefineOutputTables(f.program);
  Tables t;
  t.read = import::ReadWebOfKnowledge(f.program).has_value();
  t.ti = f.Rows("ti", {"nr", "pmid", "ti", "abs", "ad", "jt"});
  t.au = f.Rows("au", {"nr", "au", "aunr"});
  t.mh = f.Rows("mh", {"nr", "mh", "mhnr"});
  t.qualif = f.Rows("qualif", {"nr", "qualif", "mhnr"});
  t.data2 = f.disk.Contents("data2.txt");
  return t;
}

TEST(WebOfKnowledgeReader, RulesOfTheTags) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Rows ti, au, mh, qualif;
  };
  const Case cases[] = {
      {"header lines skipped; one ti row per record, from the first line of each value",
       {"FN Thomson Reuters", "VR 1.0", "PT J", "TI A title", "   that wraps", "AB An abstract",
        "C1 Dept A", "SO Journal", "UT MEDLINE:123", "ER", "PT J", "TI Second", "UT 456"},
       {{"n1", "123", "A title", "An abstract", "Dept A", "Journal"},
        {"n2", "456", "Second", "", "", ""}},
       {},
       {{"n1", "", "1"}, {"n2", "", "1"}},
       {}},
      {"authors on continuation lines, numbered within the record",
       {"PT J", "AU Doe, J", "   Roe, R", "   Poe, P", "TI T", "PT J", "AU Moe, M"},
       {{"n1", "", "T", "", "", ""}, {"n2", "", "", "", "", ""}},
       {{"n1", "Doe, J", "1"}, {"n1", "Roe, R", "2"}, {"n1", "Poe, P", "3"}, {"n2", "Moe, M", "1"}},
       {{"n1", "", "1"}, {"n2", "", "1"}},
       {}},
      {"headings cut at '.', one qualifier row with all after the first '/', before its heading",
       {"PT J", "MH Lung/drug effects/metabolism. *Heart. Liver/pathology."},
       {{"n1", "", "", "", "", ""}},
       {},
       {{"n1", "Lung", "1"}, {"n1", "*Heart", "2"}, {"n1", "Liver", "3"}, {"n1", "", "4"}},
       {{"n1", "drug effects/metabolism", "1"}, {"n1", "pathology", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tables t = ReadDownload(ProgramFixture::Lines(c.lines));
    EXPECT_TRUE(t.read);
    EXPECT_EQ(t.ti, c.ti);
    EXPECT_EQ(t.au, c.au);
    EXPECT_EQ(t.mh, c.mh);
    EXPECT_EQ(t.qualif, c.qualif);
  }
}

TEST(WebOfKnowledgeReader, NormalisesLineEndsAndByteOrderMark) {
  const Tables t = ReadDownload(
      "\xFF\xFE"
      "FN Header\nPT J\nTI Title\nUT MEDLINE:9\nER\n   ");
  EXPECT_TRUE(t.read);
  EXPECT_EQ(t.data2, "  FN Header\r\nPT J\r\nTI Title\r\nUT MEDLINE:9\r\nER\r\n");
  EXPECT_EQ(t.ti, (Rows{{"n1", "9", "Title", "", "", ""}}));
}

TEST(WebOfKnowledgeReader, AFileWithoutRecordSeparatorEndsTheRun) {
  const Tables t = ReadDownload(ProgramFixture::Lines({"PMID- 1", "TI  - A PubMed file"}));
  EXPECT_FALSE(t.read);
  EXPECT_TRUE(t.ti.empty());
}

}  // namespace
}  // namespace korvane
