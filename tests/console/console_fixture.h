// A console on a memory terminal with the services of a run, for the console tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/file_system.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace korvane::console::testing {

struct StringStream final : ErrorStream {
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

struct ConsoleFixture {
  explicit ConsoleFixture(int rows = 25, int cols = 80, bool batch = false, char fill = ' ')
      : term(rows, cols, batch, fill), con(ctx, term) {}

  /// Row r of the terminal's screen without trailing blanks.
  std::string Row(int r) {
    con.Flush();
    std::string s = term.ScreenRows()[static_cast<std::size_t>(r)];
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  /// The terminal shows exactly what the screen model holds, and the cursor where it is.
  void ExpectInSync() {
    con.Flush();
    const Screen& s = con.screen();
    for (int r = 0; r < s.rows(); ++r) {
      for (int c = 0; c < s.cols(); ++c) {
        std::uint8_t ch = s.At(r, c).ch == 0 ? ' ' : s.At(r, c).ch;  // byte 0 shows blank
        ASSERT_EQ(term.CharAt(r, c), ch) << "char at " << r << "," << c;
        ASSERT_EQ(term.AttrAt(r, c), s.At(r, c).attr) << "attr at " << r << "," << c;
      }
    }
    if (s.cursor_style() != 0 && s.Contains(s.cursor_row(), s.cursor_col())) {
      EXPECT_TRUE(term.cursor_shown());
      EXPECT_EQ(term.cursor_row(), s.cursor_row());
      EXPECT_EQ(term.cursor_col(), s.cursor_col());
    } else {
      EXPECT_FALSE(term.cursor_shown());
    }
    EXPECT_TRUE(term.unknown().empty()) << ::testing::PrintToString(term.unknown());
  }

  StringStream err;
  MemoryFileSystem fs;
  FixedClock clock{{2026, 1, 2, 3, 4, 5}};
  ErrorSystem errors{err, fs, clock, "korvane"};
  Settings settings;
  Context ctx{fs, clock, errors, settings};
  MemoryTerminal term;
  Console con;
};

}  // namespace korvane::console::testing
