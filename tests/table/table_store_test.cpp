// Work areas, the cursor, fields, DBEVAL, locating and the errors of the table store.
#include "table/table_store.h"

#include <gtest/gtest.h>

#include <string>

#include "table_fixture.h"

namespace korvane::table {
namespace {

class StoreTest : public TableTest {
 protected:
  // A table `name` with a character field c (width 3) and a numeric field n (width 4)
  // holding the given texts in c and 1, 2, 3 ... in n; left open in the current area.
  void MakeTable(std::string_view name, std::vector<std::string> texts) {
    ASSERT_TRUE(store.DBCREATE(name, {Row("c", "c", 3), Row("n", "n", 4)}, false));
    std::int64_t n = 0;
    for (const std::string& t : texts) {
      store.DBAPPEND();
      store.Put("c", Value::Text(t));
      store.Put("n", Value::Integer(++n));
    }
    store.DBGOTOP();
  }

  std::string C() { return std::string(store.Text(store.FieldPos("c"))); }
};

TEST_F(StoreTest, WorkAreaNames) {
  MakeTable("temp", {"a"});  // area 1, alias TEMP
  store.DBSELECTAREA(2);
  MakeTable("words", {"b"});  // area 2, alias WORDS
  struct Case {
    std::string_view name;
    int area;
  };
  constexpr Case kCases[] = {
      {"3", 3},     {"  12", 12},   {"e", 5}, {"E ", 5}, {"k", 11}, {"A", 1},     {"temp", 1},
      {"Words", 2}, {" WORDS ", 2}, {"0", 3}, {"M", 3},  {"m", 3},  {"70000", 3}, {"65534", 65534},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    store.DBSELECTAREA(1);
    store.DBSELECTAREA(c.name);
    EXPECT_EQ(store.current_area(), c.area);
  }
  store.DBSELECTAREA(0);
  EXPECT_EQ(store.current_area(), 3);
  store.DBSELECTAREA(-4);
  EXPECT_EQ(store.current_area(), 3);
  EXPECT_TRUE(handler().records.empty());
}

TEST_F(StoreTest, UnknownAliasRaisesWithRetryAndLeavesTheAreaAlone) {
  MakeTable("temp", {"a"});
  store.DBSELECTAREA(4);
  handler().script = {Answer::kRetry};
  handler().fallback = Answer::kQuit;
  EXPECT_THROW(store.DBSELECTAREA("nosuch"), RunEnd);
  ASSERT_EQ(handler().records.size(), 2u);
  ExpectError(handler().last(), {.subsystem = "BASE",
                                 .gencode = gen::kAliasNotExist,
                                 .subcode = 1002,
                                 .operation = "nosuch",
                                 .can_retry = true,
                                 .can_default = false,
                                 .tries = 2});
  EXPECT_EQ(store.current_area(), 4);

  // Retry after the alias came into being selects it.
  handler().records.clear();
  handler().fallback = Answer::kRetry;
  handler().on_error = [&](const ErrorRecord&) {
    store.DBSELECTAREA(7);
    MakeTable("nosuch", {"z"});
    store.DBSELECTAREA(4);
  };
  store.DBSELECTAREA("NOSUCH");
  EXPECT_EQ(handler().records.size(), 1u);
  EXPECT_EQ(store.current_area(), 7);
}

TEST_F(StoreTest, OpensInAreaOneAfterCloseAll) {
  MakeTable("words", {"a"});
  store.DBSELECTAREA(3);
  store.DBCLOSEALL();
  EXPECT_EQ(store.current_area(), 1);
  ASSERT_TRUE(store.DBUSEAREA("words"));
  EXPECT_EQ(store.current_area(), 1);
  EXPECT_EQ(store.ALIAS(), "WORDS");
  EXPECT_EQ(C(), "a  ");
}

TEST_F(StoreTest, AliasedReadUsesAliasThenLetter) {
  store.DBSELECTAREA(5);
  MakeTable("korvane", {"lab", "xyz"});
  store.DBSKIP(1);
  store.DBSELECTAREA(1);
  MakeTable("pubmed2", {"p"});
  EXPECT_EQ(store.GetAliased("E", "c").text(), "xyz");
  EXPECT_EQ(store.GetAliased("korvane", "C").text(), "xyz");
  EXPECT_EQ(store.current_area(), 1);

  handler().fallback = Answer::kQuit;
  EXPECT_THROW(store.GetAliased("nosuch", "c"), RunEnd);
  EXPECT_EQ(handler().last().gencode, gen::kAliasNotExist);
  EXPECT_THROW(store.GetAliased("e", "label"), RunEnd);
  ExpectError(handler().last(), {.gencode = gen::kVariableNotExist, .operation = "LABEL"});
  EXPECT_EQ(store.current_area(), 1);
}

TEST_F(StoreTest, SkippingAtTheEdges) {
  MakeTable("t", {"a", "b", "c"});
  store.DBGOTO(3);
  store.DBSKIP(1);
  EXPECT_TRUE(store.Eof());
  EXPECT_FALSE(store.Bof());
  EXPECT_EQ(store.RECNO(), 4);
  store.DBSKIP(1);  // stays on the phantom record
  EXPECT_EQ(store.RECNO(), 4);
  store.DBSKIP(-1);
  EXPECT_EQ(store.RECNO(), 3);
  EXPECT_FALSE(store.Eof());
  store.DBGOTOP();
  store.DBSKIP(-1);
  EXPECT_EQ(store.RECNO(), 1);
  EXPECT_TRUE(store.Bof());
  store.DBSKIP(1);
  EXPECT_EQ(store.RECNO(), 2);
  EXPECT_FALSE(store.Bof());
  store.DBSKIP(5);
  EXPECT_EQ(store.RECNO(), 4);
  store.DBSKIP(-2);
  EXPECT_EQ(store.RECNO(), 2);
  EXPECT_EQ(store.RECCOUNT(), 3);
}

TEST_F(StoreTest, EmptyTableAndPhantomRecord) {
  MakeTable("t", {});
  EXPECT_TRUE(store.Eof());
  EXPECT_TRUE(store.Bof());
  store.DBSKIP(-1);
  EXPECT_EQ(store.RECNO(), 1);
  EXPECT_TRUE(store.Bof());
  EXPECT_TRUE(store.Eof());
  EXPECT_EQ(C(), "   ");
  EXPECT_EQ(store.Get("n").AsDouble(), 0);
  EXPECT_EQ(store.Get("n").width(), 4);
  store.Put("c", Value::Text("x"));  // ignored, no error
  store.DBDELETE();
  EXPECT_FALSE(store.DELETED());
  EXPECT_TRUE(handler().records.empty());
  store.DBCLOSEAREA();
  EXPECT_EQ(File("t.dbf").size(), 32u + 64 + 3);
}

TEST_F(StoreTest, NoTableGivesNeutralResults) {
  store.DBSELECTAREA(9);
  EXPECT_EQ(store.RECNO(), 0);
  EXPECT_EQ(store.RECCOUNT(), 0);
  EXPECT_TRUE(store.Eof());
  EXPECT_FALSE(store.Found());
  EXPECT_FALSE(store.DELETED());
  EXPECT_EQ(store.ALIAS(), "");
  EXPECT_TRUE(store.Fields().empty());
  store.DBCLOSEAREA();
  store.DBCLEARRELATION();
  EXPECT_TRUE(handler().records.empty());
}

TEST_F(StoreTest, OperationsWithoutTableRaiseWorkareaNotInUse) {
  struct Case {
    std::string_view operation;
    std::function<void(TableStore&)> call;
  };
  const Case kCases[] = {
      {"DBAPPEND", [](TableStore& s) { s.DBAPPEND(); }},
      {"DBDELETE", [](TableStore& s) { s.DBDELETE(); }},
      {"DBEVAL", [](TableStore& s) { s.DBEVAL([] {}); }},
      {"DBGOTOP", [](TableStore& s) { s.DBGOTOP(); }},
      {"DBSKIP", [](TableStore& s) { s.DBSKIP(1); }},
      {"__DBPACK", [](TableStore& s) { s.DBPACK(); }},
      {"__DBCONTINUE", [](TableStore& s) { s.DBCONTINUE(); }},
      {"COPY TO", [](TableStore& s) { s.DBCOPY("x"); }},
      {"DBSEEK", [](TableStore& s) { s.DBSEEK(Value::Text("a")); }},
      {"ORDCREATE", [](TableStore& s) { s.DBCREATEINDEX("x", "c", [] { return Value(); }); }},
      {"ORDLISTCLEAR", [](TableStore& s) { s.ORDLISTCLEAR(); }},
      {"DBSETRELATION",
       [](TableStore& s) {
         s.DBSETRELATION(
             "e", [] { return Value(); }, "x");
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.operation);
    handler().records.clear();
    // Only Quit is offered.
    EXPECT_THROW(c.call(store), RunEnd);
    ASSERT_EQ(handler().records.size(), 1u);
    ExpectError(handler().last(), {.subsystem = "DBCMD",
                                   .gencode = gen::kNoTable,
                                   .subcode = 2001,
                                   .operation = std::string(c.operation),
                                   .can_retry = false,
                                   .can_default = false});
  }
  EXPECT_TRUE(run.errors.stack().frames().empty());
}

TEST_F(StoreTest, StoringCutsAndPadsCharacterValues) {
  ASSERT_TRUE(store.DBCREATE("t", {Row("nr", "c", 8)}, false));
  store.DBAPPEND();
  store.Put("nr", Value::Text("n12345678"));
  EXPECT_EQ(store.Get("nr").text(), "n1234567");
  store.PutText(0, "ab");
  EXPECT_EQ(store.Get(0).text(), "ab      ");
  store.Put("NR", Value::Text(""));
  EXPECT_EQ(store.Text(0), "        ");
}

TEST_F(StoreTest, MissingFieldRaisesVariableDoesNotExistAndRetries) {
  MakeTable("t", {"a"});
  handler().fallback = Answer::kQuit;
  EXPECT_THROW(store.Put("number", Value::Integer(1)), RunEnd);
  ExpectError(handler().last(), {.subsystem = "BASE",
                                 .gencode = gen::kVariableNotExist,
                                 .subcode = 1003,
                                 .operation = "NUMBER",
                                 .can_retry = true,
                                 .can_default = false});

  // Retry looks again: a table with the field opened meanwhile satisfies it.
  handler().records.clear();
  handler().fallback = Answer::kRetry;
  handler().on_error = [&](const ErrorRecord&) {
    store.DBCLOSEAREA();
    ASSERT_TRUE(store.DBCREATE("u", {Row("number", "n", 5)}, false));
    store.DBAPPEND();
  };
  store.Put("number", Value::Integer(42));
  EXPECT_EQ(handler().records.size(), 1u);
  EXPECT_EQ(store.Get("number").AsDouble(), 42);
}

TEST_F(StoreTest, DeletedFilterSkipsMarkedRecords) {
  MakeTable("t", {"a", "b", "c", "d", "e"});
  for (std::int64_t k : {1, 3, 5}) {
    store.DBGOTO(k);
    store.DBDELETE();
    EXPECT_TRUE(store.DELETED());
  }
  run.settings.deleted = true;
  store.DBGOTOP();
  EXPECT_EQ(store.RECNO(), 2);
  store.DBSKIP(1);
  EXPECT_EQ(store.RECNO(), 4);
  store.DBSKIP(1);
  EXPECT_TRUE(store.Eof());
  store.DBSKIP(-1);
  EXPECT_EQ(store.RECNO(), 4);
  store.DBSKIP(-1);
  EXPECT_EQ(store.RECNO(), 2);
  store.DBSKIP(-1);  // runs into the beginning: the top, with BOF
  EXPECT_EQ(store.RECNO(), 2);
  EXPECT_TRUE(store.Bof());

  int visited = 0;
  store.DBEVAL([&] { ++visited; });
  EXPECT_EQ(visited, 2);

  run.settings.deleted = false;
  visited = 0;
  store.DBEVAL([&] { ++visited; });
  EXPECT_EQ(visited, 5);
  EXPECT_EQ(store.RECCOUNT(), 5);

  // All records hidden: the top is the phantom record.
  store.DBEVAL([&] { store.DBDELETE(); });
  run.settings.deleted = true;
  store.DBGOTOP();
  EXPECT_TRUE(store.Eof());
  store.DBSKIP(-1);
  EXPECT_TRUE(store.Eof());
  EXPECT_TRUE(store.Bof());
}

TEST_F(StoreTest, DbevalVisitsEveryRecordOnTheRoutineStack) {
  MakeTable("t", {"a", "b", "c"});
  store.DBGOTO(2);
  std::vector<std::int64_t> seen;
  store.DBEVAL([&] {
    seen.push_back(store.RECNO());
    ASSERT_FALSE(run.errors.stack().frames().empty());
    EXPECT_EQ(run.errors.stack().frames().back().name, "DBEVAL");
    store.Put("c", Value::Text("x"));
  });
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_TRUE(store.Eof());
  EXPECT_TRUE(run.errors.stack().frames().empty());

  seen.clear();
  store.DBEVAL([&] { seen.push_back(store.RECNO()); },
               [&] { return store.Get("n").AsDouble() != 2; });
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 3}));

