// __DBSDF over real tables in memory files: column lists, import and export rules, the
// record position afterwards, and every error the transfer raises.
#include <gtest/gtest.h>

#include "table/table_store.h"
#include "support/expect_error.h"
#include "textio/textio.h"
#include "textio_fixture.h"

namespace korvane::textio {
namespace {

using korvane::test::ExpectError;
using test::Op;
using test::TestRun;

// Moves fixed-width text between files and tables with DBSDF, whose second argument chooses export
// (true) or import (false). A test makes a Fixture, creates a table that stays open as the current
// one, fills the table or the text file, and compares rows, file bytes and error records after the
// transfer. Disk, settings, error stack and handler belong to one TestRun shared with the table
// store, so faults and answers set there act on the transfer and have to be in place before it.
// The write-failure tests repeat a large export with the fault moved along.
struct FieldSpec {
  const char* name;
  const char* type;
  int width;
  int decimals;
};

// Creates table `name` from the specs and leaves it open in the current work area.
void MakeTable(table::TableStore& store, std::string_view name,
               const std::vector<FieldSpec>& specs) {
  std::vector<table::StructureRow> rows;
  for (const FieldSpec& f : specs) {
    rows.push_back({Value::Text(f.name), Value::Text(f.type), Value::Integer(f.width),
                    Value::Integer(f.decimals)});
  }
  ASSERT_TRUE(store.DBCREATE(name, rows, false));
  // DBSDF takes no table name and works on the current area, so the table must be left open here.
  ASSERT_TRUE(store.Used());
}

void AddRecord(table::TableStore& store, const std::vector<std::string>& texts,
               bool deleted = false) {
  // The new record becomes the current one, so the values and the deletion mark that follow go to
  // it. Texts are placed by field position, not by name.
  store.DBAPPEND();
  for (std::size_t i = 0; i < texts.size(); ++i) store.PutText(static_cast<int>(i), texts[i]);
  if (deleted) store.DBDELETE();
}

// Every record's character fields, joined with "|", from the top.
std::vector<std::string> Rows(table::TableStore& store) {
  std::vector<std::string> rows;
  // Walks the whole table and leaves it at the end, so a test that checks the record position has
  // to do so before calling this.
  store.DBGOTOP();
  while (!store.Eof()) {
    std::string row;
    for (std::size_t i = 0; i < store.Fields().size(); ++i) {
      if (i > 0) row += "|";
      // Texts come at full field width, which is why expected rows show blanks, such as "ab   |
      // " for widths 5 and 3.
      row += store.Text(static_cast<int>(i));
    }
    rows.push_back(row);
    store.DBSKIP(1);
  }
  return rows;
}

struct Fixture {
  TestRun run;
  // Declared after `run` because it is built from its context; members are made in this order and
  // destroyed in reverse, so the store never outlives the run.
  table::TableStore store{run.ctx};
};

TEST(DBSDFImport, SplitsLinesIntoColumnsOfTheColumnList) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> fields;
    bool lf_ends_line;
    std::vector<std::string> rows;  // LINE|FIELD
  };
  // Columns are cut one after another in list order: with FIELD (3) before LINE (5), "XYZabcde"
  // gives "XYZ" and "abcde". An unknown name takes up no bytes, a column not listed stays blank,
  // and bytes beyond the last column are dropped, as "ij" of "abcdefghij". Without the LF option
  // "ab\ncd\n" is a single line of six bytes, so its last LF lands in FIELD.
  const std::vector<Case> kCases = {
      {"all fields in table order",
       "abcdeXYZ\r\nab\r\n\r\nabcdefghij\r\n",
       {},
       false,
       {"abcde|XYZ", "ab   |   ", "     |   ", "abcde|fgh"}},
      {"list order, any letter case", "XYZabcde\r\n", {"field", "Line"}, false, {"abcde|XYZ"}},
      {"unknown names skipped", "XYZab\r\n", {"nosuch", "FIELD", "line"}, false, {"ab   |XYZ"}},
      {"one column of the list", "abcdefgh\r\n", {"FIELD"}, false, {"     |abc"}},
      {"LF-only lines are one line", "ab\ncd\n", {}, false, {"ab\ncd|\n  "}},
      {"LF-only lines with the LF option", "ab\ncd\n", {}, true, {"ab   |   ", "cd   |   "}},
      {"bytes stored as they are",
       "\t\r\x01\xff\x80\x1a"
       "ab\r\n",
       {},
       false,
       {"\t\r\x01\xff\x80|\x1a"
        "ab"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    MakeTable(f.store, "data", {{"LINE", "C", 5, 0}, {"FIELD", "C", 3, 0}});
    f.run.disk.SetFile("data.txt", c.file);
    EXPECT_TRUE(DBSDF(f.store, false, "data.txt", c.fields, c.lf_ends_line));
    EXPECT_EQ(Rows(f.store), c.rows);
    EXPECT_TRUE(f.run.handler.records.empty());
  }
}

TEST(DBSDFImport, AppendsBehindExistingRecordsAndStandsOnTheLast) {
  Fixture f;
  MakeTable(f.store, "data", {{"LINE", "C", 4, 0}});
  AddRecord(f.store, {"old"});
  f.run.disk.SetFile("in.txt", "one\r\ntwo\r\n");
  ASSERT_TRUE(DBSDF(f.store, false, "in", {}));  // ".txt" added
  // Record 1 was there before and the two lines became 2 and 3; the position is on the last one
  // appended, not behind it.
  EXPECT_EQ(f.store.RECNO(), 3);
  EXPECT_EQ(f.store.RECCOUNT(), 3);
  EXPECT_EQ(f.store.Text(0), "two ");
  EXPECT_EQ(Rows(f.store), (std::vector<std::string>{"old ", "one ", "two "}));
}

TEST(DBSDFImport, FileWithoutLinesLeavesTheTableWhereItStood) {
  for (const char* bytes : {"", "\x1a"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    Fixture f;
    MakeTable(f.store, "data", {{"LINE", "C", 4, 0}});
    AddRecord(f.store, {"a"});
    AddRecord(f.store, {"b"});
    // Standing on record 1 of 2 makes any move visible: an import that went to the end before
    // finding a line would show another number.
    f.store.DBGOTOP();
    f.run.disk.SetFile("empty.txt", bytes);
    EXPECT_TRUE(DBSDF(f.store, false, "empty.txt", {}));
    EXPECT_EQ(f.store.RECNO(), 1);
    EXPECT_EQ(f.store.RECCOUNT(), 2);
  }
}

TEST(DBSDFImport, MissingFileRaisesOpenErrorFromInsideTheAppend) {
  Fixture f;
  MakeTable(f.store, "data", {{"LINE", "C", 4, 0}});
  // Puts a calling program on the routine stack, so that the report has a line below the
  // transfer's own two.
  ScopedRoutine program(f.run.errors.stack(), "KORVANE", 144);
  EXPECT_THROW(DBSDF(f.store, false, "data.txt", {}), RunEnd);
  ASSERT_EQ(f.run.handler.records.size(), 1u);
  ExpectError(f.run.handler.records[0], {.subsystem = "SDF",
                                         .gencode = gen::kOpen,
                                         .filename = "data.txt",
                                         .can_retry = true,
                                         .can_default = true});
  // The innermost routine comes first. The open happens inside __DBAPP, which __DBSDF called, so
  // both names stand above the program.
  EXPECT_EQ(f.run.handler.quit_report,
            "\r\nError SDF/1001  Open error: data.txt (DOS Error 2)"
            "\r\nCalled from __DBAPP(0)  "
            "\r\nCalled from __DBSDF(0)  "
            "\r\nCalled from KORVANE(144)  ");
  // RunEnd leaves DBSDF as an exception, and the frames it had pushed still have to be taken off;
  // only the program's own is left.
  EXPECT_EQ(f.run.errors.stack().frames().size(), 1u);  // the transfer's frames are gone
}

TEST(DBSDFImport, OpenErrorRetryAndDefault) {
  // Retry after the file was put in place reads it.
  {
    Fixture f;
    MakeTable(f.store, "data", {{"LINE", "C", 4, 0}});
    f.run.handler.answers = {HandlerAnswer::kTrue};
    // Runs after the error is raised and before the answer is given, so the file is missing at the
    // first try and present at the second.
    f.run.handler.before_answer = [&] { f.run.disk.SetFile("data.txt", "late\r\n"); };
    EXPECT_TRUE(DBSDF(f.store, false, "data.txt", {}));
    EXPECT_EQ(Rows(f.store), std::vector<std::string>{"late"});
  }
  // Default: false, nothing appended.
  {
    Fixture f;
    MakeTable(f.store, "data", {{"LINE", "C", 4, 0}});
    f.run.handler.answers = {HandlerAnswer::kFalse};
    EXPECT_FALSE(DBSDF(f.store, false, "data.txt", {}));
    EXPECT_EQ(f.store.RECCOUNT(), 0);
  }
  // A refused access is reported as a sharing violation.
  {
    Fixture f;
    MakeTable(f.store, "data", {{"LINE", "C", 4, 0}});
    f.run.disk.SetFile("data.txt", "x\r\n");
    // The file name limits the fault to the text file, so operations on the table's own files are
    // neither counted nor hit.
    f.run.fs.FailNth(Op::kOpen, 1, kOsAccessDenied, false, "data.txt");
    f.run.handler.answers = {HandlerAnswer::kFalse};
    EXPECT_FALSE(DBSDF(f.store, false, "data.txt", {}));
    ASSERT_EQ(f.run.handler.records.size(), 1u);
    // The code in the record is not the one the file system gave: a refusal is told as a file in
    // use, just as ByteFileChecks does on opening.
    EXPECT_EQ(f.run.handler.records[0].oscode, kOsSharingViolation);
  }
}

TEST(DBSDFImport, ReadFailureStopsTheImport) {
  Fixture f;
  MakeTable(f.store, "data", {{"LINE", "C", 4, 0}});
  f.run.disk.SetFile("data.txt", "a\r\nb\r\n");
  // The fault is persistent, so no later read can succeed and hide the failure from the result.
  f.run.fs.FailNth(Op::kRead, 1, 23, true, "data.txt");
  f.run.handler.answers = {HandlerAnswer::kFalse};
  EXPECT_FALSE(DBSDF(f.store, false, "data.txt", {}));
  ASSERT_EQ(f.run.handler.records.size(), 1u);
  EXPECT_EQ(ERRORMESSAGE(f.run.handler.records[0]), "Error SDF/1010  Read error: data.txt");
}

TEST(DBSDF, WithoutATableRaisesWorkareaNotInUse) {
  struct Case {
    bool is_export;
    const char* message;
  };
  // The operation named in the message follows the direction: APPEND FROM for import, COPY TO for
  // export.
  const Case kCases[] = {
      {false, "Error DBCMD/2001  Workarea not in use: APPEND FROM"},
      {true, "Error DBCMD/2001  Workarea not in use: COPY TO"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    Fixture f;
    f.run.disk.SetFile("data.txt", "x\r\n");
    EXPECT_THROW(DBSDF(f.store, c.is_export, "data.txt", {}), RunEnd);
    ASSERT_EQ(f.run.handler.records.size(), 1u);
    ExpectError(f.run.handler.records[0],  // Quit alone
                {.can_retry = false, .can_default = false, .message = c.message});
    // Matters for the export: the check for a table has to come before the file is created, or the
    // old content would be gone although nothing could be copied.
    EXPECT_EQ(f.run.disk.Contents("data.txt"), "x\r\n");
  }
}

TEST(DBSDFExport, WritesFullWidthLinesAndOneMarker) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> records;  // texts; a leading "*" marks deleted
    std::vector<std::string> fields;
    std::string file;
  };
  // A line is 5 + 3 bytes and CR LF, with blanks kept at the end. Byte 26 follows the last line
  // only if a line was written: a table without records, or with deleted ones alone, gives an
  // empty file, not a lone marker.
  const std::vector<Case> kCases = {
      {"values with trailing blanks at full width",
       {{"ab", "x"}, {"", ""}},
       {},
       "ab   x  \r\n        \r\n\x1a"},
      {"deleted records are never written",
       {{"*one", "1"}, {"two", "2"}, {"*3", "3"}},
       {},
       "two  2  \r\n\x1a"},
      {"columns in list order", {{"abc", "xyz"}}, {"FIELD", "line"}, "xyzabc  \r\n\x1a"},
      {"no records: empty file", {}, {}, ""},
      {"only deleted records: empty file", {{"*a", "b"}}, {}, ""},
  };
  // Deleted records are skipped whether or not the deleted filter hides them.
  for (const Case& c : kCases) {
    for (bool filter : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (filter ? ", deleted filter on" : ""));
      Fixture f;
      f.run.settings.deleted = filter;
      // Old content makes sure that the file is replaced even when there is nothing to write.
      f.run.disk.SetFile("temp.txt", "old content that must go");
      MakeTable(f.store, "matrix", {{"LINE", "C", 5, 0}, {"FIELD", "C", 3, 0}});
      // Taken by value because the "*" is removed from the first text before it is stored, while
      // the case is used again for the second filter setting.
      for (std::vector<std::string> r : c.records) {
        const bool deleted = !r.empty() && !r[0].empty() && r[0][0] == '*';
        if (deleted) r[0].erase(0, 1);
        AddRecord(f.store, r, deleted);
      }
      EXPECT_TRUE(DBSDF(f.store, true, "temp.txt", c.fields));
      EXPECT_EQ(f.run.disk.Contents("temp.txt"), c.file);
      // An export walks through the table and leaves it at the end, unlike an import, which stands
      // on the last new record.
      EXPECT_TRUE(f.store.Eof());
      EXPECT_TRUE(f.run.handler.records.empty());
    }
  }
}

TEST(DBSDFExport, RoundTripsThroughImport) {
  Fixture f;
  MakeTable(f.store, "src", {{"LINE", "C", 300, 0}, {"TAG", "C", 3, 0}});
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    // Lengths grow from 6 to 300 bytes: the last line has 49 * 6 = 294 letters and the six bytes
    // added below, which fills the field exactly.
    std::string line(static_cast<std::size_t>(i * 6), static_cast<char>('a' + i % 26));
    line += "\t\xfe end";
    AddRecord(f.store, {line, std::to_string(i)});
  }
  // Taken from the table and not from the strings above, because the stored values are filled with
  // blanks to full width and those come back.
  expected = Rows(f.store);
  ASSERT_TRUE(DBSDF(f.store, true, "temp.txt", {}));
  // Each line is 300 + 3 bytes and a CR LF, 305 in all; the one byte more is the closing marker.
  EXPECT_EQ(f.run.disk.Contents("temp.txt").size(), 50u * 305u + 1u);
  f.store.DBCLOSEAREA();
  MakeTable(f.store, "dst", {{"LINE", "C", 300, 0}, {"TAG", "C", 3, 0}});
  ASSERT_TRUE(DBSDF(f.store, false, "temp.txt", {}));
  EXPECT_EQ(Rows(f.store), expected);
}

