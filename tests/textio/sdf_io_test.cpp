// Line splitting of the fixed-width import and buffered writing of the export, at the
// byte level, across every way a line end can fall between two reads.
#include "textio/sdf_io.h"

#include <gtest/gtest.h>

#include <random>

#include "textio_fixture.h"

namespace korvane::textio {
namespace {

using test::FailingFileSystem;
using test::Op;

// Splits bytes into fixed-width records with SdfLineReader and compares them with tables of
// expected lines, with a plain second splitter and with a source that delivers uneven pieces;
// SdfWriter is checked for order and failures. The reader needs Start once and then Next for each
// line, until Next gives false. The text is taken from record() after each Next that gives true.
// One set of line cases serves both the file tests and the source test, so a rule changed there
// has to hold for both.
std::vector<std::string> Split(std::string bytes, std::size_t width, bool lf_ends_line,
                               std::size_t chunk) {
  MemoryFileSystem disk;
  disk.SetFile("in.txt", std::move(bytes));
  auto file = disk.Open("in.txt", OpenMode::kReadShared).value;
  SdfLineReader reader(*file, width, lf_ends_line, chunk);
  EXPECT_TRUE(reader.Start().ok());
  std::vector<std::string> records;
  for (;;) {
    IoResult<bool> next = reader.Next();
    EXPECT_TRUE(next.ok());
    // The end of the input and a failed read both have to stop the loop, or a reader that keeps
    // failing would never let the test finish.
    if (!next.ok() || !next.value) break;
    records.emplace_back(reader.record());
  }
  return records;
}

// Chunk sizes that put every line end of the cases on a read boundary somewhere.
constexpr std::size_t kChunks[] = {1, 2, 3, 5, 7, kSdfChunk};

// Each expected record is exactly `width` bytes, cut or filled with blanks, so its length says
// nothing about the length of the line it came from.
struct LineCase {
  const char* name;
  std::string bytes;
  std::size_t width;
  bool lf_ends_line;
  std::vector<std::string> records;
};

std::vector<LineCase> LineCases() {
  const std::string long_line(200, 'L');
  // Without LF mode only the pair CR LF ends a line: "a\r\r\nb" at width 2 gives "a\r" and "b ",
  // the first CR being data. One byte 26 at the very end is dropped and no more, so "ab\x1a\x1a"
  // at width 4 keeps one as "ab\x1a ". A line end closes a line but opens none, so "ab\r\n" is one
  // record.
  return {
      {"empty line between lines", "abc\r\n\r\nxyz\r\n", 5, false, {"abc  ", "     ", "xyz  "}},
      {"last line without line end", "ab\r\ncd", 3, false, {"ab ", "cd "}},
      {"line end at the end starts no line", "ab\r\n", 3, false, {"ab "}},
      {"line end and byte 26 at the end", "ab\r\n\x1a", 3, false, {"ab "}},
      {"only the final byte 26 is dropped", "ab\x1a\x1a", 4, false, {"ab\x1a "}},
      {"final byte 26 after text", "ab\x1a", 3, false, {"ab "}},
      {"byte 26 inside a line is data",
       "a\x1a"
       "b\r\n",
       3,
       false,
       {"a\x1a"
        "b"}},
      {"empty file", "", 3, false, {}},
      {"only byte 26", "\x1a", 3, false, {}},
      {"only a line end", "\r\n", 2, false, {"  "}},
      {"leading empty line", "\r\nab", 2, false, {"  ", "ab"}},
      {"lone LF lines are one line", "a\nb\nc\n", 4, false, {"a\nb\n"}},
      {"lone LF at start is data", "\nab", 3, false, {"\nab"}},
      {"lone CR is data", "a\rb\r\n", 3, false, {"a\rb"}},
      {"CR CR LF keeps the first CR", "a\r\r\nb", 2, false, {"a\r", "b "}},
      {"trailing CR is data", "abc\r", 4, false, {"abc\r"}},
      {"tabs and high bytes kept", "\t\xff\x80\x01\r\n", 4, false, {"\t\xff\x80\x01"}},
      {"long line cut, next line follows",
       long_line + "\r\nnext\r\n",
       126,
       false,
       {std::string(126, 'L'), "next" + std::string(122, ' ')}},
      {"line of exactly W", "abcd\r\nef", 4, false, {"abcd", "ef  "}},
      {"width 0 still counts lines", "a\r\n\r\nb", 0, false, {"", "", ""}},
      {"LF mode: lone LF ends lines", "a\nb\nc\n", 2, true, {"a ", "b ", "c "}},
      {"LF mode: mixed line ends", "a\r\nb\nc", 2, true, {"a ", "b ", "c "}},
      {"LF mode: empty lines", "\n\n", 1, true, {" ", " "}},
      {"LF mode: lone CR is data", "a\rb\n", 3, true, {"a\rb"}},
      {"LF mode: CR LF at end and byte 26", "a\r\n\x1a", 1, true, {"a"}},
      {"LF mode: long line cut", "abcdef\nxy\n", 3, true, {"abc", "xy "}},
  };
}

TEST(SdfLineReader, FollowsTheLineRulesAtEveryReadBoundary) {
  for (const LineCase& c : LineCases()) {
    for (std::size_t chunk : kChunks) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      // With chunk 1 each CR LF pair is torn apart between two reads, so the reader has to wait
      // for the byte after a CR before it can call it data.
      EXPECT_EQ(Split(c.bytes, c.width, c.lf_ends_line, chunk), c.records);
    }
  }
}

// The rules written out plainly over the whole file, to check the reader against.
std::vector<std::string> ReferenceSplit(std::string bytes, std::size_t width, bool lf_mode) {
  if (!bytes.empty() && bytes.back() == '\x1a') bytes.pop_back();
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  // True while a line has begun and not ended. It tells "ab\r\n", which gives one line, from
  // "ab\r\ncd", whose last line has no line end but still counts.
  bool open = false;
  while (at < bytes.size()) {
    open = true;
    // At the last byte, compare looks at one byte only, so a lone CR there does not match and
    // falls through to the data branch.
    if (bytes.compare(at, 2, "\r\n") == 0) {
      lines.push_back(line);
      line.clear();
      at += 2;
      open = false;
    } else if (lf_mode && bytes[at] == '\n') {
      lines.push_back(line);
      line.clear();
      at += 1;
      open = false;
    } else {
      line.push_back(bytes[at++]);
    }
  }
  if (open) lines.push_back(line);
  for (std::string& l : lines) {
    // One call does both jobs: at width 3 "ab" becomes "ab " and "abcd" becomes "abc". It runs
    // after the splitting, so the cut part of a long line never shows up as a new one.
    l.resize(width, ' ');
  }
  return lines;
}

TEST(SdfLineReader, AgreesWithPlainRulesOnRandomFiles) {
  // The fixed seed gives the same 3000 files on each run, so a disagreement can be repeated.
  std::mt19937 rng(20240611);
  // Few different bytes make line ends frequent: a CR LF pair starts at about one place in 36,
  // where evenly spread bytes would hardly ever form one.
  const char alphabet[] = {'a', 'b', '\r', '\n', '\x1a', ' '};
  for (int round = 0; round < 3000; ++round) {
    std::size_t size = rng() % 40;
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(alphabet[rng() % sizeof alphabet]);
    // Widths run from 0 to 7 and sizes from 0 to 39, so empty files and records without columns
    // come up too.
    const std::size_t width = rng() % 8;
    const bool lf_mode = rng() % 2 == 0;
    const std::size_t chunk = 1 + rng() % 9;
    SCOPED_TRACE(::testing::PrintToString(bytes) + " width " + std::to_string(width) + " chunk " +
                 std::to_string(chunk) + (lf_mode ? " lf" : ""));
    ASSERT_EQ(Split(bytes, width, lf_mode, chunk), ReferenceSplit(bytes, width, lf_mode));
  }
}

// Bytes that another step produces as they are taken, in pieces of any size (a short
// piece is not the end; only an empty one is): the same lines as from a file that holds
// them.
TEST(SdfLineReader, ASourceGivingPiecesOfAnySizeGivesTheSameLines) {
  struct Pieces final : SdfSource {
    Pieces(std::string b, std::size_t p) : bytes(std::move(b)), piece(p) {}
    IoResult<std::size_t> Read(char* out, std::size_t n) override {
      // The piece size never falls below 1, so for a request of at least one byte the result is 0
      // only when all bytes are given out, which is what tells the reader of the end.
      const std::size_t take = std::min({n, piece, bytes.size() - at});
      bytes.copy(out, take, at);
      at += take;
      // Sizes go round 1, 2, 3, 4, 1, so short pieces and full ones alternate within one file; the
      // outer loop shifts where the round begins.
      piece = piece % 4 + 1;
      return {take};
    }
    std::string bytes;
    std::size_t piece;
    std::size_t at = 0;
  };
  for (const LineCase& c : LineCases()) {
    // A file's final byte 26 is the file's; a source delivers only the bytes that count.
    std::string bytes = c.bytes;
    if (!bytes.empty() && bytes.back() == '\x1a') bytes.pop_back();
    for (std::size_t chunk : kChunks) {
      for (std::size_t piece = 1; piece <= 4; ++piece) {
        SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk) + ", piece " +
                     std::to_string(piece));
        Pieces source(bytes, piece);
        SdfLineReader reader(source, c.width, c.lf_ends_line, chunk);
        ASSERT_TRUE(reader.Start().ok());
        std::vector<std::string> records;
        for (IoResult<bool> next; (next = reader.Next()).value;) {
          ASSERT_TRUE(next.ok());
          records.emplace_back(reader.record());
        }
        EXPECT_EQ(records, c.records);
      }
    }
  }
}

