// The finishing copy from temp.txt into an output file: line breaks of the first piece,
// end-of-file bytes, trailing blanks, block boundaries.
#include <gtest/gtest.h>

#include "analysis/analysis.h"
#include "support/program_fixture.h"

namespace korvane {
namespace {

using Services = test::ProgramFixture;

TEST(Finish, CopiesWorkFilesIntoCleanOutputs) {
  const std::string block(512, 'x');
  struct Case {
    const char* name;
    std::string input;
    int k;
    std::string replacement;
    std::string output;
  };
  const Case cases[] = {
      {"report file, first line break dropped", "\r\nid,label\r\n1,a\x1A", 10, "",
       "id,label\r\n1,a"},
      {"matrix rows keep their blanks but the last", " 1,0,\"n1\"  \r\n 0,1,\"n2\"  \r\n\x1A", 3,
       " ", " 1,0,\"n1\"  \r\n 0,1,\"n2\"  \r\n"},
      {"a line break inside the first piece becomes the replacement", "a\r\nb\ncdefgh", 5, "-",
       "a-b-cdefgh"},
      {"byte 26 in the middle becomes a blank", "0123456789ab\x1A" "cd", 10, "",
       "0123456789ab cd"},
      {"a full last block loses the blank of its byte 26", "0123456789" + block.substr(1) + "\x1A",
       10, "", "0123456789" + block.substr(1)},
      {"a full last block after a full one", "0123456789" + block + block.substr(2) + " \x1A", 10,
       "", "0123456789" + block + block.substr(2)},
      {"empty input", "", 10, "", ""},
      {"input shorter than the first piece loses its closing byte 26", "ab\x1A", 4, " ", "ab"},
      {"a rest of two full blocks and a short one", "abc" + block + block + "xy \x1A  ", 3, "",
       "abc" + block + block + "xy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Services s;
    s.disk.SetFile("temp.txt", c.input);
    analysis::Finish(s.program, "temp.txt", "out.txt", c.k, c.replacement);
    EXPECT_EQ(s.disk.Contents("out.txt"), c.output);

    // The same bytes given to the stream form, whole and one byte at a time (pieces that
    // straddle the first piece and the block boundaries).
    for (std::size_t step : {c.input.size() + 1, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(step);
      {
        analysis::Finisher finisher(s.program, "stream.txt", c.k, c.replacement);
        for (std::size_t at = 0; at < c.input.size(); at += step) {
          finisher.Add(std::string_view(c.input).substr(at, step));
        }
        finisher.End();
      }
      EXPECT_EQ(s.disk.Contents("stream.txt"), c.output);
    }
  }
}

TEST(Finish, MissingInputGivesAnEmptyOutputAndReplacesAnOldOne) {
  Services s;
  s.disk.SetFile("out.txt", "old contents");
  analysis::Finish(s.program, "temp.txt", "out.txt", 3, " ");
  EXPECT_TRUE(s.disk.Exists("out.txt"));
  EXPECT_EQ(s.disk.Contents("out.txt"), "");
}

}  // namespace
}  // namespace korvane
