// The PubMed reader's rules, each on a few lines of a download: which line starts a
// record, which ones fill ti, the author block, the heading block with its qualifiers.
#include <gtest/gtest.h>

#include "import/import.h"
#include "support/program_fixture.h"

namespace korvane {
namespace {

using test::ProgramFixture;
using test::Rows;

struct Tables {
  Rows ti, au, mh, qualif;
};

Tables ReadDownload(const std::string& data) {
  ProgramFixture f;
  f.disk.SetFile("data.txt", data);
  import::DefineOutputTables(f.program);
  import::ReadPubMed(f.program);
  Tables t;
  t.ti = f.Rows("ti", {"nr", "pmid", "dp", "ti", "ad", "ta", "jt", "so"});
  t.au = f.Rows("au", {"nr", "au", "aunr"});
  t.mh = f.Rows("mh", {"nr", "mh", "mhnr"});
  t.qualif = f.Rows("qualif", {"nr", "qualif", "mhnr"});
  return t;
}

TEST(PubMedReader, RulesOfTheTags) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Tables expected;
  };
  const Case cases[] = {
      {"a record's ti row is written at its SO line, with what came before",
       {"PMID- 11", "DP  - 2020 Jan 5", "TI  - A title", "TA  - J Test", "JT  - Journal of Tests",
        "AD  - Dept A", "SO  - J Test. 2020;1:1."},
       {{{"n1", "11", "2020 Jan 5", "A title", "Dept A", "J Test", "Journal of Tests",
          "J Test. 2020;1:1."}},
        {},
        {},
        {}}},
      {"a record without SO has rows of its own but no ti row",
       {"PMID- 1", "AU  - Doe J", "MH  - Lung", "PMID- 2", "SO  - S2"},
       {{{"n2", "2", "", "", "", "", "", "S2"}},
        {{"n1", "Doe J", "1"}},
        {{"n1", "Lung", "1"}},
        {}}},
      {"wrapped title and affiliation are joined with one blank; the next record starts blank",
       {"PMID- 1", "TI  - First line", "      second line", "      third line", "AD  - Dept",
        "      of Tests", "SO  - S1", "PMID- 2", "SO  - S2"},
       {{{"n1", "1", "", "First line second line third line", "Dept of Tests", "", "", "S1"},
         {"n2", "2", "", "", "", "", "", "S2"}},
        {},
        {},
        {}}},
      {"authors: AU lines only (not FAU, not AUID), numbered through the record",
       {"PMID- 1", "FAU - Doe, John", "AU  - Doe J", "AUID- ORCID: 0000-0001", "AD  - Dept A",
        "FAU - Roe, Rita", "AU  - Roe R", "AD  - Dept B", "SO  - S1", "PMID- 2", "FAU - Poe, Paul",
        "AU  - Poe P"},
       {{{"n1", "1", "", "", "Dept B", "", "", "S1"}},
        {{"n1", "Doe J", "1"}, {"n1", "Roe R", "2"}, {"n2", "Poe P", "1"}},
        {},
        {}}},
      {"headings: split at '/', stars kept, each qualifier a row of its own",
       {"PMID- 3", "MH  - *Lung/drug effects/*metabolism", "MH  - Heart", "MH  - Liver/pathology"},
       {{},
        {},
        {{"n1", "*Lung", "1"}, {"n1", "Heart", "2"}, {"n1", "Liver", "3"}},
        {{"n1", "drug effects", "1"}, {"n1", "*metabolism", "1"}, {"n1", "pathology", "3"}}}},
      {"a wrapped heading is joined before it is split",
       {"PMID- 1", "MH  - Very Long Heading/first qualifier/", "      second qualifier"},
       {{},
        {},
        {{"n1", "Very Long Heading", "1"}},
        {{"n1", "first qualifier", "1"}, {"n1", " second qualifier", "1"}}}},
      {"without a PMID line every row carries n0",
       {"AU  - Doe J", "MH  - Lung", "SO  - S"},
       {{{"n0", "", "", "", "", "", "", "S"}}, {{"n0", "Doe J", "1"}}, {{"n0", "Lung", "1"}}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tables t = ReadDownload(ProgramFixture::Lines(c.lines));
    EXPECT_EQ(t.ti, c.expected.ti);
    EXPECT_EQ(t.au, c.expected.au);
    EXPECT_EQ(t.mh, c.expected.mh);
    EXPECT_EQ(t.qualif, c.expected.qualif);
  }
}

TEST(PubMedReader, LinesEndAtLineFeedsAloneAsWell) {
  const Tables t = ReadDownload("PMID- 7\nTI  - Title\nSO  - Source\n");
  EXPECT_EQ(t.ti, (Rows{{"n1", "7", "", "Title", "", "", "", "Source"}}));
}

TEST(PubMedReader, LongValuesAreCutToTheirFields) {
  const std::string long_line = "TI  - " + std::string(200, 'x');
  const Tables t = ReadDownload(
      ProgramFixture::Lines({"PMID- 1", long_line, "DP  - " + std::string(30, 'd'), "SO  - S"}));
  ASSERT_EQ(t.ti.size(), 1u);
  // The value field holds columns 7 to 120 of a line; dp holds 20 characters.
  EXPECT_EQ(t.ti[0][3], std::string(114, 'x'));
  EXPECT_EQ(t.ti[0][2], std::string(20, 'd'));
}

}  // namespace
}  // namespace korvane
