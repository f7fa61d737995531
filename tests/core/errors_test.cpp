// The error record's message, the launch rules and the reports of the error core.
#include "core/errors.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <new>

#include "core/clock.h"
#include "core/file_system.h"

namespace korvane {
namespace {

struct StringStream final : ErrorStream {
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// Answers from a script; counts the records it saw.
struct ScriptedHandler final : ErrorHandler {
  HandlerAnswer Handle(ErrorSystem&, ErrorRecord& error) override {
    seen.push_back(error);
    HandlerAnswer a = answers.empty() ? HandlerAnswer::kNil : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
  std::deque<HandlerAnswer> answers;
  std::vector<ErrorRecord> seen;
};

struct Fixture {
  StringStream err;
  MemoryFileSystem fs;
  FixedClock clock{{2026, 3, 4, 5, 6, 7}};
  ErrorSystem errors{err, fs, clock, "/usr/bin/korvane"};
};

ErrorRecord OpenError() {
  ErrorRecord e;
  e.subsystem = "SDF";
  e.gencode = gen::kOpen;
  e.subcode = 1001;
  e.filename = "data.txt";
  e.oscode = 2;
  e.can_retry = e.can_default = true;
  return e;
}

TEST(ErrorMessage, BuildsTheTextsOfTheReports) {
  ErrorRecord open = OpenError();
  EXPECT_EQ(ERRORMESSAGE(open), "Error SDF/1001  Open error: data.txt");
  EXPECT_EQ(OsText(open), "(DOS Error 2)");

  ErrorRecord var;
  var.gencode = gen::kVariableNotExist;
  var.subcode = 1003;
  var.operation = "NUMBER";
  EXPECT_EQ(ERRORMESSAGE(var), "Error BASE/1003  Variable does not exist: NUMBER");
  EXPECT_EQ(OsText(var), "");

  ErrorRecord odd;
  odd.severity = 1;
  odd.subsystem = "";
  odd.has_subcode = false;
  odd.gencode = 44;  // no description of its own
  EXPECT_EQ(ERRORMESSAGE(odd), "Warning ???" "/???  ");

  ErrorRecord own;
  own.description = "own words";
  own.gencode = gen::kOpen;
  own.subcode = 7;
  own.filename = "f";
  own.operation = "ignored when a file is named";
  EXPECT_EQ(ERRORMESSAGE(own), "Error BASE/7  own words: f");
}

TEST(Launch, MapsAnswersToRetryAndDefault) {
  Fixture f;
  ScriptedHandler h;
  f.errors.SetHandler(&h);
  h.answers = {HandlerAnswer::kTrue, HandlerAnswer::kFalse};
  ErrorRecord e = OpenError();
  EXPECT_EQ(f.errors.Launch(e), LaunchResult::kRetry);
  EXPECT_EQ(f.errors.Launch(e), LaunchResult::kDefault);
  EXPECT_EQ(e.tries, 2);
}

TEST(Launch, AnswerTheRecordDoesNotAllowIsUnrecoverable9001) {
  Fixture f;
  ScriptedHandler h;
  f.errors.SetHandler(&h);
  h.answers = {HandlerAnswer::kTrue};
  ErrorRecord e = OpenError();
  e.can_retry = false;
  ScopedRoutine proc(f.errors.stack(), "KORVANE", 144, "korvane");
  try {
    f.errors.Launch(e);
    FAIL() << "no FatalEnd";
  } catch (const FatalEnd& end) {
    EXPECT_EQ(end.number, 9001);
  }
  EXPECT_EQ(f.err.text,
            "\r\nUnrecoverable error 9001: Error recovery failure\r\n"
            "Called from KORVANE(144) in korvane\n");
  EXPECT_EQ(f.fs.Contents("error.log"),
            "Application Internal Error - /usr/bin/korvane\n"
            "Terminated at: 2026.03.04 05:06:07\n"
            "Unrecoverable error 9001: Error recovery failure\n"
            "Called from KORVANE(144) in korvane\n" +
                std::string(72, '-') + "\n");
}

TEST(Launch, NoHandlerIs9002) {
  Fixture f;
  ErrorRecord e = OpenError();
  try {
    f.errors.Launch(e);
    FAIL();
  } catch (const FatalEnd& end) {
    EXPECT_EQ(end.number, 9002);
  }
  EXPECT_NE(f.err.text.find("No ERRORBLOCK() for error"), std::string::npos);
}

// A handler that fails again inside itself: the ninth nested launch is 9003.
struct RecursiveHandler final : ErrorHandler {
  HandlerAnswer Handle(ErrorSystem& errors, ErrorRecord& error) override {
    ++depth;
    ErrorRecord again = error;
    return errors.LaunchSubstitute(again);
  }
  int depth = 0;
};

TEST(Launch, RunawayNestingIs9003) {
  Fixture f;
  RecursiveHandler h;
  f.errors.SetHandler(&h);
  ErrorRecord e = OpenError();
  try {
    f.errors.LaunchSubstitute(e);
    FAIL();
  } catch (const FatalEnd& end) {
    EXPECT_EQ(end.number, 9003);
  }
  EXPECT_EQ(h.depth, 8);
  // The count goes back to zero as the launches unwind: a fresh launch works.
  ScriptedHandler ok;
  ok.answers = {HandlerAnswer::kFalse};
  f.errors.SetHandler(&ok);
  EXPECT_EQ(f.errors.Launch(e), LaunchResult::kDefault);
}

TEST(Reports, QuitReportNamesEveryActiveRoutine) {
  Fixture f;
  CallStack& s = f.errors.stack();
  ScopedRoutine proc(s, "KORVANE", 0, "korvane");
  s.SetLine(626);
  ScopedRoutine eval(s, "DBEVAL");
  ScopedRoutine block(s, "KORVANE", 626, "korvane", true);
  ErrorRecord e;
  e.gencode = gen::kVariableNotExist;
  e.subcode = 1003;
  e.operation = "NUMBER";
  EXPECT_EQ(f.errors.QuitReport(e),
            "\r\nError BASE/1003  Variable does not exist: NUMBER"
            "\r\nCalled from (b)KORVANE(626)  "
            "\r\nCalled from DBEVAL(0)  "
            "\r\nCalled from KORVANE(626)  ");
  ErrorRecord open = OpenError();
  EXPECT_EQ(f.errors.QuitReport(open).substr(0, 54),
            "\r\nError SDF/1001  Open error: data.txt (DOS Error 2)\r\n");
}

TEST(Reports, CancelWritesTheReportAndUnwindsWithTheExitCode) {
  Fixture f;
  ScopedRoutine proc(f.errors.stack(), "KORVANE", 25, "korvane");
  ScopedRoutine wait(f.errors.stack(), "INKEY");
  try {
    f.errors.Cancel();
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
  EXPECT_EQ(f.err.text, "\r\nCancelled at: INKEY (0)\r\nKORVANE (25) in korvane\r\n");
}

// Memory runs out deep in the run: the routines of the failed allocation are named in
// the report although the run has unwound past them when it is written.
TEST(Reports, MemoryExhaustedNamesTheRoutinesOfTheFailedAllocation) {
  Fixture f;
  ScopedRoutine proc(f.errors.stack(), "KORVANE", 626, "korvane");
  {
    ScopedRoutine eval(f.errors.stack(), "DBEVAL");
    ScopedRoutine block(f.errors.stack(), "KORVANE", 626, "korvane", true);
    f.errors.NoteMemoryFailure();
  }
  try {
    f.errors.MemoryExhausted();
    FAIL() << "no FatalEnd";
  } catch (const FatalEnd& end) {
    EXPECT_EQ(end.number, 9004);
  }
  const std::string calls =
      "Called from (b)KORVANE(626) in korvane\n"
      "Called from DBEVAL(0)\n"
      "Called from KORVANE(626) in korvane\n";
  EXPECT_EQ(f.err.text, "\r\nUnrecoverable error 9004: Memory exhausted\r\n" + calls);
  EXPECT_EQ(f.fs.Contents("error.log"),
            "Application Internal Error - /usr/bin/korvane\n"
            "Terminated at: 2026.03.04 05:06:07\n"
            "Unrecoverable error 9004: Memory exhausted\n" +
                calls + std::string(72, '-') + "\n");
}

// A failed allocation passes the watch's new-handler, which notes where it happened
// before std::bad_alloc is thrown.
TEST(Reports, MemoryWatchNotesTheFailedAllocation) {
  Fixture f;
  {
    MemoryWatch watch(f.errors);
    ScopedRoutine proc(f.errors.stack(), "KORVANE", 144, "korvane");
    // What operator new does when the allocator has nothing (under AddressSanitizer a
    // failed allocation ends the process instead, so the handler is called directly).
    std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    EXPECT_THROW(handler(), std::bad_alloc);
  }
  EXPECT_EQ(std::get_new_handler(), nullptr) << "the watch ended with its run";
  EXPECT_THROW(f.errors.MemoryExhausted(), FatalEnd);
  EXPECT_EQ(f.err.text,
            "\r\nUnrecoverable error 9004: Memory exhausted\r\nCalled from KORVANE(144) in korvane\n");
}

// A disk on which nothing can be written: files open, every write fails with code 112.
class FullDisk final : public FileSystem {
 public:
  explicit FullDisk(MemoryFileSystem& files) : files_(files) {}
  IoResult<std::unique_ptr<File>> Open(std::string_view name, OpenMode mode) override {
    auto opened = files_.Open(name, mode);
    if (!opened.ok()) return opened;
    return {std::make_unique<FullFile>(std::move(opened.value)), 0};
  }
  IoStatus Remove(std::string_view name) override { return files_.Remove(name); }
  bool Exists(std::string_view name) override { return files_.Exists(name); }

 private:
  struct FullFile final : File {
    explicit FullFile(std::unique_ptr<File> f) : file(std::move(f)) {}
    IoResult<std::size_t> ReadAt(std::uint64_t at, void* b, std::size_t n) override {
      return file->ReadAt(at, b, n);
    }
    IoResult<std::size_t> WriteAt(std::uint64_t, const void*, std::size_t) override {
      return {0, 112};
    }
    IoResult<std::uint64_t> Size() override { return file->Size(); }
    IoStatus Truncate(std::uint64_t size) override { return file->Truncate(size); }
    IoStatus Close() override { return file->Close(); }
    std::unique_ptr<File> file;
  };
  MemoryFileSystem& files_;
};

// The log that an entry cannot be written to is not left behind empty; a log that holds
// earlier entries stays as it was.
TEST(Reports, LogOnAFullDiskIsNotLeftEmpty) {
  MemoryFileSystem files;
  FullDisk disk(files);
  StringStream err;
  FixedClock clock{{2026, 3, 4, 5, 6, 7}};
  ErrorSystem errors{err, disk, clock, "korvane"};
  ErrorRecord e = OpenError();
  errors.EndRun();
  EXPECT_THROW(errors.Launch(e), RunEnd);
  EXPECT_FALSE(files.Exists("error.log"));
  EXPECT_THROW(errors.Unrecoverable(9001, "Error recovery failure"), FatalEnd);
  EXPECT_FALSE(files.Exists("error.log"));
  EXPECT_NE(err.text.find("Unrecoverable error 9001"), std::string::npos)
      << "the report on the error stream goes out anyway";

  files.SetFile("error.log", "earlier\n");
  EXPECT_THROW(errors.Launch(e), RunEnd);
  EXPECT_EQ(files.Contents("error.log"), "earlier\n");
}

}  // namespace
}  // namespace korvane