  store.DBCLOSEAREA();
  const std::string f = File("t.dbf");
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(RecordImage(f, k).substr(1, 3), "x  ");

  ASSERT_TRUE(store.DBUSEAREA("t"));
  handler().fallback = Answer::kQuit;
  EXPECT_THROW(store.DBEVAL(nullptr), RunEnd);
  ExpectError(handler().last(), {.subsystem = "DBCMD",
                                 .gencode = gen::kArgument,
                                 .subcode = 2019,
                                 .operation = "DBEVAL"});
}

TEST_F(StoreTest, DbevalStopsWhenTheBlockClosesTheTable) {
  MakeTable("t", {"a", "b", "c"});
  int calls = 0;
  store.DBEVAL([&] {
    ++calls;
    store.DBCLOSEAREA();
  });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(store.Used());
}

TEST_F(StoreTest, CancelDuringPassesUnwindsCleanly) {
  // Enough records that the work ticker polls during a pass; the poll cancels the run.
  ASSERT_TRUE(store.DBCREATE("t", {Row("c", "c", 1)}, false));
  constexpr std::int64_t kRecords = WorkTicker::kStepsPerPoll + 100;
  for (std::int64_t k = 0; k < kRecords; ++k) store.DBAPPEND();
  bool cancel = true;
  run.errors.ticker().SetHook([&] {
    if (cancel) throw RunEnd{0};
  });
  std::int64_t visited = 0;
  EXPECT_THROW(store.DBEVAL([&] {
    ++visited;
    store.PutText(0, "x");
  }),
               RunEnd);
  EXPECT_LT(visited, kRecords);
  EXPECT_TRUE(run.errors.stack().frames().empty());
  // An index build cut short leaves the area as it was.
  EXPECT_THROW(store.DBCREATEINDEX("c", "c", [&] { return store.Get(0); }), RunEnd);
  EXPECT_FALSE(disk.Exists("c.ntx"));
  cancel = false;
  store.DBSKIP(-1);
  EXPECT_EQ(store.RECCOUNT(), kRecords);
  store.DBCLOSEAREA();
  const std::string f = File("t.dbf");
  EXPECT_EQ(U32At(f, 4), static_cast<std::uint32_t>(kRecords));
  EXPECT_EQ(RecordImage(f, 1), " x");
  EXPECT_EQ(RecordImage(f, visited), " x");
  EXPECT_EQ(RecordImage(f, visited + 1), "  ");
}