TEST(DBSDFExport, CreateErrorRetryAndDefault) {
  for (HandlerAnswer answer : {HandlerAnswer::kTrue, HandlerAnswer::kFalse}) {
    const bool retry = answer == HandlerAnswer::kTrue;
    SCOPED_TRACE(retry ? "retry" : "default");
    Fixture f;
    MakeTable(f.store, "matrix", {{"LINE", "C", 2, 0}});
    AddRecord(f.store, {"ab"});
    auto holder = f.run.disk.Open("temp.txt", OpenMode::kCreateExclusive).value;
    f.run.handler.answers = {answer};
    // The holder lets go before either answer, so the file is free both times and only the answer
    // decides: Retry writes it, Default leaves the empty file the holder made.
    f.run.handler.before_answer = [&] { holder->Close(); };
    EXPECT_EQ(DBSDF(f.store, true, "temp.txt", {}), retry);
    ASSERT_EQ(f.run.handler.records.size(), 1u);
    ExpectError(f.run.handler.records[0], {.oscode = kOsSharingViolation,
                                           .can_retry = true,
                                           .can_default = true,
                                           .message = "Error SDF/1004  Create error: temp.txt"});
    EXPECT_EQ(f.run.disk.Contents("temp.txt"), retry ? "ab\r\n\x1a" : "");
  }
}

