// Creating tables from structure rows and structure tables, packing and copying.
#include <gtest/gtest.h>

#include <string>

#include "table_fixture.h"

namespace korvane::table {
namespace {

struct FieldRow {
  std::string name;
  std::string type;
  int len = -1;  // -1: never assigned
  int dec = -1;
};

class CreateTest : public TableTest {
 protected:
  // The definition procedure: the structure table `temp` filled with rows, then the
  // table created from it.
  bool Define(std::string_view name, const std::vector<FieldRow>& rows) {
    EXPECT_TRUE(store.DBCREATE_STRUCT("temp"));
    for (const FieldRow& r : rows) {
      store.DBAPPEND();
      store.Put("FIELD_NAME", Value::Text(r.name));
      store.Put("FIELD_TYPE", Value::Text(r.type));
      if (r.len >= 0) store.Put("FIELD_LEN", Value::Integer(r.len));
      if (r.dec >= 0) store.Put("FIELD_DEC", Value::Integer(r.dec));
    }
    return store.DBCREATE_FROM(name, "temp");
  }

  void AddRecords(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
      store.DBAPPEND();
      store.Put(0, Value::Text(t));
    }
  }

  std::vector<std::string> Column(int pos) {
    std::vector<std::string> out;
    for (store.DBGOTOP(); !store.Eof(); store.DBSKIP(1))
      out.push_back(std::string(store.Text(pos)));
    return out;
  }
};

TEST_F(CreateTest, StructureTableTakesRowsAtOnce) {
  store.DBSELECTAREA(1);
  ASSERT_TRUE(store.DBCREATE_STRUCT("temp"));
  EXPECT_EQ(store.ALIAS(), "TEMP");
  EXPECT_TRUE(store.Eof());
  EXPECT_EQ(store.RECNO(), 1);
  ASSERT_TRUE(store.DBAPPEND());
  EXPECT_EQ(store.RECNO(), 1);
  EXPECT_EQ(store.RECCOUNT(), 1);
  // Creating it again replaces the file, also when it is open in the area.
  ASSERT_TRUE(store.DBCREATE_STRUCT("temp"));
  EXPECT_EQ(store.RECCOUNT(), 0);
}

TEST_F(CreateTest, TableFromStructureRows) {
  ASSERT_TRUE(Define("data", {{"line", "c", 5, 16},
                              {"field", "c", 3},
                              {"tc", "n", 6},
                              {"abs", "m"},
                              {"x", "N", 7, 2},
                              {"  mixed Case", "C", 10}}));
  EXPECT_EQ(store.ALIAS(), "DATA");
  EXPECT_TRUE(store.Eof());
  EXPECT_EQ(store.RECCOUNT(), 0);
  const std::vector<FieldDef>& f = store.Fields();
  ASSERT_EQ(f.size(), 6u);
  struct Expect {
    std::string_view name;
    char type;
    int width, decimals;
  };
  constexpr Expect kExpect[] = {{"LINE", 'C', 4101, 0}, {"FIELD", 'C', 3, 0},
                                {"TC", 'N', 6, 0},      {"ABS", 'M', 10, 0},
                                {"X", 'N', 7, 2},       {"MIXED CA", 'C', 10, 0}};
  for (std::size_t i = 0; i < f.size(); ++i) {
    SCOPED_TRACE(kExpect[i].name);
    EXPECT_EQ(f[i].name, kExpect[i].name);
    EXPECT_EQ(f[i].type, kExpect[i].type);
    EXPECT_EQ(f[i].width, kExpect[i].width);
    EXPECT_EQ(f[i].decimals, kExpect[i].decimals);
  }
  // The structure table is closed and keeps its rows.
  EXPECT_EQ(U32At(File("temp.dbf"), 4), 6u);
  store.DBSELECTAREA(2);
  ASSERT_TRUE(store.DBUSEAREA("temp"));
  EXPECT_EQ(store.RECCOUNT(), 6);
}

TEST_F(CreateTest, StructureTableRowsMarkedDeletedCountUnlessFiltered) {
  ASSERT_TRUE(store.DBCREATE_STRUCT("temp"));
  for (const char* name : {"a", "b"}) {
    store.DBAPPEND();
    store.Put("FIELD_NAME", Value::Text(name));
    store.Put("FIELD_TYPE", Value::Text("c"));
    store.Put("FIELD_LEN", Value::Integer(2));
  }
  store.DBDELETE();
  ASSERT_TRUE(store.DBCREATE_FROM("two", "temp"));
  EXPECT_EQ(store.Fields().size(), 2u);
  run.settings.deleted = true;
  ASSERT_TRUE(store.DBCREATE_FROM("one", "temp"));
  EXPECT_EQ(store.Fields().size(), 1u);
}

TEST_F(CreateTest, RowsThatCannotBeCreatedFailSilently) {
  struct Case {
    std::string_view what;
    std::vector<FieldRow> rows;
  };
  const Case kCases[] = {
      {"empty name", {{"a", "c", 3}, {"   ", "c", 3}}},
      {"width 65536", {{"line", "c", 0, 256}}},
      {"width 65,536 and more, the matrix line of 32,763 headings", {{"line", "c", 0, 999}}},
      {"record over 65,535 bytes", {{"a", "c", 255, 255}, {"b", "c", 1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    handler().records.clear();
    disk.Remove("matrix.dbf");
    EXPECT_FALSE(Define("matrix", c.rows));
    EXPECT_TRUE(handler().records.empty());
    EXPECT_FALSE(store.Used());
    EXPECT_FALSE(disk.Exists("matrix.dbf"));
  }
  // The widest record that fits.
  EXPECT_TRUE(Define("matrix", {{"line", "c", 254, 255}}));
  EXPECT_EQ(store.Fields()[0].width, 65534);
  EXPECT_EQ(U16At(File("matrix.dbf"), 10), 65535u);
}

TEST_F(CreateTest, MalformedRowsRaiseArgumentError) {
  struct Case {
    std::string_view what;
    std::vector<StructureRow> rows;
  };
  const Case kCases[] = {
      {"three items", {{Value::Text("a"), Value::Text("c"), Value::Integer(1)}}},
      {"name not text",
       {{Value::Integer(1), Value::Text("c"), Value::Integer(1), Value::Integer(0)}}},
      {"width not number",
       {{Value::Text("a"), Value::Text("c"), Value::Text("1"), Value::Integer(0)}}},
      {"unknown type", {Row("a", "x", 3)}},
      {"empty type", {Row("a", "", 3)}},
      {"numeric width over 255", {Row("a", "n", 256)}},
      {"no rows", {}},
  };
  handler().fallback = Answer::kQuit;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(store.DBCREATE("bad", c.rows, false), RunEnd);
    ExpectError(handler().last(), {.subsystem = "DBCMD",
                                   .gencode = gen::kArgument,
                                   .subcode = 1014,
                                   .operation = "DBCREATE"});
    EXPECT_FALSE(disk.Exists("bad.dbf"));
  }
}

TEST_F(CreateTest, KeepOpenAbsentCreatesAndCloses) {
  ASSERT_TRUE(store.DBCREATE("first", {Row("a", "c", 1)}, false));
  ASSERT_TRUE(store.DBCREATE("other", {Row("b", "l", 9), Row("m", "m", 4), Row("d", "d", 0)}));
  EXPECT_EQ(store.ALIAS(), "FIRST");
  const std::string f = File("other.dbf");
  EXPECT_EQ(f.size(), 32u + 3 * 32 + 3);
  EXPECT_EQ(U16At(f, 10), 1u + 1 + 10 + 8);
  EXPECT_TRUE(disk.Exists("other.dbt"));
  ASSERT_TRUE(store.DBCREATE("named", {Row("a", "c", 1)}, false, "nm"));
  EXPECT_EQ(store.ALIAS(), "NM");
}

TEST_F(CreateTest, CreationErrors) {
  // A missing structure table: the open error, the area left empty.
  EXPECT_FALSE(store.DBCREATE_FROM("ti", "nosuch"));
  ExpectError(handler().last(), {.gencode = gen::kOpen, .filename = "nosuch.dbf"});
  EXPECT_FALSE(store.Used());

  // A data file held by another program: create error with code 32.
  {
    disk.SetFile("held.dbf", "x");
    auto held = disk.Open("held.dbf", OpenMode::kReadShared);
    ASSERT_TRUE(held.ok());
    EXPECT_FALSE(store.DBCREATE("held", {Row("a", "c", 1)}, false));
    ExpectError(handler().last(), {.subsystem = "DBFNTX",
                                   .gencode = gen::kCreate,
                                   .subcode = 1004,
                                   .filename = "held.dbf",
                                   .oscode = 32,
                                   .can_retry = true,
                                   .can_default = true});
    EXPECT_EQ(File("held.dbf"), "x");
  }
  // A memo file held: create error 1005 with retry only; the data file is not left behind.
  {
    disk.SetFile("memo.dbt", "y");
    auto held = disk.Open("memo.dbt", OpenMode::kReadShared);
    ASSERT_TRUE(held.ok());
    handler().fallback = Answer::kQuit;
    EXPECT_THROW(store.DBCREATE("memo", {Row("t", "m", 10)}, false), RunEnd);
    ExpectError(handler().last(), {.subcode = 1005, .can_retry = true, .can_default = false});
    EXPECT_FALSE(disk.Exists("memo.dbf"));
  }
}

TEST_F(CreateTest, PackRemovesDeletedRecords) {
  ASSERT_TRUE(store.DBCREATE("t", {Row("c", "c", 2)}, false));
  AddRecords({"a", "b", "c", "d", "e"});
  for (std::int64_t k : {2, 3, 5}) {
    store.DBGOTO(k);
    store.DBDELETE();
  }
  run.clock.Set({2030, 6, 7});
  ASSERT_TRUE(store.DBPACK());
  EXPECT_EQ(store.RECNO(), 1);
  EXPECT_EQ(store.RECCOUNT(), 2);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a ", "d "}));
  const std::string f = File("t.dbf");
  EXPECT_EQ(U32At(f, 4), 2u);
  EXPECT_EQ(f.size(), U16At(f, 8) + 2u * 3 + 1);
  EXPECT_EQ(f.substr(1, 3), std::string("\x82\x06\x07", 3));

  // Nothing deleted: nothing written.
  run.clock.Set({2031, 1, 1});
  store.DBCLOSEAREA();
  ASSERT_TRUE(store.DBUSEAREA("t"));
  ASSERT_TRUE(store.DBPACK());
  store.DBCLOSEAREA();
  EXPECT_EQ(File("t.dbf"), f);
}

TEST_F(CreateTest, EmptiedStructureTableIsReadyForNewRows) {
  ASSERT_TRUE(Define("ti", {{"nr", "c", 8}, {"pmid", "c", 10}}));
  store.DBCLOSEAREA();
  ASSERT_TRUE(store.DBUSEAREA("temp"));
  store.DBEVAL([&] { store.DBDELETE(); });
  ASSERT_TRUE(store.DBPACK());
  EXPECT_TRUE(store.Eof());
  EXPECT_EQ(store.RECCOUNT(), 0);
  EXPECT_EQ(File("temp.dbf").size(), 163u);
  ASSERT_TRUE(store.DBAPPEND());
  EXPECT_EQ(store.RECNO(), 1);
}

TEST_F(CreateTest, PackRewritesTheMemoFileAndTheIndex) {
  ASSERT_TRUE(store.DBCREATE("t", {Row("c", "c", 2), Row("m", "m", 10)}, false));
  const std::string texts[] = {"first", "", "third text", "fourth"};
  const char* keys[] = {"d", "c", "b", "a"};
  for (int i = 0; i < 4; ++i) {
    store.DBAPPEND();
    store.Put("c", Value::Text(keys[i]));
    store.Put("m", Value::Text(texts[i]));
  }
  store.DBCREATEINDEX("t", "c", [this] { return store.Get("c"); });
  store.DBGOTO(1);
  store.DBDELETE();
  ASSERT_TRUE(store.DBPACK());
  EXPECT_EQ(Column(1).size(), 3u);
  std::vector<std::string> memos;
  for (store.DBGOTOP(); !store.Eof(); store.DBSKIP(1)) memos.push_back(store.Get("m").text());
  EXPECT_EQ(memos, (std::vector<std::string>{"fourth", "third text", ""}));  // key order a, b, c
  const std::string dbt = File("t.dbt");
  EXPECT_EQ(dbt.find("first"), std::string::npos);
  EXPECT_EQ(U32At(dbt, 0), 3u);
  EXPECT_TRUE(store.DBSEEK(Value::Text("b")));
  EXPECT_EQ(store.RECNO(), 2);
}

TEST_F(CreateTest, CopyKeepsRecordsAndDeletionFlags) {
  ASSERT_TRUE(
      store.DBCREATE("mh", {Row("nr", "c", 8), Row("n", "n", 5, 1), Row("m", "m", 10)}, false));
  const char* ids[] = {"n1", "n2", "n3"};
  for (int i = 0; i < 3; ++i) {
    store.DBAPPEND();
    store.Put("nr", Value::Text(ids[i]));
    store.Put("n", Value::Real(i + 0.5, 10, 1));
    if (i != 1) store.Put("m", Value::Text(std::string("memo ") + ids[i]));
  }
  store.DBGOTO(2);
  store.DBDELETE();
  store.DBSELECTAREA(2);
  store.DBSELECTAREA(1);
  ASSERT_TRUE(store.DBCOPY("mh2"));
  EXPECT_EQ(store.ALIAS(), "MH");
  EXPECT_TRUE(store.Eof());
  EXPECT_EQ(store.current_area(), 1);

  const std::string source = File("mh.dbf");
  const std::string copy = File("mh2.dbf");
  EXPECT_EQ(U32At(copy, 4), 3u);
  EXPECT_EQ(copy.size(), U16At(copy, 8) + 3u * U16At(copy, 10) + 1);
  EXPECT_EQ(RecordImage(copy, 2), RecordImage(source, 2));
  EXPECT_EQ(RecordImage(copy, 2)[0], '*');
  EXPECT_EQ(File("mh2.dbt"), File("mh.dbt"));

  // With the deleted filter on and an index, the copy follows the visible order.
  run.settings.deleted = true;
  store.DBCREATEINDEX("nr", "nr", [this] { return store.Get("n"); });
  store.DBCREATEINDEX("desc", "x",
                      [this] { return Value::Real(-store.Get("n").AsDouble(), 10, 1); });
  ASSERT_TRUE(store.DBCOPY("rev"));
  store.DBSELECTAREA(3);
  ASSERT_TRUE(store.DBUSEAREA("rev"));
  EXPECT_EQ(store.RECCOUNT(), 2);
  EXPECT_EQ(store.Get("nr").text(), "n3      ");
  EXPECT_EQ(store.Get("m").text(), "memo n3");
  store.DBSKIP(1);
  EXPECT_EQ(store.Get("m").text(), "memo n1");
  EXPECT_DOUBLE_EQ(store.Get("n").AsDouble(), 0.5);
}

// A base map written by another program may hold blank or differently laid out numbers;
// the copy stores every number as this store writes it, so that spreadsheet readers see
// 0 and not an empty cell. Digits that would not fit the field's layout stay as they were.
TEST_F(CreateTest, CopyStoresNumbersAsThisStoreWritesThem) {
  ASSERT_TRUE(store.DBCREATE("base", {Row("id", "n", 5), Row("x", "n", 6, 2)}, false));
  store.DBAPPEND();
  store.DBAPPEND();
  store.DBAPPEND();
  store.DBCLOSEAREA();
  std::string image = File("base.dbf");
  const std::size_t first = U16At(image, 8);
  const std::size_t length = U16At(image, 10);
  image.replace(first + 1, 11, "     " "      ");           // record 1: both blank
  image.replace(first + length + 1, 11, "7    " "1.5   ");  // record 2: left-aligned
  image.replace(first + 2 * length + 1, 11, "    3" "999999");  // record 3: no room for .00
  disk.SetFile("base.dbf", image);

  ASSERT_TRUE(store.DBUSEAREA("base"));
  ASSERT_TRUE(store.DBCOPY("cp"));
  const std::string copy = File("cp.dbf");
  EXPECT_EQ(RecordImage(copy, 1).substr(1), "    0" "  0.00");
  EXPECT_EQ(RecordImage(copy, 2).substr(1), "    7" "  1.50");
  EXPECT_EQ(RecordImage(copy, 3).substr(1), "    3" "999999");
  EXPECT_TRUE(handler().records.empty());
}

}  // namespace
}  // namespace korvane::table
