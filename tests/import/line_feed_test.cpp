// The readers' passes run right behind the import of the download, pulling its lines one
// at a time: the lines at the very end, a pass that steps back over the table's window,
// and failures of the import or of data2.txt in the middle of the pass, which must show
// as the import's errors and leave the pass with exactly the lines that reached data.
#include <gtest/gtest.h>

#include <algorithm>

#include "import/import.h"
#include "procedure/services.h"
#include "support/expect_error.h"
#include "support/program_fixture.h"
#include "textio/textio_fixture.h"

namespace korvane {
namespace {

using test::ExpectError;
using test::ProgramFixture;
using test::Rows;
using textio::test::Op;

// One reader over a memory disk seen through a failing wrapper, with an error handler
// that answers from a script (Quit once the script is used up).
struct FaultRun {
  textio::test::TestRun run;
  console::MemoryTerminal term{25, 80, true};
  procedure::RunServices services{run.ctx, term};
  table::TableStore& db = services.db;
  procedure::Program& program = services.program;
  ScopedRoutine proc{run.errors.stack(), procedure::kProcName, 0, procedure::kModuleName};
  import::RecordsRead read;  // what the reader noted of the lines

  /// Runs the reader; false when it ended on a Quit.
  bool Read(bool pubmed) {
    try {
      import::DefineOutputTables(program);
      if (pubmed) {
        read = import::ReadPubMed(program);
      } else {
        read = import::ReadWebOfKnowledge(program).value_or(import::RecordsRead{});
      }
      return true;
    } catch (const RunEnd&) {
      return false;
    }
  }