TEST(SdfLineReader, ReportsAFailedRead) {
  // Moves the fault one read further each time until a pass ends without meeting it. The file has
  // 32 bytes read 8 at a time, so the fault falls at the start, in the middle and near the end.
  for (int n = 1;; ++n) {
    MemoryFileSystem disk;
    disk.SetFile("in.txt", "line one\r\nline two\r\nline three\r\n");
    FailingFileSystem fs(disk);
    fs.FailNth(Op::kRead, n, 23);
    auto file = fs.Open("in.txt", OpenMode::kReadShared).value;
    SdfLineReader reader(*file, 4, false, 8);
    int lines = 0;
    // The first fault may already come out of Start, so its result counts as a failure of the pass
    // too.
    bool failed = !reader.Start().ok();
    while (!failed) {
      IoResult<bool> next = reader.Next();
      if (!next.ok()) {
        EXPECT_EQ(next.oscode, 23);
        failed = true;
      } else if (!next.value) {
        break;
      } else {
        ++lines;
      }
    }
    // No fault fired: there were fewer than n reads, and an undisturbed pass has to give all three
    // lines.
    if (fs.faults_fired() == 0) {
      EXPECT_EQ(lines, 3);
      break;
    }
    // A failed read must not pass for the end of the file, or an import would stop early and seem
    // whole.
    EXPECT_TRUE(failed) << "fault " << n;
  }
}

