// The screen model's rendering: what a VT terminal shows after the bytes, and how few
// bytes it takes.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <random>

#include "core/cp437.h"
#include "console/terminal.h"

namespace korvane::console {
namespace {

// Render gives just the changes since the last Render, so its bytes have to reach the terminal
// each time. If one result were dropped, the terminal would stay behind the model.
void Present(Screen& s, MemoryTerminal& t) {
  std::string bytes = s.Render();
  if (!bytes.empty()) t.Write(bytes);
}

// An ASSERT in here returns from this helper only, not from the test that called it. A caller that
// must stop at the first difference wraps the call in ASSERT_NO_FATAL_FAILURE, as the random test
// does.
void ExpectSame(const Screen& s, const MemoryTerminal& t) {
  for (int r = 0; r < s.rows(); ++r) {
    for (int c = 0; c < s.cols(); ++c) {
      // Byte 0 shows as a blank.
      std::uint8_t ch = s.At(r, c).ch == 0 ? ' ' : s.At(r, c).ch;
      ASSERT_EQ(t.CharAt(r, c), ch) << r << "," << c;
      ASSERT_EQ(t.AttrAt(r, c), s.At(r, c).attr) << r << "," << c;
    }
  }
  ASSERT_TRUE(t.unknown().empty()) << ::testing::PrintToString(t.unknown());
}

TEST(Screen, SendsNothingForCellsNotDrawn) {
  // The terminal starts out full of dots, so a blank sent for a cell nobody drew would show up as
  // a missing dot.
  MemoryTerminal t(5, 10, false, '.');
  Screen s(5, 10);
  s.SetCursorStyle(0);
  // With cursor style 0 the first update only hides the cursor; the cells of the new model are not
  // sent.
  EXPECT_EQ(s.Render(), "\x1b[?25l");
  s.Put(2, 3, {'x', 7});
  Present(s, t);
  EXPECT_EQ(t.ScreenRows()[2], "...x......");
  EXPECT_EQ(t.ScreenRows()[0], "..........");  // what was there before stays
}

TEST(Screen, ShowsCodePage437AsUnicode) {
  MemoryTerminal t(2, 8);
  Screen s(2, 8);
  const std::uint8_t bytes[] = {1, 3, 179, 196, 218, 130, 127, 255};
  for (int c = 0; c < 8; ++c) s.Put(0, c, {bytes[c], 7});
  std::string out = s.Render();
  EXPECT_NE(out.find("\u263A\u2665\u2502\u2500\u250C\u00E9\u2302\u00A0"), std::string::npos);
  t.Write(out);
  ExpectSame(s, t);
  // Every byte must have the UTF-8 length that Cp437Utf8Length promises. The way back from the
  // code point is checked for all bytes but 0.
  for (int b = 0; b < 256; ++b) {
    std::string u;
    AppendCp437Utf8(static_cast<std::uint8_t>(b), u);
    EXPECT_EQ(static_cast<int>(u.size()), Cp437Utf8Length(static_cast<std::uint8_t>(b)));
    if (b != 0) {
      EXPECT_EQ(Cp437FromCodePoint(Cp437CodePoint(static_cast<std::uint8_t>(b))), b);
    }
  }
}

TEST(Screen, SetsColoursWithTheBrightRange) {
  Screen s(1, 4);
  // The low four bits of an attribute are the foreground and the high four the background. 79 is
  // 0x4F: foreground 15 is bright white, sent as 97, and background 4 is red, sent as 41. 31 is
  // 0x1F, which keeps foreground 15, so 44 for blue is enough. 112 is 0x70, black on light grey,
  // and changes both.
  s.Put(0, 0, {'a', 79});   // W+/R
  s.Put(0, 1, {'b', 31});   // W+/B
  s.Put(0, 2, {'c', 112});  // N/W
  std::string out = s.Render();
  EXPECT_NE(out.find("\x1b[0;97;41ma"), std::string::npos);
  EXPECT_NE(out.find("\x1b[44mb"), std::string::npos);  // only the background changes
  EXPECT_NE(out.find("\x1b[30;47mc"), std::string::npos);
}

TEST(Screen, ScrollsTheWholeScreenWithLineFeeds) {
  MemoryTerminal t(4, 10);
  Screen s(4, 10);
  for (int r = 0; r < 4; ++r) s.Put(r, 0, {static_cast<std::uint8_t>('a' + r), 7});
  Present(s, t);
  s.ScrollUp(1, {' ', 7});
  // This comes after the scroll, so the e lands on the row the scroll has just emptied. Drawn
  // before, it would have moved up to row 2.
  s.Put(3, 0, {'e', 7});
  // Writing the e leaves the terminal's cursor at column 1 already, so no cursor move follows it
  // in the expected bytes.
  s.SetCursor(3, 1);
  std::string out = s.Render();
  t.Write(out);
  ExpectSame(s, t);
  EXPECT_EQ(t.ScreenText(), "b\nc\nd\ne");
  // No row is redrawn: a move to the last row, one line feed and the new character.
  EXPECT_EQ(out, "\x1b[4H\r\ne");
}

TEST(Screen, MovesTheCursorOnlyWhereItMust) {
  MemoryTerminal t(3, 20);
  Screen s(3, 20);
  // The last row and column of Fill are inclusive: this fills columns 0 to 19 of row 1.
  s.Fill(1, 0, 1, 19, {'.', 7});
  for (int c = 0; c < 5; ++c) s.Put(1, c, {'x', 7});
  s.SetCursor(1, 5);
  Present(s, t);
  t.ClearOutput();
  s.Put(1, 5, {'y', 7});
  s.SetCursor(1, 6);
  EXPECT_EQ(s.Render(), "y");  // the cursor already stands there
  s.Put(1, 9, {'z', 7});       // a small gap: the unchanged blanks are sent again
  s.SetCursor(1, 10);
  // The cursor stands at column 6 and the z goes to column 9, so the three dots of columns 6 to 8
  // are sent again, which is shorter than a cursor move sequence.
  EXPECT_EQ(s.Render(), "...z");
  s.SetCursor(1, 10);
  EXPECT_EQ(s.Render(), "");
}

TEST(Screen, InvalidateSendsEverythingAgain) {
  MemoryTerminal t(3, 6, false, '#');
  Screen s(3, 6);
  s.Put(0, 0, {'a', 7});
  Present(s, t);
  EXPECT_EQ(t.ScreenRows()[2], "######");
  // After this, cells that were never drawn are sent too, so the # marks go and the whole screen
  // can be compared.
  s.Invalidate();
  Present(s, t);
  ExpectSame(s, t);
}

// Random drawing, scrolling and shifting: after every update the terminal shows exactly
// the model, whatever the order of changes.
TEST(Screen, RandomUpdatesKeepTheTerminalInStep) {
  // The seed is fixed, so the round and step in a failure message lead back to the same case in
  // the same build.
  std::mt19937 rng(77);
  for (int round = 0; round < 40; ++round) {
    const int rows = 2 + static_cast<int>(rng() % 8);
    const int cols = 2 + static_cast<int>(rng() % 30);
    MemoryTerminal t(rows, cols);
    Screen s(rows, cols);
    for (int step = 0; step < 60; ++step) {
      int ops = 1 + static_cast<int>(rng() % 6);
      for (int op = 0; op < ops; ++op) {
        auto attr = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() % 256 : 7);
        auto ch = static_cast<std::uint8_t>(rng() % 5 == 0 ? rng() % 256 : 'a' + rng() % 26);
        // Rows and columns run from one before the screen to one past it: with 2 rows, r is -1 to
        // 2. Drawing outside must be clipped and must not disturb the cells inside.
        int r = static_cast<int>(rng() % (rows + 2)) - 1;
        int c = static_cast<int>(rng() % (cols + 2)) - 1;
        switch (rng() % 6) {
          case 0:
          case 1:
            s.Put(r, c, {ch, attr});
            break;
          case 2:
            // The right edge is cols, one past the last column, and the bottom can lie up to two
            // rows below r, so Fill has to clip as well.
            s.Fill(r, c, r + static_cast<int>(rng() % 3), cols, {' ', attr});
            break;
          case 3:
            // Up to three rows at a time, which is more than the smallest screen of two rows has.
            s.ScrollUp(1 + static_cast<int>(rng() % 3), {' ', attr});
            break;
          case 4:
            s.Shift(0, 0, rows - 1, cols - 1, static_cast<int>(rng() % 3) - 1,
                    static_cast<int>(rng() % 3) - 1, {' ', 7});
            break;
          case 5:
            s.SetCursorStyle(static_cast<int>(rng() % 2));
            break;
        }
      }
      s.SetCursor(static_cast<int>(rng() % (rows + 1)), static_cast<int>(rng() % (cols + 1)));
      Present(s, t);
      ASSERT_NO_FATAL_FAILURE(ExpectSame(s, t)) << "round " << round << " step " << step;
      // The cursor shows only if its style is not 0 and it stands inside the screen; the positions
      // above can be one past the last row or column. A hidden cursor may be anywhere, so its
      // place is compared only when it is shown.
      bool shown = s.cursor_style() != 0 && s.Contains(s.cursor_row(), s.cursor_col());
      ASSERT_EQ(t.cursor_shown(), shown);
      if (shown) {
        ASSERT_EQ(t.cursor_row(), s.cursor_row());
        ASSERT_EQ(t.cursor_col(), s.cursor_col());
      }
    }
  }
}

// A run of characters, after scrolls that turn the rows round, is the same as a Put of
// each byte: the same cells and the same bytes for the terminal.
TEST(Screen, PutRunIsAPutPerByte) {
  std::mt19937 rng(9);
  for (int round = 0; round < 200; ++round) {
    const int rows = 1 + static_cast<int>(rng() % 6);
    const int cols = 1 + static_cast<int>(rng() % 40);
    Screen by_run(rows, cols);
    Screen by_cell(rows, cols);
    for (int step = 0; step < 20; ++step) {
      if (rng() % 4 == 0) {
        // The count is drawn once and used for both screens; a draw for each would let them drift
        // apart.
        const int n = 1 + static_cast<int>(rng() % 3);
        by_run.ScrollUp(n, {' ', 7});
        by_cell.ScrollUp(n, {' ', 7});
      }
      const int r = static_cast<int>(rng() % (rows + 2)) - 1;
      // Starts run from four columns left of the screen to three past its last column, and a run
      // has up to 49 bytes, so one run can be cut at both edges.
      const int c = static_cast<int>(rng() % (cols + 8)) - 4;
      const auto attr = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() % 256 : 7);
      std::string run(rng() % 50, ' ');
      for (char& ch : run) ch = rng() % 3 == 0 ? ' ' : static_cast<char>(rng() % 256);
      by_run.PutRun(r, c, run, attr);
      for (std::size_t k = 0; k < run.size(); ++k) {
        by_cell.Put(r, c + static_cast<int>(k), {static_cast<std::uint8_t>(run[k]), attr});
      }
      for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
          ASSERT_EQ(by_run.At(row, col), by_cell.At(row, col)) << round << " " << step;
        }
      }
      // Comparing the bytes also brings both screens to the same sent state, so the next step
      // compares only its own changes.
      ASSERT_EQ(by_run.Render(), by_cell.Render()) << round << " " << step;
    }
  }
}

}  // namespace
}  // namespace korvane::console
