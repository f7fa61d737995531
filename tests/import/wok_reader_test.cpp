// The Web of Knowledge reader's rules, each on a few lines of a download: records
// between PT lines, the first line of a value, authors on continuation lines, headings
// cut at "." with one qualifier row each (no row without a heading), the identifier after
// the colon of UT.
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
       {},
       {}},
      {"authors on continuation lines, numbered within the record",
       {"PT J", "AU Doe, J", "   Roe, R", "   Poe, P", "TI T", "PT J", "AU Moe, M"},
       {{"n1", "", "T", "", "", ""}, {"n2", "", "", "", "", ""}},
       {{"n1", "Doe, J", "1"}, {"n1", "Roe, R", "2"}, {"n1", "Poe, P", "3"}, {"n2", "Moe, M", "1"}},
       {},
       {}},
      {"headings cut at '.', one qualifier row with all after the first '/', before its heading",
       {"PT J", "MH Lung/drug effects/metabolism. *Heart. Liver/pathology."},
       {{"n1", "", "", "", "", ""}},
       {},
       {{"n1", "Lung", "1"}, {"n1", "*Heart", "2"}, {"n1", "Liver", "3"}},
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

// The fields of the Web of Science form, by their exact tags: dp from PY and PD, tc from
// a whole TC that fits, cr from the CR line and its continuation lines.
TEST(WebOfKnowledgeReader, YearTimesCitedAndReferences) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string dp, tc, cr;
  };
  const std::string long_ref(150, 'r');
  const Case cases[] = {
      {"PD begins with the year", {"PT J", "PY 2019", "PD 2019 DEC 5"}, "2019 DEC 5", "", ""},
      {"PD without the year", {"PT J", "PD DEC", "PY 2019"}, "2019 DEC", "", ""},
      {"PY alone, PD blank at its end", {"PT J", "PY 1996", "PD 1996 "}, "1996", "", ""},
      {"PD alone", {"PT J", "PD JAN 2020"}, "JAN 2020", "", ""},
      {"date cut to the field", {"PT J", "PY 2019", "PD WINTER SPRING SUMMER AUTUMN"},
       "2019 WINTER SPRING S", "", ""},
      {"times cited", {"PT J", "TC 42", "Z9 50"}, "", "42", ""},
      {"times cited too wide", {"PT J", "TC 1234567"}, "", "", ""},
      {"times cited no number", {"PT J", "TC n/a"}, "", "", ""},
      {"references joined, cut to the field",
       {"PT J", "CR Roe J, 2001, J X, V1, P2", "   " + long_ref, "NR 2"}, "", "",
       ("Roe J, 2001, J X, V1, P2; " + long_ref).substr(0, 190)},
      {"a tag that contains another is not it", {"PT J", "PYX 2000", "XTC 5"}, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFixture f;
    f.disk.SetFile("data.txt", ProgramFixture::Lines(c.lines));
    import::DefineOutputTables(f.program);
    ASSERT_TRUE(import::ReadWebOfKnowledge(f.program).has_value());
    const Rows ti = f.Rows("ti", {"dp", "cr"});
    ASSERT_EQ(ti.size(), 1u);
    EXPECT_EQ(ti[0][0], c.dp);
    EXPECT_EQ(ti[0][1], c.cr);
    // tc as the table file holds it: the number right-aligned, blank when not set.
    f.db.DBSELECTAREA(1);
    f.db.DBUSEAREA("ti");
    EXPECT_EQ(f.db.Text(f.db.Field("tc")), std::string(6 - c.tc.size(), ' ') + c.tc);
    f.db.DBCLOSEALL();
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