  Rows Table(std::string_view name, const std::vector<std::string>& fields) {
    db.DBCLOSEALL();
    db.DBSELECTAREA(1);
    db.DBUSEAREA(name);
    Rows rows;
    for (; !db.Eof(); db.DBSKIP(1)) {
      std::vector<std::string> row;
      for (const std::string& field : fields) row.emplace_back(TRIM(db.Get(field).text()));
      rows.push_back(std::move(row));
    }
    db.DBCLOSEALL();
    return rows;
  }
};

struct Tables {
  Rows ti, au, mh, qualif;
  std::int64_t data_records = 0;
};

void ExpectSame(const Tables& got, const Tables& expected) {
  EXPECT_EQ(got.ti, expected.ti);
  EXPECT_EQ(got.au, expected.au);
  EXPECT_EQ(got.mh, expected.mh);
  EXPECT_EQ(got.qualif, expected.qualif);
  EXPECT_EQ(got.data_records, expected.data_records);
}

Tables ReadWith(ProgramFixture& f, bool pubmed) {
  import::DefineOutputTables(f.program);
  if (pubmed) {
    import::ReadPubMed(f.program);
  } else {
    import::ReadWebOfKnowledge(f.program);
  }
  Tables t;
  t.ti = f.Rows("ti", {"nr", "pmid", "ti", "ad", "so"});
  t.au = f.Rows("au", {"nr", "au", "aunr"});
  t.mh = f.Rows("mh", {"nr", "mh", "mhnr"});
  t.qualif = f.Rows("qualif", {"nr", "qualif", "mhnr"});
  f.db.DBSELECTAREA(1);
  if (f.db.DBUSEAREA("data")) t.data_records = f.db.RECCOUNT();
  f.db.DBCLOSEALL();
  return t;
}

Tables Read(const std::string& data, bool pubmed) {
  ProgramFixture f;
  f.disk.SetFile("data.txt", data);
  return ReadWith(f, pubmed);
}

TEST(LineFeed, TheLastLinesOfTheDownload) {
  struct Case {
    const char* name;
    bool pubmed;
    std::string data;
    Tables expected;
  };
  const Case cases[] = {
      {"PubMed: an empty download", true, "", {}},
      {"PubMed: one line without a line end", true, "PMID- 5", {{}, {}, {}, {}, 1}},
      {"PubMed: a continuation as the very last line is joined",
       true,
       "PMID- 1\r\nSO  - S\r\nMH  - Lung/drug effects/\r\n      adverse effects",
       {{{"n1", "1", "", "", "S"}},
        {},
        {{"n1", "Lung", "1"}},
        {{"n1", "drug effects", "1"}, {"n1", " adverse effects", "1"}},
        4}},
      {"PubMed: a title continued on the last line, then its SO line missing",
       true,
       "PMID- 1\r\nTI  - A\r\n      b\r\n",
       {{}, {}, {}, {}, 3}},
      {"PubMed: an author as the very last line",
       true,
       "PMID- 1\nAU  - Doe J\n",
       {{}, {{"n1", "Doe J", "1"}}, {}, {}, 2}},
      {"Web of Knowledge: the last record ends without a closing line",
       false,
       "FN x\r\nPT J\r\nTI T\r\nAU Doe J\r\n   Roe R",
       {{{"n1", "", "T", "", ""}},
        {{"n1", "Doe J", "1"}, {"n1", "Roe R", "2"}},
        {},
        {},
        5}},
      {"Web of Knowledge: a PT line as the very last line",
       false,
       "PT J\nUT MEDLINE:1\nPT J",
       {{{"n1", "1", "", "", ""}}, {}, {}, {}, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSame(Read(c.data, c.pubmed), c.expected);
  }
}

// Records of five to seven lines with wrapped titles and author blocks, so that the
// steps back of the pass fall on every place of the table's window; far more lines than
// one window holds, for both readers (whose records are short and long).
TEST(LineFeed, StepsBackAcrossTheTablesWindow) {
  for (const bool pubmed : {true, false}) {
    SCOPED_TRACE(pubmed ? "PubMed" : "Web of Knowledge");
    const int records = pubmed ? 4000 : 300;
    std::string data;
    Tables expected;
    std::int64_t lines = 0;
    for (int k = 1; k <= records; ++k) {
      const std::string nr = "n" + std::to_string(k), id = std::to_string(k);
      const int authors = 1 + k % 3;
      if (pubmed) {
        data += "PMID- " + id + "\r\nTI  - Title " + id + "\r\n      goes on\r\n";
        for (int a = 1; a <= authors; ++a) data += "AU  - A" + std::to_string(a) + "\r\n";
        data += "SO  - S" + id + "\r\n";
        lines += 4 + authors;
      } else {
        data += "PT J\r\nTI Title " + id + "\r\n   goes on\r\nAU A1\r\n";
        for (int a = 2; a <= authors; ++a) data += "   A" + std::to_string(a) + "\r\n";
        data += "UT MEDLINE:" + id + "\r\n";
        lines += 4 + authors;
      }
      expected.ti.push_back({nr, id, pubmed ? "Title " + id + " goes on" : "Title " + id, "",
                             pubmed ? "S" + id : ""});
      for (int a = 1; a <= authors; ++a) {
        expected.au.push_back({nr, "A" + std::to_string(a), std::to_string(a)});
      }
    }
    expected.data_records = lines;
    ExpectSame(Read(data, pubmed), expected);
  }
}

// About 300 KB of download: more than one read of the import (and, normalised, more than
// one write of data2.txt).
std::string LongDownload(bool pubmed, int records = 4000) {
  std::string data;
  for (int k = 1; k <= records; ++k) {
    const std::string id = std::to_string(k);
    data += pubmed ? "PMID- " + id + "\r\nTI  - A title of some length, number " + id +
                         "\r\nSO  - Source " + id + "\r\n"
                   : "PT J\r\nTI A title of some length, number " + id + "\r\nUT MEDLINE:" + id +
                         "\r\nSO Source " + id + "\r\n";
  }
  return data;
}

// A read of data.txt fails in the middle of the pass: the report names the import's
// statement and routines, not the pass's line; after Default the pass ends with the lines
// read before the failure; after Quit the rows of those lines are in place.
TEST(LineFeed, AReadErrorInTheMiddleIsTheImportsError) {
  const std::string data = LongDownload(true);
  // Whole lines in the first read of the import (the one before it reads the last byte).
  const std::size_t first_read = textio::kSdfChunk;
  const std::string head = data.substr(0, data.rfind("\r\n", first_read - 2) + 2);
  const Tables before = Read(head, true);
  ASSERT_GT(before.ti.size(), 100u);
  ASSERT_LT(before.ti.size(), 4000u);

  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "Quit" : "Default");
    FaultRun f;
    f.run.disk.SetFile("data.txt", data);
    f.run.fs.FailNth(Op::kRead, 3, 30, false, "data.txt");
    if (!quit) f.run.handler.answers = {HandlerAnswer::kFalse};
    EXPECT_EQ(f.Read(true), !quit);
    ASSERT_EQ(f.run.handler.records.size(), 1u);
    EXPECT_EQ(ERRORMESSAGE(f.run.handler.records[0]), "Error SDF/1010  Read error: data.txt");
    if (quit) {
      EXPECT_EQ(f.run.handler.quit_report,
                "\r\nError SDF/1010  Read error: data.txt (DOS Error 30)"
                "\r\nCalled from __DBAPP(0)  \r\nCalled from __DBSDF(0)  "
                "\r\nCalled from KORVANE(144)  ");
    } else {
      std::int64_t pmid_lines = 0;
      for (std::size_t at = 0; (at = head.find("PMID- ", at)) != std::string::npos; ++at) {
        ++pmid_lines;
      }
      EXPECT_TRUE(f.read.complete);
      EXPECT_EQ(f.read.records, pmid_lines);
    }
    EXPECT_EQ(f.Table("ti", {"nr", "pmid", "ti", "ad", "so"}), before.ti);
    EXPECT_EQ(static_cast<std::int64_t>(f.Table("data", {"field"}).size()), before.data_records);
  }
}

// The lines of data as a data2.txt holds them: tag, then the value from column 4.
Rows Data2Lines(const std::string& data2) {
  Rows lines;
  for (std::size_t at = 0; at < data2.size();) {
    std::size_t end = data2.find("\r\n", at);
    if (end == std::string::npos) end = data2.size();
    const std::string line = data2.substr(at, end - at);
    lines.push_back({std::string(TRIM(line.substr(0, 3))),
                     std::string(TRIM(line.size() > 3 ? line.substr(3) : ""))});
    at = end + 2;
  }
  return lines;
}

// A write of data2.txt fails: the write error names data2.txt with retry and default.
// Default: data2.txt is cut back to the runs handed on before, and the pass sees exactly
// what the file holds; Retry writes the rest and the tables are whole; Quit reports the
// import's statement.
TEST(LineFeed, AFailingData2IsReported) {
  const std::string data = LongDownload(false);
  const Tables whole = Read(data, false);
  ASSERT_EQ(whole.ti.size(), 4000u);
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of data2.txt fails, Default");
    FaultRun f;
    f.run.disk.SetFile("data.txt", data);
    f.run.fs.FailNth(Op::kWrite, n, 112, false, "data2.txt");
    f.run.handler.answers = {HandlerAnswer::kFalse};
    ASSERT_TRUE(f.Read(false));
    if (f.run.fs.faults_fired() == 0) break;  // past the last write
    ASSERT_EQ(f.run.handler.records.size(), 1u);
    ExpectError(f.run.handler.records[0], {.oscode = 112,
                                           .can_retry = true,
                                           .can_default = true,
                                           .message = "Error SDF/1011  Write error: data2.txt"});
    const std::string data2 = f.run.disk.Contents("data2.txt");
    ASSERT_LT(data2.size(), data.size());
    const Rows lines = Data2Lines(data2);
    EXPECT_EQ(f.Table("data", {"field", "line"}), data2.empty() ? Rows{} : lines);
    const std::int64_t pt_lines = static_cast<std::int64_t>(
        std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l[0] == "PT"; }));
    EXPECT_EQ(static_cast<std::int64_t>(f.Table("ti", {"nr"}).size()), pt_lines);
  }
  EXPECT_GT(n, 4) << "data2.txt is written in several pieces";
  {
    SCOPED_TRACE("Retry after a failed write");
    FaultRun f;
    f.run.disk.SetFile("data.txt", data);
    f.run.fs.FailNth(Op::kWrite, 2, 112, false, "data2.txt");
    f.run.handler.answers = {HandlerAnswer::kTrue};
    ASSERT_TRUE(f.Read(false));
    EXPECT_EQ(f.run.handler.records.size(), 1u);
    EXPECT_EQ(f.Table("ti", {"nr", "pmid", "ti", "ad", "so"}), whole.ti);
    EXPECT_EQ(f.run.disk.Contents("data2.txt").size(), data.size());
  }
  {
    SCOPED_TRACE("Quit after a failed write");
    FaultRun f;
    f.run.disk.SetFile("data.txt", data);
    f.run.fs.FailNth(Op::kWrite, 2, 112, false, "data2.txt");
    EXPECT_FALSE(f.Read(false));
    EXPECT_EQ(f.run.handler.quit_report,
              "\r\nError SDF/1011  Write error: data2.txt (DOS Error 112)"
              "\r\nCalled from FWRITE(0)  \r\nCalled from __DBAPP(0)  "
              "\r\nCalled from __DBSDF(0)  \r\nCalled from KORVANE(298)  ");
  }
  {
    SCOPED_TRACE("data2.txt cannot be created");
    FaultRun f;
    f.run.disk.SetFile("data.txt", data);
    f.run.fs.FailNth(Op::kOpen, 1, 5, true, "data2.txt");
    EXPECT_FALSE(f.Read(false));
    EXPECT_EQ(f.run.handler.quit_report,
              "\r\nError SDF/1004  Create error: data2.txt (DOS Error 5)"
              "\r\nCalled from FCREATE(0)  \r\nCalled from KORVANE(265)  ");
  }
}

