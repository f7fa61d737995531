// Byte files: in-place reads, counted writes, cutting, handles and their failures.
#include <gtest/gtest.h>

#include "textio/textio.h"
#include "support/expect_error.h"
#include "textio_fixture.h"

namespace korvane::textio {
namespace {

using korvane::test::ExpectError;

using test::Op;
using test::TestRun;

// Runs ByteFiles, and the ByteFileChecks built over it, against the in-memory disk of a TestRun. A
// test puts files on the disk, opens handles and compares results, buffers and the bytes left
// behind. ByteFiles tells failures by its results and FERROR, and the tests check that no error
// record appears, except for a file name that is not text. ByteFileChecks turns the same failures
// into records, which the handler answers from a queue that has to be filled before the call; once
// the queue is used up, an error ends the run with RunEnd. Faults are set just before the call
// meant to meet them.
TEST(ByteFiles, ReadsInPlaceAndKeepsTheRestOfTheBuffer) {
  TestRun run;
  run.disk.SetFile("data.txt", "abcdefg");
  ByteFiles files(run.ctx);
  const std::int64_t h = files.FOPEN("data.txt");
  ASSERT_GE(h, 0);
  std::string buffer(5, '.');
  EXPECT_EQ(files.FREAD(h, buffer, 5), 5);
  EXPECT_EQ(buffer, "abcde");
  EXPECT_EQ(files.FREAD(h, buffer, 5), 2);  // short only at the end
  // The two bytes left, "fg", replace "ab", while "cde" still stands from the read before. Only
  // the returned count tells which bytes are new.
  EXPECT_EQ(buffer, "fgcde");
  EXPECT_EQ(files.FREAD(h, buffer, 5), 0);  // at the end: nothing changes
  EXPECT_EQ(buffer, "fgcde");
  EXPECT_TRUE(files.FCLOSE(h));
}

TEST(ByteFiles, ReadChecksItsArguments) {
  struct Case {
    const char* name;
    std::size_t buffer_size;
    std::int64_t n;
    std::int64_t result;
    std::string buffer_after;
    std::string next_read;  // what a following 3-byte read gets
  };
  // A count may be larger than the buffer by one, not by two: with n 4, a buffer of 3 gets 3
  // bytes, but a buffer of 2 gets none. The last row is the same allowance with nothing to fill,
  // so its result is 0 as well.
  const Case kCases[] = {
      {"buffer one short of n reads what fits", 3, 4, 3, "abc", "def"},
      {"buffer two short of n reads nothing", 2, 4, 0, "..", "abc"},
      {"zero count", 3, 0, 0, "...", "abc"},
      {"negative count", 3, -1, 0, "...", "abc"},
      {"empty buffer, n 1", 0, 1, 0, "", "abc"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRun run;
    run.disk.SetFile("f", "abcdefgh");
    ByteFiles files(run.ctx);
    const std::int64_t h = files.FOPEN("f");
    std::string buffer(c.buffer_size, '.');
    EXPECT_EQ(files.FREAD(h, buffer, c.n), c.result);
    EXPECT_EQ(buffer, c.buffer_after);
    std::string next(3, ' ');
    // A second read shows whether the first moved the position: "def" after three bytes were
    // taken, "abc" when the first call took nothing.
    files.FREAD(h, next, 3);
    EXPECT_EQ(next, c.next_read);
  }
}

TEST(ByteFiles, WritesCountedBytesAndZeroCountCuts) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t n;  // -2: the form without a count
    std::int64_t result;
    std::string file;  // after "0123456789" was written and the position set to 4
  };
  const Case kCases[] = {
      {"count beyond the text", "abc", 10, 3, "0123abc789"},
      {"count within the text", "abc", 2, 2, "0123ab6789"},
      {"whole text", "abc", -2, 3, "0123abc789"},
      {"count 0 cuts at the position", "abc", 0, 0, "0123"},
      {"empty text cuts at the position", "", -2, 0, "0123"},
      {"negative count changes nothing", "abc", -1, 0, "0123456789"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRun run;
    run.disk.SetFile("out.txt", "0123456789");
    // Without this setting FCREATE would empty the file, and there would be no old bytes around
    // the position to see kept or cut.
    run.fs.create_keeps_contents = true;
    ByteFiles files(run.ctx);
    const std::int64_t h = files.FCREATE("out.txt");
    std::string skip(4, ' ');
    // Reading four bytes brings the position to 4. It also shows that a handle from FCREATE can
    // read, not only write.
    ASSERT_EQ(files.FREAD(h, skip, 4), 4);
    // The marker for the short form is -2 because -1 is itself a case: a negative count that must
    // reach FWRITE.
    const std::int64_t got = c.n == -2 ? files.FWRITE(h, c.text) : files.FWRITE(h, c.text, c.n);
    EXPECT_EQ(got, c.result);
    EXPECT_TRUE(files.FCLOSE(h));
    // At position 4 the text "abc" replaces "456" and "789" stays, so a write neither inserts nor
    // shortens. Only a count of 0, given or taken from an empty text, drops what lies behind the
    // position.
    EXPECT_EQ(run.disk.Contents("out.txt"), c.file);
  }
}

TEST(ByteFiles, CreateOpenEraseAndClose) {
  TestRun run;
  run.disk.SetFile("old.txt", "old content");
  ByteFiles files(run.ctx);
  const std::int64_t created = files.FCREATE("old.txt");
  EXPECT_GE(created, 0);
  EXPECT_EQ(run.disk.Contents("old.txt"), "");  // emptied
  EXPECT_EQ(files.FOPEN("missing.txt"), -1);
  // FCREATE holds its file: nobody opens it meanwhile, not even FOPEN of this run.
  EXPECT_EQ(files.FOPEN("old.txt"), -1);
  // A second FCREATE is refused too, and it must fail before emptying the file that the first
  // handle still holds.
  EXPECT_EQ(files.FCREATE("old.txt"), -1);
  EXPECT_EQ(files.FWRITE(created, "new"), 3);
  EXPECT_TRUE(files.FCLOSE(created));
  EXPECT_FALSE(files.FCLOSE(created));  // already closed
  EXPECT_EQ(run.disk.Contents("old.txt"), "new");

  EXPECT_EQ(files.FERASE("missing.txt"), -1);
  // FERASE answers 0 for success and -1 for failure, unlike FCLOSE, which answers true or false.
  // The erase comes after the close, when nobody holds the file any more.
  EXPECT_EQ(files.FERASE("old.txt"), 0);
  EXPECT_FALSE(run.disk.Exists("old.txt"));
  EXPECT_TRUE(run.handler.records.empty());
}

TEST(ByteFiles, HandlesAreNonNegativeAndReused) {
  TestRun run;
  run.disk.SetFile("a", "a");
  run.disk.SetFile("b", "b");
  ByteFiles files(run.ctx);
  const std::int64_t a = files.FOPEN("a");
  const std::int64_t b = files.FOPEN("b");
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  EXPECT_NE(a, b);
  // Each handle has its own position.
  const std::int64_t a2 = files.FOPEN("a");
  std::string buf(1, ' ');
  EXPECT_EQ(files.FREAD(a, buf, 1), 1);
  // The file is one byte long, so if both handles shared a position, this read would find the end
  // and return 0.
  EXPECT_EQ(files.FREAD(a2, buf, 1), 1);
  EXPECT_TRUE(files.FCLOSE(a));
  // The number of a closed handle is given out again, here for another file. A copy of the old
  // handle kept after FCLOSE would then reach "b".
  EXPECT_EQ(files.FOPEN("b"), a);
}

TEST(ByteFiles, NoFileHandleIsHarmless) {
  TestRun run;
  ByteFiles files(run.ctx);
  // -1 is what a failed open returns, so a caller may pass it on unchecked; 0 and 7 could be real
  // handles, but this ByteFiles has opened nothing.
  for (std::int64_t h : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{7}}) {
    SCOPED_TRACE(h);
    std::string buffer = "keep";
    EXPECT_EQ(files.FREAD(h, buffer, 4), 0);
    EXPECT_EQ(buffer, "keep");
    EXPECT_EQ(files.FWRITE(h, "abc"), 0);
    // The cutting form is tried as well, since it takes a path of its own where the handle is
    // good.
    EXPECT_EQ(files.FWRITE(h, "", 0), 0);
    EXPECT_FALSE(files.FCLOSE(h));
  }
  EXPECT_TRUE(run.handler.records.empty());
}

TEST(ByteFiles, FailuresShowOnlyInResults) {
  TestRun run;
  run.disk.SetFile("in.txt", "abc");
  ByteFiles files(run.ctx);
  // Writing to a file opened for reading fails quietly.
  const std::int64_t in = files.FOPEN("in.txt");
  EXPECT_EQ(files.FWRITE(in, "x"), 0);
  EXPECT_EQ(run.disk.Contents("in.txt"), "abc");

  // The next read fails with code 23. Its result is 0, the same as at the end of the file, so
  // FERROR is the only way to tell the two apart.
  run.fs.FailNth(Op::kRead, 1, 23);
  std::string buffer = "...";
  EXPECT_EQ(files.FREAD(in, buffer, 3), 0);
  EXPECT_EQ(files.FERROR(), 23);  // told from the end of the file
  EXPECT_EQ(files.FREAD(in, buffer, 3), 3);  // the position did not move
  // A call that succeeds sets FERROR back to 0, so the code has to be asked for right after the
  // call in question.
  EXPECT_EQ(files.FERROR(), 0);
  EXPECT_EQ(buffer, "abc");

  const std::int64_t out = files.FCREATE("out.txt");
  run.fs.FailNth(Op::kWrite, 1, kOsDiskFull);  // faults count calls from here on
  EXPECT_EQ(files.FWRITE(out, "full"), 0);
  EXPECT_EQ(files.FERROR(), kOsDiskFull);
  // A move by 0 from the current position returns that position. FWRITE answered 0 although "fu"
  // reached the file, so repeating the whole text would put it behind those two bytes.
  EXPECT_EQ(files.FSEEK(out, 0, 1), 2) << "the half that landed moved the position";
  run.fs.FailNth(Op::kOpen, 1, kOsTooManyOpen);
  EXPECT_EQ(files.FCREATE("more.txt"), -1);
  EXPECT_EQ(files.FERROR(), kOsTooManyOpen);
  run.fs.FailNth(Op::kClose, 1, 5);
  // A close can fail as well; its false result then comes with a code in FERROR.
  EXPECT_FALSE(files.FCLOSE(out));
  EXPECT_EQ(files.FERROR(), 5);
  EXPECT_EQ(files.FERASE("missing.txt"), -1);
  EXPECT_EQ(files.FERROR(), kOsNotFound);
  EXPECT_TRUE(run.handler.records.empty());
}

// The checked operations raise each failure once, naming the file, with the choices
// of the fixed-width transfer's errors, and act on the answer.
TEST(ByteFileChecks, FailuresAreRaisedWithTheirChoices) {
  {
    SCOPED_TRACE("create: retry makes the file, default gives no handle");
    TestRun run;
    ByteFiles files(run.ctx);
    ByteFileChecks checks(files, run.errors);
    run.fs.FailNth(Op::kOpen, 1, 5);
    // kTrue stands for Retry and kFalse for Default. Only the first open fails, so the retry
    // succeeds and one record remains.
    run.handler.answers = {HandlerAnswer::kTrue};
    const std::int64_t h = checks.Create("out.txt");
    EXPECT_GE(h, 0);
    ASSERT_EQ(run.handler.records.size(), 1u);
    ExpectError(run.handler.records[0], {.oscode = 5,
                                         .can_retry = true,
                                         .can_default = true,
                                         .message = "Error SDF/1004  Create error: out.txt"});
    // The fault is set anew because the earlier one fired once; the next open fails again, and
    // this time the answer leaves Create without a handle.
    run.fs.FailNth(Op::kOpen, 1, 5);
    run.handler.answers = {HandlerAnswer::kFalse};
    EXPECT_EQ(checks.Create("other.txt"), -1);
  }
  {
    SCOPED_TRACE("write: retry writes what did not land, default gives false");
    TestRun run;
    ByteFiles files(run.ctx);
    ByteFileChecks checks(files, run.errors);
    const std::int64_t h = checks.Create("out.txt");
    run.fs.FailNth(Op::kWrite, 1, kOsDiskFull);  // lands half: "ab"
    run.handler.answers = {HandlerAnswer::kTrue};
    EXPECT_TRUE(checks.Write(h, "abcd"));
    EXPECT_TRUE(checks.Write(h, "ef"));
    EXPECT_TRUE(checks.Close(h));
    // Retry sends only "cd", the part that had not landed. Sending all of "abcd" again would leave
    // "ababcdef".
    EXPECT_EQ(run.disk.Contents("out.txt"), "abcdef");
    ASSERT_EQ(run.handler.records.size(), 1u);
    ExpectError(run.handler.records[0],
                {.oscode = kOsDiskFull, .message = "Error SDF/1011  Write error: out.txt"});

    const std::int64_t again = checks.Create("out.txt");
    // A persistent fault makes the retry fail too, so the same error comes up twice: first
    // answered with Retry, then with Default, which makes Write return false.
    run.fs.FailNth(Op::kWrite, 1, kOsDiskFull, /*persistent=*/true);
    run.handler.answers = {HandlerAnswer::kTrue, HandlerAnswer::kFalse};
    EXPECT_FALSE(checks.Write(again, "abcd"));
    // One record from the first part of this block and two from the failing write, as the handler
    // notes each launch.
    EXPECT_EQ(run.handler.records.size(), 3u);
    EXPECT_EQ(run.handler.records.back().tries, 2) << "one record, launched twice";
  }
  {
    SCOPED_TRACE("open: a missing file may be quiet; a refused one shows as held");
    TestRun run;
    ByteFiles files(run.ctx);
    ByteFileChecks checks(files, run.errors);
    EXPECT_EQ(checks.Open("none.txt", /*missing_quiet=*/true), -1);
    EXPECT_TRUE(run.handler.records.empty());
    run.handler.answers = {HandlerAnswer::kFalse};
    EXPECT_EQ(checks.Open("none.txt", /*missing_quiet=*/false), -1);
    run.disk.SetFile("in.txt", "abc");
    run.fs.FailNth(Op::kOpen, 1, 5);
    // The quiet flag covers only a missing file. This one exists and is refused, so the error is
    // raised, and with no answer left in the queue the run ends.
    EXPECT_THROW(checks.Open("in.txt", true), RunEnd);
    // The fault carried code 5, yet the report shows 32: the refusal is told as a file held by
    // someone else.
    EXPECT_EQ(run.handler.quit_report,
              "\r\nError SDF/1001  Open error: in.txt (DOS Error 32)\r\nCalled from FOPEN(0)  ");
  }
  {
    SCOPED_TRACE("read: default only; -1 ends the reading; close errors are write errors");
    TestRun run;
    run.disk.SetFile("in.txt", "abc");
    ByteFiles files(run.ctx);
    ByteFileChecks checks(files, run.errors);
    const std::int64_t in = checks.Open("in.txt", false);
    run.fs.FailNth(Op::kRead, 1, 30);
    run.handler.answers = {HandlerAnswer::kFalse};
    std::string buffer(3, ' ');
    // Default gives -1 and not 0, so a caller's reading loop can tell a failed read from the end
    // of the file.
    EXPECT_EQ(checks.Read(in, buffer, 3), -1);
    ASSERT_EQ(run.handler.records.size(), 1u);
    ExpectError(run.handler.records[0],
                {.can_retry = false, .message = "Error SDF/1010  Read error: in.txt"});
    // The failed read left the position at the start, so all three bytes still come.
    EXPECT_EQ(checks.Read(in, buffer, 3), 3);
    const std::int64_t out = checks.Create("out.txt");
    run.fs.FailNth(Op::kClose, 1, kOsDiskFull);
    // Closing may be the moment when written bytes turn out not to have landed, so a failed close
    // is raised as a write error.
    EXPECT_THROW(checks.Close(out), RunEnd);
    EXPECT_EQ(run.handler.quit_report,
              "\r\nError SDF/1011  Write error: out.txt (DOS Error 112)\r\nCalled from "
              "FCLOSE(0)  ");
  }
}

TEST(ByteFiles, OpenWithANameThatIsNotTextRaisesArgumentError) {
  TestRun run;
  ByteFiles files(run.ctx);
  // The wrong type is raised even by plain ByteFiles, unlike a failing disk: it is a mistake in
  // the call, not in the file.
  EXPECT_THROW(files.FOPEN(Value::Logical(true)), RunEnd);
  ASSERT_EQ(run.handler.records.size(), 1u);
  ExpectError(run.handler.records[0], {.gencode = gen::kArgument,
                                       .can_substitute = true,
                                       .args = std::vector<std::string>{".T."},
                                       .message = "Error BASE/2021  Argument error: FOPEN"});
  // A handler that lets the run go on gets no handle.
  run.handler.answers = {HandlerAnswer::kNil};
  // With an answer that neither retries nor ends the run, FOPEN returns the same -1 as for a
  // missing file, so callers need no second check.
  EXPECT_EQ(files.FOPEN(Value()), -1);
}

}  // namespace
}  // namespace korvane::textio