TEST_F(StoreTest, LocateAndContinue) {
  MakeTable("t", {"a", "b", "a", "c", "a"});
  std::string wanted = "a";
  store.DBLOCATE([&] { return store.Text(0).substr(0, 1) == wanted; });
  EXPECT_TRUE(store.Found());
  EXPECT_EQ(store.RECNO(), 1);
  store.DBCONTINUE();
  EXPECT_EQ(store.RECNO(), 3);
  wanted = "c";  // the condition sees the variables as they are now
  store.DBCONTINUE();
  EXPECT_EQ(store.RECNO(), 4);
  EXPECT_TRUE(store.Found());
  store.DBCONTINUE();
  EXPECT_FALSE(store.Found());
  EXPECT_TRUE(store.Eof());
  EXPECT_EQ(C(), "   ");

  store.DBLOCATE([] { return false; });
  EXPECT_FALSE(store.Found());
  EXPECT_EQ(store.RECNO(), 6);

  // Closing forgets the condition.
  store.DBCLOSEAREA();
  ASSERT_TRUE(store.DBUSEAREA("t"));
  store.DBCONTINUE();
  EXPECT_EQ(store.RECNO(), 1);
  EXPECT_FALSE(store.Found());
}

TEST_F(StoreTest, OpenErrors) {
  // Missing file: open error with the extension added, retry and default offered.
  EXPECT_FALSE(store.DBUSEAREA("korvane"));
  ASSERT_EQ(handler().records.size(), 1u);
  ExpectError(handler().last(), {.subsystem = "DBFNTX",
                                 .gencode = gen::kOpen,
                                 .subcode = 1001,
                                 .filename = "korvane.dbf",
                                 .oscode = 2,
                                 .can_retry = true,
                                 .can_default = true});
  EXPECT_FALSE(store.Used());
  ASSERT_EQ(handler().stacks.back().size(), 1u);
  EXPECT_EQ(handler().stacks.back()[0], "DBUSEAREA");

  // Retry after the file was put in place opens it.
  handler().records.clear();
  handler().fallback = Answer::kRetry;
  handler().on_error = [&](const ErrorRecord&) {
    store.DBSELECTAREA(2);
    MakeTable("korvane", {"k"});
    store.DBCLOSEAREA();
    store.DBSELECTAREA(1);
  };
  EXPECT_TRUE(store.DBUSEAREA("korvane"));
  EXPECT_EQ(handler().records.size(), 1u);
  handler().on_error = nullptr;

  // Held by another program: code 32.
  handler().fallback = Answer::kDefault;
  store.DBCLOSEAREA();
  {
    auto held = disk.Open("korvane.dbf", OpenMode::kReadShared);
    ASSERT_TRUE(held.ok());
    EXPECT_FALSE(store.DBUSEAREA("korvane.dbf"));
    ExpectError(handler().last(), {.gencode = gen::kOpen, .oscode = 32});
    EXPECT_FALSE(store.Used());
  }

  // Memo file missing.
  store.DBSELECTAREA(3);
  ASSERT_TRUE(store.DBCREATE("memo", {Row("t", "m", 10)}, false));
  store.DBCLOSEAREA();
  disk.Remove("memo.dbt");
  EXPECT_FALSE(store.DBUSEAREA("memo"));
  ExpectError(handler().last(), {.subcode = 1002, .filename = "memo.dbt"});
  EXPECT_FALSE(store.Used());
}

