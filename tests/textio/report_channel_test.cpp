// The report channel: the shape of report files, the report switch, replacing and
// appending, and the report-file error.
#include <gtest/gtest.h>

#include "textio/textio.h"
#include "support/expect_error.h"
#include "textio_fixture.h"

namespace korvane::textio {
namespace {

using korvane::test::ExpectError;

using test::Op;
using test::TestRun;

// A line as two writes, the line break then the text, so that a failure can fall between
// them (QOUT hands both over in one write).
void Qout(ReportChannel& channel, std::string_view text) {
  channel.Write("\r\n");
  channel.Write(text);
}

TEST(ReportChannel, FileHoldsLinesAfterLineBreaksAndEndsWithMarker) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string file;
  };
  const Case kCases[] = {
      {"two lines", {"a", "b"}, "\r\na\r\nb\x1a"},
      {"no output", {}, "\x1a"},
      {"empty line", {""}, "\r\n\x1a"},
      {"bytes as they are", {"\t\r\x1a\xff"}, "\r\n\t\r\x1a\xff\x1a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRun run;
    run.settings.alternate = true;
    ReportChannel channel(run.ctx);
    EXPECT_EQ(channel.SetFile("labels.sps"), "");
    for (const std::string& line : c.lines) Qout(channel, line);
    // The output is gathered and written when the file is closed.
    EXPECT_EQ(run.disk.Contents("labels.sps"), "");
    EXPECT_EQ(channel.SetFile(""), "labels.sps");
    EXPECT_EQ(run.disk.Contents("labels.sps"), c.file);
    EXPECT_TRUE(run.handler.records.empty());
  }
}

// Files for other programs (labels.sps, string.wos): no closing byte 26, and on request
// no line break before the first line; only the next file opened is plain.
TEST(ReportChannel, PlainFilesEndWithTheirLastLine) {
  struct Case {
    const char* name;
    bool no_first_break;
    std::vector<std::string> lines;
    bool whole_writes;  // QOUT's one write per line instead of break and text apart
    std::string file;
  };
  const Case kCases[] = {
      {"marker left out", false, {"a", "b"}, false, "\r\na\r\nb"},
      {"first break left out", true, {"PMID = (", " )"}, false, "PMID = (\r\n )"},
      {"first break left out of a whole line", true, {"x", "y"}, true, "x\r\ny"},
      {"empty first line", true, {"", "z"}, false, "\r\nz"},
      {"no output", true, {}, false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRun run;
    run.settings.alternate = true;
    ReportChannel channel(run.ctx);
    channel.NextFilePlain(c.no_first_break);
    channel.SetFile("string.wos");
    for (const std::string& line : c.lines) {
      if (c.whole_writes) {
        channel.Write("\r\n" + line);
      } else {
        Qout(channel, line);
      }
    }
    channel.SetFile("temp.txt");
    EXPECT_EQ(run.disk.Contents("string.wos"), c.file);
    Qout(channel, "w");
    channel.SetFile("");
    EXPECT_EQ(run.disk.Contents("temp.txt"), "\r\nw\x1a") << "the next file is a report file";
  }
}

TEST(ReportChannel, SwitchAndFileAreIndependent) {
  TestRun run;
  ReportChannel channel(run.ctx);
  // Switch on with no file: the output goes nowhere and nothing is raised.
  run.settings.alternate = true;
  Qout(channel, "screen only");
  channel.SetFile("temp.txt");
  run.settings.alternate = false;
  Qout(channel, "hidden");
  run.settings.alternate = true;
  Qout(channel, "shown");
  channel.SetFile("");
  EXPECT_EQ(run.disk.Contents("temp.txt"), "\r\nshown\x1a");
  EXPECT_TRUE(run.handler.records.empty());
  // Closing while the switch is off still writes the marker.
  channel.SetFile("temp.txt");
  run.settings.alternate = false;
  channel.SetFile("");
  EXPECT_EQ(run.disk.Contents("temp.txt"), "\x1a");
}

TEST(ReportChannel, OpeningAnotherFileClosesTheFirst) {
  TestRun run;
  run.settings.alternate = true;
  ReportChannel channel(run.ctx);
  channel.SetFile("one.txt");
  Qout(channel, "1");
  EXPECT_EQ(channel.SetFile("two"), "one.txt");  // ".txt" is added
  EXPECT_EQ(channel.file_name(), "two.txt");
  EXPECT_EQ(run.settings.alternate_file, "two.txt");
  Qout(channel, "2");
  EXPECT_EQ(run.disk.Contents("one.txt"), "\r\n1\x1a");
  EXPECT_EQ(channel.SetFile(""), "two.txt");
  EXPECT_EQ(run.settings.alternate_file, "");
  EXPECT_EQ(channel.SetFile(""), "");
  EXPECT_EQ(run.disk.Contents("two.txt"), "\r\n2\x1a");
  EXPECT_FALSE(run.disk.Exists("two"));
}

TEST(ReportChannel, ReplacesOrAppendsAnExistingFile) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    bool additive;
    std::string after;
  };
  const Case kCases[] = {
      {"replaced", "old text\x1a", false, "\r\nx\x1a"},
      {"appended over the marker", "old\x1a", true, "old\r\nx\x1a"},
      {"appended without marker", "old", true, "old\r\nx\x1a"},
      {"only the last marker is overwritten", "o\x1a\x1a", true, "o\x1a\r\nx\x1a"},
      {"appending to a missing file creates it", nullptr, true, "\r\nx\x1a"},
      {"appending to an empty file", "", true, "\r\nx\x1a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRun run;
    if (c.before) run.disk.SetFile("string.wos", c.before);
    run.settings.alternate = true;
    ReportChannel channel(run.ctx);
    channel.SetFile("string.wos", c.additive);
    Qout(channel, "x");
    channel.SetFile("");
    EXPECT_EQ(run.disk.Contents("string.wos"), c.after);
  }
}

TEST(ReportChannel, ClosesWithMarkerWhenDestroyed) {
  TestRun run;
  run.settings.alternate = true;
  {
    ReportChannel channel(run.ctx);
    channel.SetFile("r.txt");
    Qout(channel, "end");
  }
  EXPECT_EQ(run.disk.Contents("r.txt"), "\r\nend\x1a");
}

TEST(ReportChannel, CreateErrorOffersRetryAndDefault) {
  // Default: no report file, output reaches the screen only.
  {
    TestRun run;
    auto holder = run.disk.Open("temp.txt", OpenMode::kCreateExclusive).value;
    run.handler.answers = {HandlerAnswer::kFalse};
    run.settings.alternate = true;
    ReportChannel channel(run.ctx);
    EXPECT_EQ(channel.SetFile("temp.txt"), "");
    ASSERT_EQ(run.handler.records.size(), 1u);
    ExpectError(run.handler.records[0], {.oscode = kOsSharingViolation,
                                         .can_retry = true,
                                         .can_default = true,
                                         .message = "Error TERM/2013  Create error: temp.txt"});
    EXPECT_FALSE(channel.is_open());
    EXPECT_EQ(channel.file_name(), "");
    Qout(channel, "lost");
    holder->Close();
    EXPECT_EQ(run.disk.Contents("temp.txt"), "");
  }
  // Retry after the other holder let go: the file opens.
  {
    TestRun run;
    auto holder = run.disk.Open("temp.txt", OpenMode::kCreateExclusive).value;
    run.handler.answers = {HandlerAnswer::kTrue};
    run.handler.before_answer = [&] { holder->Close(); };
    run.settings.alternate = true;
    ReportChannel channel(run.ctx);
    channel.SetFile("temp.txt");
    EXPECT_EQ(run.handler.records.size(), 1u);
    EXPECT_EQ(run.handler.records[0].tries, 1);
    Qout(channel, "ok");
    channel.SetFile("");
    EXPECT_EQ(run.disk.Contents("temp.txt"), "\r\nok\x1a");
  }
  // An additive open that fails raises the same error.
  {
    TestRun run;
    run.disk.SetFile("old.txt", "x");
    run.fs.FailNth(Op::kOpen, 1, kOsAccessDenied);
    run.handler.answers = {HandlerAnswer::kTrue};
    ReportChannel channel(run.ctx);
    channel.SetFile("old.txt", true);
    ASSERT_EQ(run.handler.records.size(), 1u);
    EXPECT_EQ(run.handler.records[0].oscode, kOsAccessDenied);
    EXPECT_TRUE(channel.is_open());
  }
}

// Output goes out in pieces of 64 KiB and at the closing. A write that stops short on a
// full disk is reported where it happens; Retry writes the rest in place, Default lets go
// of the file (with what reached it) and output goes on to the screen only.
TEST(ReportChannel, WriteErrorOffersRetryAndDefault) {
  TestRun run;
  run.settings.alternate = true;
  run.handler.answers = {HandlerAnswer::kTrue, HandlerAnswer::kFalse};
  ReportChannel channel(run.ctx);
  channel.SetFile("string.wos");
  const std::string line(100, 'x');
  std::string expected;
  run.fs.FailNth(Op::kWrite, 1, kOsDiskFull);
  int lines = 0;
  while (run.handler.records.empty()) {
    ASSERT_LT(lines, 1000);
    ASSERT_EQ(run.disk.Contents("string.wos"), "") << "written before a piece was full";
    Qout(channel, line);
    expected += "\r\n" + line;
    ++lines;
  }
  EXPECT_EQ(lines, 64 * 1024 / 102 + 1) << "the line that fills the first piece";
  ExpectError(run.handler.records[0],
              {.oscode = kOsDiskFull, .message = "Error TERM/2014  Write error: string.wos"});
  EXPECT_TRUE(run.disk.Contents("string.wos") == expected) << "written on Retry";
  Qout(channel, "lost");
  run.fs.FailNth(Op::kWrite, 1, kOsDiskFull);
  EXPECT_EQ(channel.SetFile(""), "string.wos");
  EXPECT_EQ(run.handler.records.size(), 2u);
  EXPECT_FALSE(channel.is_open());
  EXPECT_EQ(channel.file_name(), "");
  Qout(channel, "screen only");
  // The file keeps what reached it: the first piece, and what landed of the last.
  const std::string kept = run.disk.Contents("string.wos");
  EXPECT_TRUE(kept.compare(0, expected.size(), expected) == 0);
  EXPECT_TRUE(std::string("\r\nlost").compare(0, kept.size() - expected.size(),
                                               kept.substr(expected.size())) == 0);
}

TEST(ReportChannel, QuitEndsTheRunFromTheCreateError) {
  TestRun run;
  auto holder = run.disk.Open("labels.sps", OpenMode::kCreateExclusive).value;
  ReportChannel channel(run.ctx);
  EXPECT_THROW(channel.SetFile("labels.sps"), RunEnd);
  EXPECT_EQ(run.handler.quit_report,
            "\r\nError TERM/2013  Create error: labels.sps (DOS Error 32)");
}

}  // namespace
}  // namespace korvane::textio