// Holds copies of all that is checked, since the fixture with its disk and handler is gone when
// ExportWithFault returns.
struct Outcome {
  bool quit = false;
  int fired = 0;
  std::string file;
  std::vector<ErrorRecord> records;
  std::string quit_report;
};

// Exports 6000 lines of 100 bytes (several buffered writes) with one fault on temp.txt.
Outcome ExportWithFault(Op op, int n) {
  constexpr int kRecords = 6000;
  Fixture f;
  MakeTable(f.store, "matrix", {{"LINE", "C", 98, 0}});
  for (int i = 0; i < kRecords; ++i) AddRecord(f.store, {std::to_string(i)});
  // Set after the table is filled and only for temp.txt, so n counts the export's own operations.
  f.run.fs.FailNth(op, n, kOsDiskFull, false, "temp.txt");
  ScopedRoutine program(f.run.errors.stack(), "KORVANE", 300);
  Outcome o;
  try {
    // The result counts only if no error ends the run; with a fault, RunEnd is thrown before there
    // is a value to compare.
    EXPECT_TRUE(DBSDF(f.store, true, "temp.txt", {}));
  } catch (const RunEnd&) {
    o.quit = true;
  }
  o.fired = f.run.fs.faults_fired();
  o.file = f.run.disk.Contents("temp.txt");
  o.records = f.run.handler.records;
  o.quit_report = f.run.handler.quit_report;
  return o;
}

