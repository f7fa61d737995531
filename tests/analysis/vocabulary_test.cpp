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
    // The same cells as matrix.mtx ends them (the size line, then one line per 1), and
    // its rows and columns.
    std::string mtx_tail;
    std::string rows;
    std::string cols;
  };
  const Case cases[] = {
      {"two records with headings, a third without",
       {{"n1", "A"}, {"n1", "B"}, {"n2", "B"}},
       {{"A", "v1"}, {"B", "v2"}},
       " 1,1,\"n1\"     \r\n 0,1,\"n2\"     \r\n",
       "\r\nVariable labels \r\nv1             \"A \"/\r\nv2             \"B \"/"
       "\r\nv3    'Record Number '/\r\n.",
       "\n2 2 3\n1 1\n1 2\n2 2\n", "n1\nn2\n", "A\nB\n"},
      {"a starred and an unstarred heading are one variable; a repeat gives one 1",
       {{"n1", "*Lung"}, {"n2", "Lung"}, {"n2", "Lung"}},
       {{"Lung", "v1"}},
       " 1,\"n1\"     \r\n 1,\"n2\"     \r\n",
       "\r\nVariable labels \r\nv1             \"Lung \"/\r\nv2    'Record Number '/\r\n.",
       "\n2 1 2\n1 1\n2 1\n", "n1\nn2\n", "Lung\n"},
      {"rows in the order of the record ids as text; an empty heading sorts first",
       {{"n2", "B"}, {"n10", ""}, {"n1", "A"}},
       {{"", "v1"}, {"A", "v2"}, {"B", "v3"}},
       " 0,1,0,\"n1\"     \r\n 1,0,0,\"n10\"    \r\n 0,0,1,\"n2\"     \r\n",
       "\r\nVariable labels \r\nv1             \" \"/\r\nv2             \"A \"/"
       "\r\nv3             \"B \"/\r\nv4    'Record Number '/\r\n.",
       "\n3 3 3\n1 2\n2 1\n3 3\n", "n1\nn10\nn2\n", "\nA\nB\n"},
      {"no headings: no matrix rows, the record-number label is v1",
       {},
       {},
       "",
       "\r\nVariable labels \r\nv1    'Record Number '/\r\n.",
       "\n0 0 0\n", "", ""},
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
    const std::string mtx = f.disk.Contents("matrix.mtx");
    EXPECT_TRUE(mtx.starts_with("%%MatrixMarket matrix coordinate pattern general\n% rows: "));
    EXPECT_TRUE(mtx.ends_with(c.mtx_tail)) << mtx.substr(400);
    // The header takes 512 bytes: comment lines, then the size line; the cells follow.
    const std::size_t size_at = mtx.size() - c.mtx_tail.size() + 1;
    EXPECT_EQ(mtx.find('\n', size_at) + 1, 512u);
    for (std::size_t at = 0; at < size_at; at = mtx.find('\n', at) + 1) EXPECT_EQ(mtx[at], '%');
    EXPECT_EQ(f.disk.Contents("matrix_rows.txt"), c.rows);
    EXPECT_EQ(f.disk.Contents("matrix_cols.txt"), c.cols);
  }
}

TEST(Vocabulary, LargeTablesAreNamedWithTheirSizes) {
  MemoryFileSystem disk;
  disk.SetFile("ti.dbf", std::string(60, 'x'));
  disk.SetFile("ti.dbt", std::string(61, 'x'));
  disk.SetFile("mh.dbf", std::string(200, 'x'));
  disk.SetFile("mh2.dbf", std::string(900, 'x'));  // a work table: not named
  const auto large = analysis::LargeTables(disk, 60);
  EXPECT_EQ(large, (std::vector<std::pair<std::string, std::uint64_t>>{{"ti.dbt", 61}, {"mh.dbf", 200}}));
  EXPECT_TRUE(analysis::LargeTables(disk, 200).empty());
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