TEST_F(StoreTest, AliasErrors) {
  struct Case {
    std::string_view file;
    int gencode;
    int subcode;
    std::string_view alias;
  };
  constexpr Case kCases[] = {
      {"1abc.dbf", gen::kIllegalAlias, 1010, "1ABC"}, {"a-b", gen::kIllegalAlias, 1010, "A-B"},
      {"e.dbf", gen::kAliasInUse, 1011, "E"},         {"m", gen::kAliasInUse, 1011, "M"},
      {"dir/temp", gen::kAliasInUse, 1011, "TEMP"},
  };
  MakeTable("temp", {"a"});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    store.DBSELECTAREA(2);
    disk.SetFile(std::string(c.file).find('.') == std::string::npos ? std::string(c.file) + ".dbf"
                                                                    : std::string(c.file),
                 File("temp.dbf"));
    handler().records.clear();
    EXPECT_FALSE(store.DBUSEAREA(c.file));
    ASSERT_EQ(handler().records.size(), 1u);
    ExpectError(handler().last(), {.subsystem = "DBCMD",
                                   .gencode = c.gencode,
                                   .subcode = c.subcode,
                                   .operation = std::string(c.alias)});
    EXPECT_FALSE(store.Used());
  }
  store.DBSELECTAREA(2);
  disk.SetFile("_x9.dbf", File("temp.dbf"));
  EXPECT_TRUE(store.DBUSEAREA("_x9"));
  EXPECT_EQ(store.ALIAS(), "_X9");
}