TEST(DBSDFExport, WriteFailureNeverLeavesAFileThatLooksComplete) {
  constexpr std::size_t kWhole = 6000 * 100 + 1;
  // Tries the fault at the first write, the second and so on, until n is beyond the number of
  // writes and the export goes through whole.
  for (int n = 1;; ++n) {
    SCOPED_TRACE("write fault " + std::to_string(n));
    Outcome o = ExportWithFault(Op::kWrite, n);
    // A pass without a fault is the control: 6000 lines of 100 bytes and the marker. It also ends
    // the loop, with n one more than the writes needed.
    if (o.fired == 0) {
      EXPECT_FALSE(o.quit);
      EXPECT_EQ(o.file.size(), kWhole);
      EXPECT_EQ(o.file.back(), '\x1a');
      EXPECT_GT(n, 2);  // the export took more than one write
      break;
    }
    ASSERT_TRUE(o.quit);
    ASSERT_EQ(o.records.size(), 1u);
    // Neither Retry nor Default is offered, as a half-written export must not count as done;
    // ByteFileChecks does offer them for its writes.
    ExpectError(o.records[0], {.can_retry = false,  // Quit alone
                               .can_default = false,
                               .message = "Error SDF/1011  Write error: temp.txt"});
    EXPECT_LT(o.file.size(), kWhole);
    // The records hold only digits and blanks, so a byte 26 could only be the closing marker.
    // Whoever reads the file can tell by its absence that the export was cut off, even if the
    // failing write was the last.
    EXPECT_EQ(o.file.find('\x1a'), std::string::npos);
  }
  Outcome o = ExportWithFault(Op::kWrite, 1);
  EXPECT_EQ(o.quit_report,
            "\r\nError SDF/1011  Write error: temp.txt (DOS Error 112)"
            "\r\nCalled from __DBCOPY(0)  "
            "\r\nCalled from __DBSDF(0)  "
            "\r\nCalled from KORVANE(300)  ");
  // A close that fails is a write that did not reach the disk.
  o = ExportWithFault(Op::kClose, 1);
  EXPECT_TRUE(o.quit);
  ASSERT_EQ(o.records.size(), 1u);
  // The failed close is raised as a write error, not under a kind of its own, so a handler needs
  // one rule for both.
  EXPECT_EQ(o.records[0].gencode, gen::kWrite);
}

TEST(DBSDF, ImportAndExportStepTheWorkTicker) {
  Fixture f;
  MakeTable(f.store, "data", {{"LINE", "C", 1, 0}});
  std::string lines;
  // One step is counted for each line, so exactly kStepsPerPoll lines bring the hook to one call;
  // a second step per line would show as two.
  for (std::uint32_t i = 0; i < WorkTicker::kStepsPerPoll; ++i) lines += "x\r\n";
  f.run.disk.SetFile("data.txt", lines);
  int polls = 0;
  f.run.errors.ticker().SetHook([&] { ++polls; });
  ASSERT_TRUE(DBSDF(f.store, false, "data.txt", {}));
  EXPECT_EQ(polls, 1);
  ASSERT_TRUE(DBSDF(f.store, true, "out.txt", {}));
  // The same number of records goes out again, and the export adds exactly one more call, so both
  // directions step alike.
  EXPECT_EQ(polls, 2);
}

}  // namespace
}  // namespace korvane::textio
