// Whole runs of the program on an in-memory disk and terminal: the screens a user meets,
// the alert and report of a missing download, Retry after the file was put in place, and
// a fault loop that fails every file operation of a run in turn.
#include "app/run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <random>
#include <regex>
#include <sstream>

#include "console/terminal.h"
#include "report/report.h"
#include "table/table_store.h"
#include "support/faulty_file_system.h"

namespace korvane {
namespace {

std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct StringStream final : ErrorStream {
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

constexpr char kSmallDownload[] =
    "PMID- 1\r\nDP  - 2001\r\nTI  - A title that goes\r\n      on and on\r\n"
    "FAU - Doe, Jane\r\nAU  - Doe J\r\nAD  - Somewhere\r\nTA  - J Test\r\n"
    "JT  - Journal of Tests\r\nMH  - *Humans/epidemiology\r\nMH  - Male\r\nSO  - J Test. 2001.\r\n"
    "\r\nPMID- 2\r\nTI  - Second\r\nAU  - Roe R\r\nMH  - Male\r\nSO  - J Test. 2002.\r\n";

// The error stream of a terminal session: its text shows at the terminal's cursor.
struct TerminalStream final : ErrorStream {
  explicit TerminalStream(console::MemoryTerminal& t) : term(t) {}
  void Write(std::string_view bytes) override {
    text.append(bytes);
    term.Write(bytes);
  }
  bool ShowsOnTerminal() const override { return true; }
  console::MemoryTerminal& term;
  std::string text;
};

std::string Trimmed(std::string row) { return row.erase(row.find_last_not_of(' ') + 1); }

struct MemoryRun {
  MemoryFileSystem disk;
  FixedClock clock{{2026, 12, 15, 9, 30, 0}};
  console::MemoryTerminal term{25, 80};
  StringStream err;

  app::RunResult Go(FileSystem& fs) { return app::Run(fs, clock, term, err, "korvane"); }
  app::RunResult Go() { return Go(disk); }
};

TEST(Run, ShowsTheIntroductionThePromptAndTheClosingScreen) {
  MemoryRun run;
  run.disk.SetFile("data.txt", ReadSourceFile("examples/data.txt"));
  run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
  std::vector<std::string> prompt, closing;
  int prompt_attr = 0;
  run.term.SetReadHook([&] {
    std::string text = run.term.ScreenText();
    if (prompt.empty() && text.find("(2) Medline (TR) downloads?") != std::string::npos) {
      prompt = run.term.ScreenRows();
      prompt_attr = run.term.AttrAt(20, 41);
      run.term.Type("\r");
    } else if (closing.empty() && text.find("Press any key to continue...") != std::string::npos) {
      closing = run.term.ScreenRows();
      run.term.Type("y");
    }
  });
  app::RunResult result = run.Go();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(run.err.text, "");
  ASSERT_EQ(prompt.size(), 25u);
  auto row = [](const std::vector<std::string>& rows, int r) {
    std::string s = rows[r];
    return s.erase(s.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(row(prompt, 0), "");
  EXPECT_EQ(row(prompt, 1), "");
  EXPECT_EQ(row(prompt, 2), "  This program organizes downloads of PubMed in the Medline format");
  EXPECT_EQ(row(prompt, 7), "  files can be related (e.g., in MSAccess) using the field \"nr\".");
  EXPECT_EQ(row(prompt, 13), "");
  EXPECT_EQ(row(prompt, 20), " Do you use (1) PubMed -- default -- or  1");
  EXPECT_EQ(row(prompt, 21), "            (2) Medline (TR) downloads?");
  EXPECT_EQ(prompt_attr, 112) << "the field is black on light grey";

  ASSERT_EQ(closing.size(), 25u);
  EXPECT_EQ(row(closing, 2), "The output is contained in the following files:");
  EXPECT_EQ(row(closing, 6), "*  4.  pajek.vec provides the vector for an overlay in Pajek.");
  // Below the four, the outputs people open; no base-map hint when there is a map.
  EXPECT_EQ(row(closing, 8), "   Also: ti.csv, au.csv, mh.csv, qualif.csv, ad.csv (the tables in");
  EXPECT_EQ(row(closing, 9), "   UTF-8), overlay.svg (the overlay as a picture), overlay.json (a");
  EXPECT_EQ(row(closing, 10),
            "   map for VOSviewer Online) and report.txt (what the outputs hold).");
  EXPECT_EQ(row(closing, 12), "Press any key to continue...");
  for (const std::string& r : closing) EXPECT_LE(row({r}, 0).size(), 68u) << r;

  for (const char* name : {"ti.dbf", "ti.dbt", "au.dbf", "mh.dbf", "qualif.dbf", "matrix.txt",
                           "labels.sps", "vos.txt", "pajek.vec", "string.wos"}) {
    EXPECT_TRUE(run.disk.Exists(name)) << name;
  }
  // The echoed search string follows the key: "y" was shown after the wait's text.
  EXPECT_NE(run.term.ScreenText().find(" )"), std::string::npos);
}

// A download that is missing, or that another program holds so that it cannot be opened
// (it is not skipped quietly), shows the open error with Quit, Retry and Default, and
// Quit reports it.
TEST(Run, UnreadableDownloadShowsTheOpenErrorAndQuitWritesTheReport) {
  struct Case {
    const char* what;
    bool held;               // data.txt is there, held by another program
    const char* os_text;     // as the alert and the report show it
    std::size_t os_column;   // where the alert shows it, centred
  };
  const Case kCases[] = {
      {"missing", false, "(DOS Error 2)", 34},
      {"held by another program", true, "(DOS Error 32)", 33},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryRun run;
    run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
    std::unique_ptr<File> holder;
    if (c.held) {
      run.disk.SetFile("data.txt", kSmallDownload);
      holder = run.disk.Open("data.txt", OpenMode::kReadWriteExclusive).value;
      ASSERT_TRUE(holder);
    }
    std::vector<std::string> alert;
    std::vector<int> attrs;
    run.term.Type("\r");
    run.term.SetReadHook([&] {
      if (alert.empty() && run.term.ScreenText().find("Open error") != std::string::npos) {
        alert = run.term.ScreenRows();
        for (int col : {20, 27, 35, 44}) attrs.push_back(run.term.AttrAt(13, col));
        run.term.Type("q");
      }
    });
    app::RunResult result = run.Go();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_FALSE(result.fatal);
    EXPECT_EQ(run.err.text, std::string("\r\nError SDF/1001  Open error: data.txt ") + c.os_text +
                                "\r\nCalled from __DBAPP(0)  \r\nCalled from __DBSDF(0)  "
                                "\r\nCalled from KORVANE(144)  ");
    ASSERT_EQ(alert.size(), 25u);
    EXPECT_EQ(alert[10].substr(22, 36), "Error SDF/1001  Open error: data.txt");
    EXPECT_EQ(alert[11].substr(c.os_column, std::string(c.os_text).size()), c.os_text);
    EXPECT_EQ(alert[13].substr(27, 24), " Quit    Retry    Defaul");
    EXPECT_EQ(static_cast<unsigned char>(alert[9][20]), 0xDA);   // top left corner
    EXPECT_EQ(static_cast<unsigned char>(alert[14][59]), 0xD9);  // bottom right corner
    EXPECT_EQ(attrs, (std::vector<int>{79, 31, 79, 79}));
    // The tables were created before the import and are closed and whole.
    EXPECT_EQ(run.disk.Contents("ti.dbf").size(), 387u);
  }
}

TEST(Run, RetryAfterTheDownloadWasPutInPlaceCompletesTheRun) {
  MemoryRun run;
  run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
  bool retried = false;
  run.term.Type("\r");
  run.term.SetReadHook([&] {
    if (!retried && run.term.ScreenText().find("Open error") != std::string::npos) {
      retried = true;
      run.disk.SetFile("data.txt", kSmallDownload);
      run.term.Type("r");
    }
  });
  app::RunResult result = run.Go();
  EXPECT_TRUE(retried);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(run.err.text, "");
  EXPECT_EQ(run.disk.Contents("string.wos"), "PMID = (\r\n1 OR \r\n2\r\n )");
}

// Without a base map the open error comes first; Default goes on without the overlay:
// the closing screen says so and where the map comes from, and every other output is
// made. The run passed a failure, so it does not end as a success.
TEST(Run, DefaultOnAMissingMapGoesOnWithoutTheOverlay) {
  MemoryRun run;
  run.disk.SetFile("data.txt", kSmallDownload);
  run.disk.SetFile("vos.txt", "from an earlier run");
  std::vector<std::string> closing;
  bool alert = false;
  run.term.Type("\r");
  run.term.SetReadHook([&] {
    const std::string text = run.term.ScreenText();
    if (!alert && text.find("Open error: korvane.dbf") != std::string::npos) {
      alert = true;
      run.term.Type("d");
    } else if (closing.empty() && text.find("Press any key to continue...") != std::string::npos) {
      closing = run.term.ScreenRows();
      run.term.Type("y");
    }
  });
  const app::RunResult result = run.Go();
  EXPECT_TRUE(alert);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(run.err.text, "");
  ASSERT_EQ(closing.size(), 25u);
  EXPECT_EQ(Trimmed(closing[6]), "*  4.  pajek.vec provides the vector for an overlay in Pajek.");
  EXPECT_EQ(Trimmed(closing[8]),
            "   Also: ti.csv, au.csv, mh.csv, qualif.csv, ad.csv (the tables in");
  EXPECT_EQ(Trimmed(closing[9]), "   UTF-8) and report.txt (what the outputs hold).");
  EXPECT_EQ(Trimmed(closing[10]),
            "   No base map korvane.dbf: the overlay was skipped (no vos.txt,");
  EXPECT_EQ(Trimmed(closing[11]), "   pajek.vec, overlay.svg, overlay.json).");
  EXPECT_EQ(Trimmed(closing[12]),
            "   The base map korvane.dbf is made with korvane-basemap from the");
  EXPECT_EQ(Trimmed(closing[14]).substr(0, 11), "   https://");
  EXPECT_EQ(Trimmed(closing[16]), "Press any key to continue...");
  for (const char* name :
       {"ti.dbf", "matrix.txt", "labels.sps", "string.wos", "report.txt", "ti.csv"})
    EXPECT_TRUE(run.disk.Exists(name)) << name;
  for (const char* name : {"vos.txt", "pajek.vec", "overlay.svg", "overlay.json", "pajek.net"})
    EXPECT_FALSE(run.disk.Exists(name)) << name;
  EXPECT_EQ(run.disk.Contents("string.wos"), "PMID = (\r\n1 OR \r\n2\r\n )");
}

// A run in a folder that another run holds ends at once: the one message, exit code 1,
// nothing on the screen and no file touched.
TEST(Run, SecondRunInAHeldFolderEndsAtOnce) {
  MemoryRun run;
  run.disk.SetFile("data.txt", kSmallDownload);
  run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
  ASSERT_TRUE(run.disk.HoldFolder().ok());  // the first run
  FaultyFileSystem counting(run.disk);
  app::RunResult result = run.Go(counting);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(result.fatal);
  EXPECT_EQ(run.err.text, app::kFolderHeldMessage);
  EXPECT_EQ(counting.calls(FileOp::kAny), 0);
  EXPECT_FALSE(run.disk.Exists("temp.dbf"));
  EXPECT_EQ(run.term.output(), "");
  // Once the first run has let go, a run goes through and lets go in turn.
  run.disk.ReleaseFolder();
  run.term.Type("\r");
  EXPECT_EQ(run.Go().exit_code, 0);
  EXPECT_TRUE(run.disk.HoldFolder().ok());
}

// The run report on a download with a record without an SO line (no ti row), a PMID
// saved twice and a heading the base map lacks: each fact as the outputs hold it.
TEST(Run, ReportStatesWhatTheOutputsHold) {
  MemoryRun run;
  run.disk.SetFile("data.txt",
                   "PMID- 11\r\nDP  - 2001 Jan\r\nTI  - One\r\nMH  - Neoplasms\r\nMH  - *Zebrafish/genetics\r\n"
                   "SO  - J. 2001.\r\n\r\nPMID- 12\r\nTI  - No source\r\nAU  - Roe R\r\n"
                   "MH  - Zebrafish\r\n\r\nPMID- 11\r\nTI  - One again\r\n"
                   "MH  - Neoplasms\r\nSO  - J. 2001.\r\n");
  run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
  ASSERT_EQ(run.Go().exit_code, 0) << run.err.text;
  EXPECT_EQ(run.disk.Contents("report.txt"),
            "korvane run report\r\n"
            "source: PubMed MEDLINE\r\n"
            "records read (PMID lines): 3\r\n"
            "ti rows: 2\r\n"
            "au rows: 1\r\n"
            "mh rows: 4\r\n"
            "qualif rows: 1\r\n"
            "records without a ti row: 1\r\n"
            "no ti row: n2 PMID 12\r\n"
            "PMIDs occurring more than once: 1\r\n"
            "repeated PMID: 11 2 times\r\n"
            "records without a PMID: 0\r\n"
            "records without headings: 0\r\n"
            "lines with bytes outside ASCII: 0\r\n"
            "lines not valid UTF-8 (their stray bytes shown as U+FFFD): 0\r\n"
            "distinct headings (matrix columns): 2\r\n"
            "base map MeSH year: unknown\r\n"
            "occurrences whose heading the base map lacks: 2 of 4 (50.0%)\r\n"
            "headings found in the base map: 1\r\n"
            "headings not found in the base map: 1\r\n"
            "occurrences of headings not found: 2\r\n"
            "not found: 2 Zebrafish\r\n"
            "map points: 60\r\n"
            "map points with occurrences: 1\r\n"
            "publication year 2001: 1\r\n"
            "no publication year: 1\r\n"
            "variety (headings with records on the base map): 1\r\n"
            "balance (Shannon evenness): 0.000000\r\n"
            "Rao-Stirling diversity: 0.000000\r\n");
  // The record without a ti row counts in no figure of the study.
  EXPECT_EQ(run.disk.Contents("years.csv"),
            "\xEF\xBB\xBFheading,records,2001,growth\r\n\"Neoplasms\",2,1,\r\n\"Zebrafish\",1,1,\r\n");
  const std::string svg = run.disk.Contents("overlay.svg");
  EXPECT_TRUE(std::regex_search(svg, std::regex("<title>MeSH overlay of [^<:]+: 3 records, 1 headings "
                                                "matched in the base map</title>")));
  EXPECT_NE(svg.find("<title>Neoplasms (own occurrences 2, rolled-up weight "), std::string::npos)
      << "the one disc";
  EXPECT_TRUE(run.disk.Exists("overlay.json") && run.disk.Exists("pajek.net"));
  // The terminal shows nothing of the report; a batch terminal prints it after the run.
  EXPECT_EQ(run.term.ScreenText().find("korvane run report"), std::string::npos);
}

// The run report takes the records read and their PMIDs from what the reader noted as it
// imported the lines; they must be what the work files hold: the same report as one made
// from the files of the finished run alone (data.dbf, data2.txt).
TEST(Run, TheReportFromTheReadersNotesIsTheReportOfTheFiles) {
  struct Case {
    const char* name;
    const char* keys;
    std::string data;
  };
  const Case cases[] = {
      {"PubMed: repeated PMIDs, a record without a ti row, LF line ends", "\r",
       "PMID- 11\nTI  - One\nSO  - J.\nPMID- 12\nAU  - Roe R\nPMID- 11\n      PMID- 13\n"
       "SO  - J.\nPMID- 14"},
      {"Web of Knowledge: header lines, a tag holding PT, a final byte 26", "2",
       "FN Thomson\r\nXPT no record\r\nPT J\r\nUT MEDLINE:5\r\nMH Lung.\r\nPT J\r\n"
       "UT MEDLINE:6\r\n PT\r\nPT\x1a"},
      {"Web of Knowledge: LF alone, bytes 255 and 254, a CR at the end of a piece", "2",
       "\xff\xfePT J\nUT X:1\n" + std::string(83, 'a') + "\r\nPT J\nUT X:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRun run;
    run.disk.SetFile("data.txt", c.data);
    run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
    run.term.Type(c.keys);
    ASSERT_EQ(run.Go().exit_code, 0) << run.err.text;
    StringStream err;
    ErrorSystem errors(err, run.disk, run.clock);
    Settings settings;
    Context ctx{run.disk, run.clock, errors, settings};
    table::TableStore db(ctx);
    const bool pubmed = c.keys[0] == '\r';
    const std::string from_files = report::ReportText(report::GatherFacts(db, pubmed));
    EXPECT_EQ(run.disk.Contents("report.txt"), from_files);
    EXPECT_NE(from_files.find(pubmed ? "records read (PMID lines): " : "records read (PT lines): "),
              std::string::npos);
  }
  // A download without a record separator ends the run before any file is written.
  MemoryRun run;
  run.disk.SetFile("data.txt", "FN Thomson\r\nVR 1.0\r\n");
  run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
  run.term.Type("2");
  ASSERT_EQ(run.Go().exit_code, 1) << run.err.text;
  EXPECT_FALSE(run.disk.Exists("temp.dbf"));
  EXPECT_FALSE(run.disk.Exists("report.txt"));
}

TEST(Run, BatchModePrintsTheReportAfterTheRun) {
  MemoryRun run;
  console::MemoryTerminal batch(25, 80, /*batch=*/true);
  run.disk.SetFile("data.txt", kSmallDownload);
  run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
  ASSERT_EQ(app::Run(run.disk, run.clock, batch, run.err, "korvane").exit_code, 0);
  std::string report = run.disk.Contents("report.txt");
  for (std::size_t at; (at = report.find("\r\n")) != std::string::npos;) report.replace(at, 2, "\n");
  const std::string& out = batch.output();
  ASSERT_GE(out.size(), report.size());
  EXPECT_EQ(out.substr(out.size() - report.size()), report);
  EXPECT_NE(out.find(" )\nkorvane run report\n"), std::string::npos) << "after the search string";
}

// After the end the shell starts on a clean line: the cursor stands at column 0 of the
// row below the last one written, by the screen or by a report on the error stream.
TEST(Run, TheCursorEndsOnTheLineBelowTheLastRowWritten) {
  struct Case {
    const char* name;
    bool with_data;
    const char* keys;
    const char* last_row;  // the row above the cursor, trimmed
  } cases[] = {
      {"normal end", true, "\ry", " )"},
      {"Quit at the alert", false, "\rq", "Called from KORVANE(144)"},
      {"cancel at the prompt", true, "\x1b" "c", "KORVANE (24) in korvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRun run;
    if (c.with_data) run.disk.SetFile("data.txt", kSmallDownload);
    run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
    TerminalStream err(run.term);
    run.term.Type(c.keys);
    app::Run(run.disk, run.clock, run.term, err, "korvane");
    std::vector<std::string> rows = run.term.ScreenRows();
    const int r = run.term.cursor_row();
    EXPECT_EQ(run.term.cursor_col(), 0);
    ASSERT_GT(r, 0);
    EXPECT_EQ(Trimmed(rows[r]), "") << "a line of its own";
    EXPECT_EQ(Trimmed(rows[r - 1]), c.last_row);
    EXPECT_TRUE(run.term.unknown().empty());
  }
}

// A file system on which the n-th open finds no memory: the allocation fails as a real
// one does, through the run's new-handler, and std::bad_alloc unwinds the run from there.
class NoMemoryAtOpen final : public FileSystem {
 public:
  NoMemoryAtOpen(FileSystem& base, int nth) : base_(base), nth_(nth) {}
  IoResult<std::unique_ptr<File>> Open(std::string_view name, OpenMode mode) override {
    if (++opens_ == nth_) {
      if (std::new_handler watch = std::get_new_handler()) watch();
      throw std::bad_alloc();
    }
    return base_.Open(name, mode);
  }
  IoStatus Remove(std::string_view name) override { return base_.Remove(name); }
  bool Exists(std::string_view name) override { return base_.Exists(name); }
  int opens() const { return opens_; }

 private:
  FileSystem& base_;
  int nth_;
  int opens_ = 0;
};

// Memory runs out at any point of a run (here: at each open in turn): an unrecoverable
// error, reported once with the routines where it happened, exit code 1, the cursor on
// a line of its own below the screen's text.
TEST(Run, MemoryExhaustedAnywhereIsAnUnrecoverableError) {
  MemoryRun counting;
  counting.disk.SetFile("data.txt", kSmallDownload);
  counting.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
  NoMemoryAtOpen count_fs(counting.disk, 0);
  counting.term.Type("\ry");
  ASSERT_EQ(counting.Go(count_fs).exit_code, 0);
  const int total = count_fs.opens();
  ASSERT_GT(total, 10);
  for (int n = 1; n <= total; n += std::max(1, total / 40)) {
    SCOPED_TRACE("no memory at open " + std::to_string(n));
    MemoryRun run;
    run.disk.SetFile("data.txt", kSmallDownload);
    run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
    NoMemoryAtOpen fs(run.disk, n);
    // The terminal's output processing starts a line at the left edge on a line feed.
    struct OutputProcessed final : ErrorStream {
      explicit OutputProcessed(console::MemoryTerminal& t) : term(t) {}
      void Write(std::string_view bytes) override {
        text.append(bytes);
        for (char c : bytes) term.Write(c == '\n' ? "\r\n" : std::string_view(&c, 1));
      }
      bool ShowsOnTerminal() const override { return true; }
      console::MemoryTerminal& term;
      std::string text;
    } err(run.term);
    run.term.Type("\ry");
    app::RunResult result = app::Run(fs, run.clock, run.term, err, "korvane");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.fatal);
    const std::string head = "\r\nUnrecoverable error 9004: Memory exhausted\r\n";
    ASSERT_EQ(err.text.substr(0, head.size()), head) << err.text;
    EXPECT_EQ(err.text.find("Unrecoverable", 5), std::string::npos) << "one report";
    if (n > 1) {
      EXPECT_NE(err.text.find("Called from "), std::string::npos) << err.text;
    }
    EXPECT_NE(run.disk.Contents("error.log").find("Memory exhausted"), std::string::npos);
    EXPECT_EQ(run.term.cursor_col(), 0);
    EXPECT_EQ(Trimmed(run.term.ScreenRows()[run.term.cursor_row()]), "");
  }
}

// Fails the n-th file operation of a whole run, for every n: each run ends through the
// error system, never with a crash or an unrecoverable error, and a report names the
// failure when the run ends on Quit. A run that ends with exit code 0 gave every output
// whole, as a run without the fault does.
TEST(Run, EveryFailingFileOperationEndsCleanly) {
  const char* const kOutputs[] = {
      "ti.dbf",     "ti.dbt",      "au.dbf",          "mh.dbf",          "qualif.dbf",
      "ad.dbf",     "matrix.txt",  "labels.sps",      "vos.txt",         "pajek.vec",
      "string.wos", "matrix.mtx",  "matrix_rows.txt", "matrix_cols.txt", "matrix.sps",
      "ti.csv",     "au.csv",      "mh.csv",          "qualif.csv",      "ad.csv",
      "report.txt", "overlay.svg", "overlay.json",    "pajek.net",       "years.csv"};
  MemoryRun counting;
  counting.disk.SetFile("data.txt", kSmallDownload);
  counting.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
  FaultyFileSystem count_fs(counting.disk);
  ASSERT_EQ(counting.Go(count_fs).exit_code, 0);
  const int total = count_fs.calls(FileOp::kAny);
  ASSERT_GT(total, 50);

  int ended_by_quit = 0;
  for (int n = 1; n <= total + 1; ++n) {
    MemoryRun run;
    run.disk.SetFile("data.txt", kSmallDownload);
    run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
    FaultyFileSystem fs(run.disk);
    fs.FailNth(FileOp::kAny, n);
    app::RunResult result = run.Go(fs);
    SCOPED_TRACE("fault at operation " + std::to_string(n));
    EXPECT_FALSE(result.fatal) << run.err.text;
    if (result.exit_code == 1) {
      ++ended_by_quit;
      EXPECT_EQ(run.err.text.substr(0, 8), "\r\nError ") << run.err.text;
    } else {
      EXPECT_EQ(result.exit_code, 0);
      for (const char* name : kOutputs)
        EXPECT_EQ(run.disk.Contents(name), counting.disk.Contents(name)) << name;
    }
  }
  EXPECT_GT(ended_by_quit, 0);
}

// The disk fills while the tables are written, from each write in turn (in steps): Quit at
// the alert ends the run with that one report. The closing on the way out fails again on
// the full disk; that failure goes to the log file, not to the user a second time.
TEST(Run, DiskFullWhileTheTablesAreWrittenGivesOneReport) {
  int logged = 0;
  int n = 1;
  for (;; n += 7) {
    ASSERT_LT(n, 5000) << "the run writes more often than expected";
    MemoryRun run;
    run.disk.SetFile("data.txt", ReadSourceFile("examples/data.txt"));
    run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
    FaultyFileSystem fs(run.disk);
    fs.Spare(std::string(ErrorSystem::kLogName));
    fs.FailNth(FileOp::kWrite, n, /*persistent=*/true);
    app::RunResult result = run.Go(fs);
    if (fs.faults_fired() == 0) break;  // past the last write of the run
    SCOPED_TRACE("disk full from write " + std::to_string(n));
    EXPECT_FALSE(result.fatal);
    EXPECT_EQ(result.exit_code, 1);
    std::size_t reports = 0;
    for (std::size_t at = run.err.text.find("\r\nError "); at != std::string::npos;
         at = run.err.text.find("\r\nError ", at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, 1u) << run.err.text;
    EXPECT_NE(run.err.text.find("Write error: "), std::string::npos) << run.err.text;
    const std::string log = run.disk.Contents("error.log");
    if (!log.empty()) {
      ++logged;
      EXPECT_EQ(log.substr(0, log.find('\n')),
                "Error while closing after the end of the run - korvane");
      // A table closed by DBCLOSEALL, or the report file that gets its gathered output.
      const bool table =
          log.find("\nTerminated at: 2026.12.15 09:30:00\nError DBFNTX/1011  Write error: ") !=
              std::string::npos &&
          log.find(" (DOS Error 112)\nCalled from DBCLOSEALL(0)\n" + std::string(72, '-') +
                   "\n") != std::string::npos;
      const bool report_file =
          log.find("\nTerminated at: 2026.12.15 09:30:00\nError TERM/2014  Write error: ") !=
              std::string::npos &&
          log.find(" (DOS Error 112)\n" + std::string(72, '-') + "\n") != std::string::npos;
      EXPECT_TRUE(table || report_file) << log;
    }
  }
  EXPECT_GT(n, 100);
  EXPECT_GT(logged, 0) << "no run failed again while closing";
}

// Seeded random downloads for both readers: tags in any order, continuation lines, long
// lines, slashes and dots, control bytes, LF or CR LF. Every run ends normally, or, for
// a download that is not one or an answer that contradicts it, with its one message
// before any file is written.
TEST(Run, RandomDownloadsRunToTheEnd) {
  const char* tags[] = {"PMID- ", "TI  - ", "AD  - ", "AU  - ", "FAU - ", "AUID- ", "MH  - ",
                        "SO  - ", "DP  - ", "TA  - ", "JT  - ", "      ", "PT  ", "TI ",
                        "AU ", "MH ", "UT ", "SO ", "AB ", "C1 ", "   ", "ER", ""};
  const char pieces[] = "ab /.*:X\t\x1A\xFF\xFE\r";
  std::mt19937 rng(20261215);
  int read = 0;
  int refused = 0;
  for (int round = 0; round < 24; ++round) {
    std::string download;
    const int lines = std::uniform_int_distribution<int>(0, 120)(rng);
    const bool lf_only = round % 3 == 0;
    for (int i = 0; i < lines; ++i) {
      download += tags[std::uniform_int_distribution<int>(0, std::size(tags) - 1)(rng)];
      const int len = std::uniform_int_distribution<int>(0, i % 17 == 0 ? 300 : 40)(rng);
      for (int j = 0; j < len; ++j) {
        download += pieces[std::uniform_int_distribution<int>(0, sizeof pieces - 2)(rng)];
      }
      download += lf_only ? "\n" : "\r\n";
    }
    MemoryRun run;
    run.disk.SetFile("data.txt", download);
    run.disk.SetFile("korvane.dbf", ReadSourceFile("examples/korvane.dbf"));
    run.term.Type(round % 2 == 0 ? "1" : "2");
    app::RunResult result = run.Go();
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_FALSE(result.fatal);
    if (result.exit_code == 1) {
      EXPECT_EQ(run.err.text.substr(0, 14), "\r\ndata.txt is ") << run.err.text;
      EXPECT_FALSE(run.disk.Exists("temp.dbf"));
      ++refused;
    } else {
      EXPECT_EQ(result.exit_code, 0) << run.err.text;
      EXPECT_EQ(run.err.text, "");
      ++read;
    }
  }
  EXPECT_GT(read, 5);
  EXPECT_GT(refused, 5);
}

}  // namespace
}  // namespace korvane
