// Files for other programs: .csv fields, the tables as .csv files, and the syntax that
// reads the matrix.
#include <gtest/gtest.h>

#include "export/export.h"
#include "support/program_fixture.h"
#include "value/utf8.h"

namespace korvane {
namespace {

TEST(Csv, FieldsAreQuotedUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string field;
  };
  const Case cases[] = {
      {"plain", "Lung", "\"Lung\""},
      {"empty", "", "\"\""},
      {"quotes doubled, commas and line breaks inside", "a \"b\", c\r\nd",
       "\"a \"\"b\"\", c\r\nd\""},
      {"valid UTF-8 kept", "Blotti\xC3\xA8re", "\"Blotti\xC3\xA8re\""},
      // Stray bytes, as every output shows them: U+FFFD.
      {"a stray byte", "Blotti\xE8re", "\"Blotti\xEF\xBF\xBDre\""},
      {"mixed: valid sequence, then a stray byte", "\xC3\xA9\xE9", "\"\xC3\xA9\xEF\xBF\xBD\""},
      {"a sequence cut at the end", "ab\xE2\x82", "\"ab\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    exports::AppendCsvText(line, c.bytes);
    EXPECT_EQ(line, c.field);
  }
}

TEST(Csv, ScanTellsAsciiUtf8AndOther) {
  EXPECT_FALSE(ScanUtf8("plain text").non_ascii);
  EXPECT_FALSE(ScanUtf8("Blotti\xC3\xA8re").invalid);
  EXPECT_TRUE(ScanUtf8("Blotti\xC3\xA8re").non_ascii);
  EXPECT_TRUE(ScanUtf8("Blotti\xE8re").invalid);
  EXPECT_TRUE(ScanUtf8("cut \xC3").invalid);
  EXPECT_FALSE(ScanUtf8("cut \xC3", /*cut_end=*/true).invalid);
  EXPECT_TRUE(ScanUtf8("\xC3 not at the end", /*cut_end=*/true).invalid);
  // Long ASCII runs go by words: a byte above 127 is seen wherever it stands in them.
  EXPECT_FALSE(ScanUtf8(std::string(140, 'a')).non_ascii);
  for (std::size_t at = 0; at < 140; ++at) {
    SCOPED_TRACE(at);
    std::string text(140, 'a');
    text[at] = '\xE8';
    const Utf8Scan scan = ScanUtf8(text);
    EXPECT_TRUE(scan.non_ascii);
    EXPECT_TRUE(scan.invalid);
    std::string line;
    exports::AppendCsvText(line, text);
    EXPECT_EQ(line, "\"" + text.substr(0, at) + "\xEF\xBF\xBD" + text.substr(at + 1) + "\"");
  }
}

// The tables of a run as .csv files: header, rows in record order, memo texts whole,
// numbering fields and numbers unquoted, blank numbers empty, deleted rows left out.
TEST(Csv, TablesBecomeCsvFiles) {
  test::ProgramFixture s;
  table::TableStore& db = s.db;
  auto c = [](const char* name, const char* type, int width) {
    return table::StructureRow{Value::Text(name), Value::Text(type), Value::Integer(width),
                               Value::Integer(0)};
  };
  db.DBSELECTAREA(1);
  ASSERT_TRUE(db.DBCREATE("ti", {c("nr", "C", 8), c("abs", "M", 10), c("tc", "N", 6)}, false));
  db.DBAPPEND();
  db.PutText(0, "n1");
  const std::string long_abstract(5000, 'x');
  db.Put(1, Value::Text(long_abstract + " \"end\""));
  db.Put(2, Value::Integer(12));
  db.DBAPPEND();
  db.PutText(0, "n2");
  db.DBAPPEND();
  db.PutText(0, "gone");
  db.DBDELETE();
  db.DBCLOSEAREA();
  ASSERT_TRUE(db.DBCREATE("au", {c("nr", "C", 8), c("au", "C", 80), c("aunr", "C", 4)}, false));
  db.DBAPPEND();
  db.PutText(0, "n1");
  db.PutText(1, "  Blotti\xC3\xA8re, A  ");
  db.PutText(2, "1");
  db.DBAPPEND();
  db.PutText(0, "n1");
  db.PutText(2, "x");
  db.DBCLOSEAREA();

  exports::WriteCsvTables(s.program);
  EXPECT_EQ(s.disk.Contents("ti.csv"), "\xEF\xBB\xBFnr,abs,tc\r\n\"n1\",\"" + long_abstract +
                                           " \"\"end\"\"\",12\r\n\"n2\",\"\",\r\n");
  EXPECT_EQ(s.disk.Contents("au.csv"),
            "\xEF\xBB\xBFnr,au,aunr\r\n\"n1\",\"  Blotti\xC3\xA8re, A\",1\r\n\"n1\",\"\",\"x\"\r\n");
  EXPECT_FALSE(s.disk.Exists("mh.csv")) << "no table, no file";
  EXPECT_FALSE(db.Used());
}

TEST(MatrixSyntax, ReadsEveryColumnAndTheRecordId) {
  const std::string header =
      "* Reads matrix.txt (one case per record, one variable per MeSH heading) and\r\n"
      "* applies the labels of labels.sps. Run it in the folder that holds them.\r\n";
  const std::string insert = "INSERT FILE=\"labels.sps\" SYNTAX=INTERACTIVE.\r\n";
  auto tail = [&](const std::string& id) {
    return insert + "RENAME VARIABLES (" + id + " = nr).\r\nEXECUTE.\r\n";
  };
  EXPECT_EQ(exports::MatrixSyntax(0),
            header + "DATA LIST LIST FILE=\"matrix.txt\" / v1 (A8).\r\n" + tail("v1"));
  EXPECT_EQ(exports::MatrixSyntax(1),
            header + "DATA LIST LIST FILE=\"matrix.txt\" / v1 (F1.0) v2 (A8).\r\n" + tail("v2"));
  EXPECT_EQ(exports::MatrixSyntax(32762),
            header + "DATA LIST LIST FILE=\"matrix.txt\" / v1 TO v32762 (F1.0) v32763 (A8).\r\n" +
                tail("v32763"));
}

}  // namespace
}  // namespace korvane