// A read of data.txt fails in the Web of Knowledge normalisation, first or midway: the
// read error names data.txt as the PubMed import's does (Quit and Default). Default:
// the records before the failure are read; Quit: the run ends there.
TEST(LineFeed, AWebOfKnowledgeReadErrorIsReported) {
  const std::string data = LongDownload(false);
  for (const int n : {1, 2}) {
    for (const bool quit : {false, true}) {
      SCOPED_TRACE("read " + std::to_string(n) + (quit ? ", Quit" : ", Default"));
      FaultRun f;
      f.run.disk.SetFile("data.txt", data);
      f.run.fs.FailNth(Op::kRead, n, 30, false, "data.txt");
      if (!quit) f.run.handler.answers = {HandlerAnswer::kFalse};
      EXPECT_EQ(f.Read(false), !quit);
      ASSERT_EQ(f.run.handler.records.size(), 1u);
      ExpectError(f.run.handler.records[0], {.can_retry = false,
                                             .can_default = true,
                                             .message = "Error SDF/1010  Read error: data.txt"});
      if (quit) {
        EXPECT_EQ(f.run.handler.quit_report,
                  "\r\nError SDF/1010  Read error: data.txt (DOS Error 30)"
                  "\r\nCalled from FREAD(0)  \r\nCalled from __DBAPP(0)  "
                  "\r\nCalled from __DBSDF(0)  \r\nCalled from KORVANE(298)  ");
        continue;
      }
      // The records of the first read stand; none of the failing read's.
      const std::size_t rows = f.Table("ti", {"nr"}).size();
      if (n == 1) {
        EXPECT_EQ(rows, 0u);
      } else {
        EXPECT_GT(rows, 0u);
        EXPECT_LT(rows, 4000u);
      }
      EXPECT_EQ(Data2Lines(f.run.disk.Contents("data2.txt")).size(),
                f.Table("data", {"field"}).size());
    }
  }
}