TEST(SdfWriter, KeepsLinesInOrderAcrossFlushes) {
  MemoryFileSystem disk;
  auto file = disk.Open("out.txt", OpenMode::kCreateExclusive).value;
  // Lines are 2 to 5 bytes long and the buffer holds 5, so most do not fit behind what is already
  // waiting and writes fall at changing places.
  SdfWriter out(*file, 5);
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    std::string line = std::string(static_cast<std::size_t>(i % 4), 'a' + i % 26) + "\r\n";
    expected += line;
    ASSERT_TRUE(out.Add(line).ok());
  }
  // What is still in the buffer reaches the file only here, so Flush has to come before Close;
  // written() is then the full 70 bytes.
  ASSERT_TRUE(out.Flush().ok());
  EXPECT_EQ(out.written(), expected.size());
  file->Close();
  EXPECT_EQ(disk.Contents("out.txt"), expected);
}

TEST(SdfWriter, ReturnsTheFailedWrite) {
  MemoryFileSystem disk;
  FailingFileSystem fs(disk);
  fs.FailNth(Op::kWrite, 2, kOsDiskFull);
  auto file = fs.Open("out.txt", OpenMode::kCreateExclusive).value;
  SdfWriter out(*file, 4);
  EXPECT_TRUE(out.Add("abcd").ok());
  // The failure comes out of Add itself, not only out of Flush, so a caller has to look at the
  // result of each Add.
  EXPECT_EQ(out.Add("efgh").oscode, kOsDiskFull);
}

}  // namespace
}  // namespace korvane::textio