TEST_F(StoreTest, SequentialPassesAcrossManyWindows) {
  // Enough records of a wide row that passes cross several buffered windows, forwards
  // and backwards, with changes written back on the way.
  ASSERT_TRUE(store.DBCREATE("big", {Row("line", "c", 3000), Row("n", "n", 7)}, false));
  constexpr std::int64_t kRecords = 1500;
  for (std::int64_t k = 1; k <= kRecords; ++k) {
    store.DBAPPEND();
    store.Put("n", Value::Integer(k));
  }
  store.DBEVAL([&] { store.PutText(0, "r" + std::to_string(store.RECNO())); });
  store.DBGOTO(kRecords);
  for (std::int64_t k = kRecords; k >= 1; --k) {
    ASSERT_EQ(store.Get("n").AsDouble(), static_cast<double>(k));
    ASSERT_EQ(store.Text(0).substr(0, 6), ("r" + std::to_string(k) + "     ").substr(0, 6));
    if (k % 7 == 0) store.DBDELETE();
    store.DBSKIP(-1);
  }
  store.DBCLOSEAREA();
  const std::string f = File("big.dbf");
  EXPECT_EQ(U32At(f, 4), static_cast<std::uint32_t>(kRecords));
  EXPECT_EQ(f.size(), U16At(f, 8) + kRecords * 3008 + 1);
  for (std::int64_t k : {1, 7, 700, 1499, 1500}) {
    const std::string rec = RecordImage(f, k);
    EXPECT_EQ(rec[0], k % 7 == 0 ? '*' : ' ') << k;
    EXPECT_EQ(rec.substr(1, 1 + std::to_string(k).size()), "r" + std::to_string(k));
  }
}

}  // namespace
}  // namespace korvane::table