// Every write of data.dbf while the reader runs is the import's: the full windows as it
// appends, and the last one when the lines run out (not later, when data is closed). A
// pass that steps back over the window's edge writes nothing, so each failing write
// names the import's statement.
TEST(LineFeed, EveryWriteOfDataIsTheImports) {
  for (const bool pubmed : {true, false}) {
    for (const int lead : {0, 1}) {
      SCOPED_TRACE(std::string(pubmed ? "PubMed" : "Web of Knowledge") + ", lead " +
                   std::to_string(lead));
      // Two lines to a record: after each title the pass looks at the next line and steps
      // back. With a leading line of no tag or without, one of the two runs has such a
      // step on every edge of the window.
      std::string data = lead ? (pubmed ? "XX  - lead\r\n" : "XX lead\r\n") : "";
      for (int k = 1; k <= (pubmed ? 9000 : 600); ++k) {
        const std::string id = std::to_string(k);
        data += pubmed ? "PMID- " + id + "\r\nTI  - Title " + id + "\r\n"
                       : "PT J\r\nTI Title " + id + "\r\n";
      }
      const std::string line = pubmed ? "144" : "298";
      int import_writes = 0;
      for (int n = 3;; ++n) {  // the first two write the new table's header
        SCOPED_TRACE("write " + std::to_string(n) + " of data.dbf fails");
        FaultRun f;
        f.run.disk.SetFile("data.txt", data);
        f.run.fs.FailNth(Op::kWrite, n, 112, false, "data.dbf");
        if (f.Read(pubmed)) {
          // Past the last write of the reader: every line reached data.dbf before it ended.
          const std::string file = f.run.disk.Contents("data.dbf");
          const auto u16 = [&](std::size_t at) {
            return static_cast<std::size_t>(static_cast<unsigned char>(file[at]) |
                                            static_cast<unsigned char>(file[at + 1]) << 8);
          };
          const auto lines = static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n'));
          EXPECT_EQ(file.size(), u16(8) + lines * u16(10));
          break;
        }
        ++import_writes;
        const std::string& report = f.run.handler.quit_report;
        EXPECT_EQ(report.substr(0, 53), "\r\nError DBFNTX/1011  Write error: data.dbf (DOS Error");
        EXPECT_NE(report.find("\r\nCalled from __DBAPP(0)  "), std::string::npos) << report;
        EXPECT_EQ(report.substr(report.size() - 28), "\r\nCalled from KORVANE(" + line + ")  ")
            << report;
      }
      EXPECT_GE(import_writes, 2) << "more than one window of lines";
    }
  }
}

}  // namespace
}  // namespace korvane
