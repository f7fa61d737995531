// The vocabulary, matrix and labels from small mh tables: one variable per distinct
// heading without its star, one matrix row per record in the order of the record ids as
// text, and the files matrix.txt and labels.sps byte for byte.
#include <gtest/gtest.h>

#include <utility>

#include "analysis/analysis.h"
#include "support/program_fixture.h"

namespace korvane {
namespace {

using test::ProgramFixture;
using test::Rows;

// mh.dbf with the given (nr, heading) rows.
void MakeMh(ProgramFixture& f, const std::vector<std::pair<std::string, std::string>>& rows) {
  auto c = [](std::string_view name, int width) {
    return procedure::FieldRow{name, "c", Value::Integer(width), std::nullopt};
  };
  procedure::DefineTable(f.program, 2, "mh", {c("nr", 8), c("mh", 80), c("mhnr", 4)}, true, 1);
  for (const auto& [nr, heading] : rows) {
    f.db.DBAPPEND();
    f.db.Put("NR", Value::Text(nr));
    f.db.Put("MH", Value::Text(heading));
  }
  f.db.DBCLOSEALL();
}

TEST(Vocabulary, MatrixAndLabelsFromHeadings) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> mh;
    Rows words;
    std::string matrix_txt;
    std::string labels_sps;
  };
  const Case cases[] = {
      {"two records with headings, a third without",
       {{"n1", "A"}, {"n1", "B"}, {"n2", "B"}},
       {{"A", "v1"}, {"B", "v2"}},
       " 1,1,\"n1\"     \r\n 0,1,\"n2\"     \r\n",
       "\r\nVariable labels \r\nv1             \"A \"/\r\nv2             \"B \"/"
       "\r\nv3    'Record Number '/\r\n."},
      {"a starred and an unstarred heading are one variable; a repeat gives one 1",
       {{"n1", "*Lung"}, {"n2", "Lung"}, {"n2", "Lung"}},
       {{"Lung", "v1"}},
       " 1,\"n1\"     \r\n 1,\"n2\"     \r\n",
       "\r\nVariable labels \r\nv1             \"Lung \"/\r\nv2    'Record Number '/\r\n."},
      {"rows in the order of the record ids as text; an empty heading sorts first",
       {{"n2", "B"}, {"n10", ""}, {"n1", "A"}},
       {{"", "v1"}, {"A", "v2"}, {"B", "v3"}},
       " 0,1,0,\"n1\"     \r\n 1,0,0,\"n10\"    \r\n 0,0,1,\"n2\"     \r\n",
       "\r\nVariable labels \r\nv1             \" \"/\r\nv2             \"A \"/"
       "\r\nv3             \"B \"/\r\nv4    'Record Number '/\r\n."},
      {"no headings: no matrix rows, the record-number label is v1",
       {},
       {},
       "",
       "\r\nVariable labels \r\nv1    'Record Number '/\r\n."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFixture f;
    MakeMh(f, c.mh);
    analysis::BuildVocabularyAndMatrix(f.program);
    EXPECT_EQ(f.Rows("words", {"word", "var"}), c.words);
    EXPECT_EQ(f.disk.Contents("matrix.txt"), c.matrix_txt);
    EXPECT_EQ(f.disk.Contents("labels.sps"), c.labels_sps);
    EXPECT_FALSE(f.disk.Exists("temp.txt"));
  }
}

TEST(Vocabulary, MatrixTableHoldsTheFinalRows) {
  ProgramFixture f;
  MakeMh(f, {{"n1", "*A"}, {"n2", "B"}});
  analysis::BuildVocabularyAndMatrix(f.program);
  EXPECT_EQ(f.Rows("mh2", {"nr", "mh"}), (Rows{{"n1", "A"}, {"n2", "B"}}));
  EXPECT_EQ(f.Rows("matrix", {"line"}), (Rows{{" 1,0,\"n1\""}, {" 0,1,\"n2\""}}));
}

}  // namespace
}  // namespace korvane
