// Screen operations, the console write, line output and its targets, settings, and key
// reading with type-ahead and the cancel keys.
#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>

#include "console/key_codes.h"
#include "console_fixture.h"

namespace korvane::console {
namespace {

using testing::ConsoleFixture;

TEST(ConsoleScreen, StartsWithoutClearingTheTerminal) {
  ConsoleFixture f(5, 20, false, '.');
  f.con.Flush();
  EXPECT_EQ(f.term.ScreenRows()[4], "....................");
  f.con.SETPOS(1, 2);
  f.con.DEVOUT(Value::Text("hi"));
  f.con.Flush();
  EXPECT_EQ(f.term.ScreenRows()[1], "..hi................");
  EXPECT_EQ(f.term.ScreenRows()[0], "....................");
}

TEST(ConsoleScreen, ThirteenLinesAfterAClearFillRowsOneToThirteen) {
  ConsoleFixture f(25, 80, false, '#');
  f.con.SCROLL();
  f.con.SETPOS(0, 0);
  for (int i = 1; i <= 13; ++i) f.con.QOUT("line " + std::to_string(i));
  f.con.QQOUT();
  EXPECT_EQ(f.Row(0), "");
  for (int i = 1; i <= 13; ++i) EXPECT_EQ(f.Row(i), "line " + std::to_string(i));
  EXPECT_EQ(f.Row(14), "");
  EXPECT_EQ(f.con.ROW(), 13);
  EXPECT_EQ(f.con.COL(), 7);
  f.ExpectInSync();
}

TEST(ConsoleScreen, LineOutputOnTheLastRowScrollsTheWholeScreen) {
  ConsoleFixture f(5, 20);
  f.con.SCROLL();
  f.con.SETPOS(0, 0);
  for (const char* t : {"a", "b", "c", "d"}) f.con.QOUT(t);
  f.con.SETPOS(0, 0);
  f.con.DEVOUT(Value::Text("top"), "W+/R");
  EXPECT_EQ(f.con.ROW(), 0);
  f.con.SETPOS(4, 1);
  f.con.QOUT("e");
  EXPECT_EQ(f.term.ScreenText(), "a\nb\nc\nd\ne");
  EXPECT_EQ(f.con.ROW(), 4);
  EXPECT_EQ(f.con.COL(), 1);
  for (int c = 0; c < 20; ++c) {
    EXPECT_EQ(f.term.AttrAt(4, c), 7) << c;  // the new row is blank in W/N
  }
  f.ExpectInSync();
}

TEST(ConsoleScreen, WrapsAtTheRightEdge) {
  ConsoleFixture f(6, 10);
  f.con.SCROLL();
  f.con.SETPOS(0, 0);
  f.con.QOUT("0123456789");  // exactly as wide as the screen
  EXPECT_EQ(f.con.ROW(), 2);
  EXPECT_EQ(f.con.COL(), 0);
  f.con.QOUT("abcdefghijklm");  // wider: continues on the next row
  EXPECT_EQ(f.term.ScreenText(), "\n0123456789\n\nabcdefghij\nklm");
  f.con.QOUT("");
  EXPECT_EQ(f.con.ROW(), 5);
  EXPECT_EQ(f.con.COL(), 0);
  f.con.QQOUT();
  EXPECT_EQ(f.con.ROW(), 5);
  f.ExpectInSync();
  // A full-width text on the last row scrolls as soon as its last character is written.
  f.con.QQOUT({Value::Text("ZZZZZZZZZZ")});
  EXPECT_EQ(f.con.ROW(), 5);
  EXPECT_EQ(f.con.COL(), 0);
  EXPECT_EQ(f.Row(4), "ZZZZZZZZZZ");
  EXPECT_EQ(f.Row(5), "");
  f.ExpectInSync();
}

TEST(ConsoleScreen, ActsOnBellBackspaceLineFeedAndCarriageReturn) {
  ConsoleFixture f(4, 10);
  f.con.SCROLL();
  f.con.SETPOS(1, 0);
  f.con.Write("abc\b\bX");
  EXPECT_EQ(f.Row(1), "aX");
  f.con.Write("\rZ\n\x01\t\x1a");  // 1, tab and 26 are characters, shown as symbols
  EXPECT_EQ(f.Row(1), "ZX");
  EXPECT_EQ(f.term.ScreenRows()[2].substr(0, 3), "\x01\t\x1a");
  // Backspace at column 0 goes to the end of the row above and blanks that cell.
  f.con.SETPOS(2, 0);
  f.con.Write("\b");
  EXPECT_EQ(f.con.ROW(), 1);
  EXPECT_EQ(f.con.COL(), 9);
  f.con.SETPOS(0, 0);
  f.con.Write("\bq");  // at the top left nothing moves
  EXPECT_EQ(f.Row(0), "q");
  f.con.Write("ok\a");
  EXPECT_EQ(f.term.bells(), 1);
  EXPECT_LT(f.term.output().find("ok"), f.term.output().find('\a'));  // text shows first
  f.ExpectInSync();
}

TEST(ConsoleScreen, PullsAnOutsideCursorBackBeforeWriting) {
  ConsoleFixture f(4, 10);
  f.con.SCROLL();
  f.con.SETPOS(99, 99);
  f.con.Write("x");
  EXPECT_EQ(f.Row(3), "");  // placed at the last cell, it wrapped and scrolled
  EXPECT_EQ(f.Row(2), "         x");
  EXPECT_EQ(f.con.ROW(), 3);
  EXPECT_EQ(f.con.COL(), 0);
  f.ExpectInSync();
}

TEST(ConsoleScreen, DevoutCutsAtTheEdgeAndAdvancesFully) {
  ConsoleFixture f(5, 10);
  f.con.SCROLL();
  f.con.SETPOS(2, 6);
  f.con.DEVOUT(Value::Text("abcdefgh"));
  EXPECT_EQ(f.Row(2), "      abcd");
  EXPECT_EQ(f.Row(3), "");
  EXPECT_EQ(f.con.COL(), 14);
  f.con.SETPOS(9, 0);
  f.con.DEVOUT(Value::Text("nowhere"));
  EXPECT_EQ(f.con.COL(), 7);
  f.con.SETPOS(0, -2);
  f.con.DEVOUT(Value::Text("xyz"));
  EXPECT_EQ(f.Row(0), "z");
  f.con.SETPOS(1, 0);
  f.con.DEVOUT(Value::Logical(true));
  f.con.DEVOUT(Value::Logical(false), "W+/B");
  EXPECT_EQ(f.Row(1), "TF");
  f.con.Flush();
  EXPECT_EQ(f.term.AttrAt(1, 0), 7);
  EXPECT_EQ(f.term.AttrAt(1, 1), 31);
  EXPECT_EQ(f.term.ScreenText(), "z\nTF\n      abcd");
  f.ExpectInSync();
}

TEST(ConsoleScreen, ScrollBlanksAndMovesAreas) {
  ConsoleFixture f(18, 20);
  f.con.SCROLL();
  for (int r = 0; r < 18; ++r) {
    f.con.SETPOS(r, 0);
    f.con.DEVOUT(Value::Text(std::string(20, static_cast<char>('a' + r))));
  }
  f.con.SCROLL(15, 1, 15);
  EXPECT_EQ(f.Row(15), "p");    // column 0 keeps its character
  f.con.SCROLL(0, 0, 2, 3, 1);  // up by one inside the area
  EXPECT_EQ(f.Row(0), "bbbbaaaaaaaaaaaaaaaa");
  EXPECT_EQ(f.Row(1), "ccccbbbbbbbbbbbbbbbb");
  EXPECT_EQ(f.Row(2), "    cccccccccccccccc");
  f.con.SCROLL(3, -5, 3, 500, 0, -2);  // clamped; right by two
  EXPECT_EQ(f.Row(3), "  dddddddddddddddddd");
  f.con.SETPOS(7, 7);
  f.con.SCROLL(-3, -3, 100, 100);
  EXPECT_EQ(f.term.ScreenText(), "");
  EXPECT_EQ(f.con.ROW(), 7);  // the cursor does not move
  f.ExpectInSync();
}

TEST(ConsoleScreen, CursorStyleAndPosition) {
  ConsoleFixture f(5, 10);
  EXPECT_EQ(f.con.SETCURSOR(), 1);
  EXPECT_EQ(f.con.SETCURSOR(0), 1);
  EXPECT_EQ(f.con.SETCURSOR(9), 0);  // not a style: unchanged
  EXPECT_EQ(f.con.SETPOS(-4, 200), -4);
  EXPECT_EQ(f.con.COL(), 200);
  EXPECT_EQ(f.con.MAXROW(), 4);
  EXPECT_EQ(f.con.MAXCOL(), 9);
  f.con.SETCURSOR(1);
  f.ExpectInSync();  // outside the screen: hidden
  f.con.SETPOS(2, 3);
  f.ExpectInSync();
}

TEST(LineOutput, GoesToTheScreenAndTheReportTap) {
  ConsoleFixture f(5, 30);
  std::string report;
  f.con.SetReportTap([&](std::string_view b) { report += "[" + std::string(b) + "]"; });
  f.con.SCROLL();
  f.con.SETPOS(0, 0);
  f.con.QOUT("not in the report");
  f.settings.alternate = true;
  f.con.QOUT({Value::Text("a"), Value::Text(""), Value::Logical(true), Value()});
  f.con.QQOUT({Value::Text("b")});
  f.con.QQOUT({Value::Text("")});
  f.con.QQOUT();
  EXPECT_EQ(report, "[\r\na  .T. NIL][b]");
  EXPECT_EQ(f.Row(2), "a  .T. NILb");
  f.settings.console = false;
  f.con.QOUT("only in the report");
  EXPECT_EQ(f.Row(3), "");
  EXPECT_EQ(f.con.ROW(), 2);
  EXPECT_EQ(report, "[\r\na  .T. NIL][b][\r\nonly in the report]");
}

TEST(LineOutput, EchoOfAReportCostsLittleMoreThanItsText) {
  ConsoleFixture f(25, 80);
  f.con.SCROLL();
  f.con.SETPOS(24, 0);
  f.con.QOUT("warm up");
  const std::size_t writes = f.term.write_count();
  f.term.ClearOutput();
  const std::string line = "v12 \"Abnormalities, Drug-Induced\"";
  for (int i = 0; i < 100; ++i) f.con.QOUT(line);
  EXPECT_EQ(f.term.write_count() - writes, 100u);  // one write per line
  EXPECT_EQ(f.term.output().size(), 100 * (line.size() + 2));
  f.ExpectInSync();
}

TEST(Settings, ReadAndSetByNumber) {
  ConsoleFixture f;
  // Switches: logicals, or texts beginning with "on" / "off" in either case.
  EXPECT_EQ(f.con.SET(10, Value::Text("on")).logical(), false);
  EXPECT_TRUE(f.settings.unique);
  EXPECT_EQ(f.con.SET(10, Value::Text("OFF")).logical(), true);
  EXPECT_FALSE(f.settings.unique);
  f.con.SET(11, Value::Text("On please"));
  EXPECT_TRUE(f.settings.deleted);
  f.con.SET(11, Value::Text("of"));  // neither: unchanged
  EXPECT_TRUE(f.settings.deleted);
  f.con.SET(11, Value::Integer(0));
  EXPECT_TRUE(f.settings.deleted);
  f.con.SET(17, Value::Logical(false));
  EXPECT_FALSE(f.settings.console);
  EXPECT_EQ(f.con.SET(17, Value::Text("on")).logical(), false);
  EXPECT_TRUE(f.settings.console);
  f.con.SET(18, Value::Text("on"));
  EXPECT_TRUE(f.settings.alternate);
  EXPECT_TRUE(f.settings.alternate_file.empty());  // 18 opens nothing
  const int switches[] = {1, 2, 12, 26, 27, 28, 29, 30, 31, 32, 33};
  for (int n : switches) {
    bool before = f.con.SET(n).logical();
    f.con.SET(n, Value::Logical(!before));
    EXPECT_EQ(f.con.SET(n).logical(), !before) << n;
  }
  // Numbers and texts.
  EXPECT_EQ(f.con.SET(3, Value::Integer(4)).integer(), 2);
  EXPECT_EQ(f.settings.decimals, 4);
  f.con.SET(3, Value::Text("x"));
  EXPECT_EQ(f.settings.decimals, 4);
  EXPECT_EQ(f.con.SET(14).integer(), 50);
  EXPECT_EQ(f.con.SET(15).text(), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_TRUE(f.con.SET(99, Value::Logical(true)).IsNil());
}

TEST(Settings, ReportFileGoesThroughTheHook) {
  ConsoleFixture f;
  EXPECT_EQ(f.con.SET(19, Value::Text("a.txt")).text(), "");  // no hook: the name only
  EXPECT_EQ(f.settings.alternate_file, "a.txt");
  std::vector<std::string> calls;
  f.con.SetReportFileHook([&](std::string_view name, bool additive) {
    calls.push_back(std::string(name) + (additive ? "+" : "-"));
    std::string prev = f.settings.alternate_file;
    f.settings.alternate_file = name;
    return prev;
  });
  EXPECT_EQ(f.con.SET(19, Value::Text("labels.sps"), Value::Logical(false)).text(), "a.txt");
  EXPECT_EQ(f.con.SET(19, Value::Text("b.txt"), Value::Logical(true)).text(), "labels.sps");
  EXPECT_EQ(f.con.SET(19, Value::Text("")).text(), "b.txt");
  EXPECT_EQ(f.con.SET(19, Value::Integer(1)).text(), "");  // not a text: nothing happens
  EXPECT_EQ(calls, (std::vector<std::string>{"labels.sps-", "b.txt+", "-"}));
}

TEST(Keys, TypeAheadHoldsFortyNineKeys) {
  ConsoleFixture f;
  f.term.Type(std::string(60, 'k'));
  f.con.Poll();
  int got = 0;
  while (f.con.INKEY0() == 'k') ++got;  // then the input has ended: Enter
  EXPECT_EQ(got, 49);
}

TEST(Keys, WorkPollsAndCancelsWithAltC) {
  ConsoleFixture f;
  ScopedRoutine proc(f.errors.stack(), "KORVANE", 0, "korvane");
  f.errors.stack().SetLine(200);
  f.term.Type("x");
  for (std::uint32_t i = 0; i < WorkTicker::kStepsPerPoll; ++i) f.errors.ticker().Step();
  EXPECT_FALSE(f.term.InputLeft());  // the key moved into the type-ahead buffer
  f.term.Type(
      "\x1b"
      "c");
  try {
    for (std::uint32_t i = 0; i < WorkTicker::kStepsPerPoll; ++i) f.errors.ticker().Step();
    FAIL() << "Alt-C did not cancel";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
  EXPECT_EQ(f.err.text, "\r\nCancelled at: KORVANE (200) in korvane\r\n");
}

// The cursor styles set the terminal's cursor shape, only when the style changes, and
// the terminal gets its own shape back at the end.
TEST(Cursor, StylesSetTheTerminalsCursorShape) {
  ConsoleFixture f;
  f.con.SETPOS(3, 4);
  f.con.Flush();
  EXPECT_EQ(f.term.cursor_shape(), 3) << "style 1: an underline";
  f.con.SETCURSOR(3);
  f.con.Flush();
  EXPECT_EQ(f.term.cursor_shape(), 1) << "style 3: a block";
  f.con.SETCURSOR(0);
  f.con.Flush();
  EXPECT_FALSE(f.term.cursor_shown());
  f.con.SETCURSOR(3);
  f.con.SETPOS(5, 5);
  f.con.Flush();
  f.con.SETCURSOR(1);
  f.con.Flush();
  const std::string& out = f.term.output();
  auto count = [&](std::string_view seq) {
    std::size_t n = 0;
    for (std::size_t at = out.find(seq); at != std::string::npos; at = out.find(seq, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\x1b[3 q"), 2u);
  EXPECT_EQ(count("\x1b[1 q"), 1u) << "hiding and showing the same style sends no shape";
  f.term.Restore();
  EXPECT_EQ(f.term.cursor_shape(), 0);
  EXPECT_TRUE(f.term.unknown().empty());
}

// Enter and Alt-C in one read at a key wait: the wait takes Enter, and the Alt-C cancels
// at the first look at the input during the work after it, not inside the wait.
TEST(Keys, AltCWaitsBehindTheKeysTypedBeforeIt) {
  ConsoleFixture f;
  ScopedRoutine proc(f.errors.stack(), "KORVANE", 0, "korvane");
  f.errors.stack().SetLine(24);
  f.term.Type("\r\x1b" "c");
  EXPECT_EQ(f.con.INKEY0(), key::kEnter);
  EXPECT_EQ(f.err.text, "");
  f.errors.stack().SetLine(144);
  EXPECT_THROW(f.errors.ticker().Step(), RunEnd);
  EXPECT_EQ(f.err.text, "\r\nCancelled at: KORVANE (144) in korvane\r\n");

  // Alt-C first: the wait itself is cancelled, and the key behind it never arrives.
  ConsoleFixture g;
  g.term.Type("\x1b" "cy");
  EXPECT_THROW(g.con.INKEY0(), RunEnd);

  // A full type-ahead buffer still takes the Alt-C.
  ConsoleFixture h;
  h.term.Type(std::string(60, 'k') + "\x1b" "c");
  EXPECT_THROW(h.con.Poll(), RunEnd);
}

TEST(Keys, BreakSignalCancelsAtAKeyWait) {
  ConsoleFixture f;
  f.errors.ERRORLEVEL(3);
  f.term.Type("a");
  SetBreakFlag();
  EXPECT_THROW(
      {
        try {
          f.con.INKEY0();
        } catch (const RunEnd& end) {
          EXPECT_EQ(end.exit_code, 3);  // the exit code setting
          throw;
        }
      },
      RunEnd);
  EXPECT_FALSE(BreakFlagSet());
  EXPECT_EQ(f.err.text.rfind("\r\nCancelled at: ", 0), 0u);
}

// SIGTERM and SIGHUP cancel with 128 + the signal, at a key wait and at the next step of
// any work; a Ctrl-C that comes after keeps that code; Ctrl-C alone keeps the setting.
TEST(Keys, TerminationSignalsCancelWithTheirExitCode) {
  auto exit_code = [](ConsoleFixture& f, const std::function<void()>& body) {
    try {
      body();
    } catch (const RunEnd& end) {
      EXPECT_EQ(f.err.text.rfind("\r\nCancelled at: ", 0), 0u);
      return end.exit_code;
    }
    ADD_FAILURE() << "the run was not cancelled";
    return -1;
  };
  {
    ConsoleFixture f;
    SetBreakFlag(143);
    EXPECT_EQ(exit_code(f, [&] { f.con.INKEY0(); }), 143);
  }
  {
    ConsoleFixture f;
    SetBreakFlag(129);
    SetBreakFlag(0);
    // One step of work sees the break at once, not after a poll interval.
    EXPECT_EQ(exit_code(f, [&] { f.errors.ticker().Step(); }), 129);
  }
  {
    ConsoleFixture f;
    SetBreakFlag(0);
    EXPECT_EQ(exit_code(f, [&] { f.errors.ticker().Step(); }), 0);
  }
  EXPECT_FALSE(BreakFlagSet());
}

TEST(Keys, WithCancelOffTheCancelKeysAreOrdinaryCodes) {
  ConsoleFixture f;
  f.settings.cancel = false;
  f.term.Type(
      "\x1b"
      "c");
  EXPECT_EQ(f.con.INKEY0(), key::kAltC);
  SetBreakFlag();
  EXPECT_EQ(f.con.INKEY0(), key::kBreak);
}

TEST(Keys, TellsALoneEscFromASequence) {
  ConsoleFixture f;
  f.term.Type("\x1b");  // a sequence cut by the read: the rest follows at once
  f.term.Type("[A");
  f.term.Type("\x1b");  // Esc, then a pause in typing
  f.term.Pause();
  f.term.Type("x\x1b");  // Esc as the last byte of the input
  EXPECT_EQ(f.con.INKEY0(), key::kUp);
  EXPECT_EQ(f.con.INKEY0(), key::kEsc);
  EXPECT_EQ(f.con.INKEY0(), 'x');
  EXPECT_EQ(f.con.INKEY0(), key::kEsc);
  EXPECT_EQ(f.con.INKEY0(), key::kEnter);  // end of the input
}

TEST(Keys, KeyWaitsDropMouseEvents) {
  ConsoleFixture f;
  f.term.Type("\x1b[<0;3;3M\x1b[<0;3;3mz");
  EXPECT_EQ(f.con.INKEY0(), 'z');
}

// Batch mode: no screen is drawn; line output and positioned texts are plain lines.
TEST(Batch, WritesPlainLines) {
  ConsoleFixture f(25, 80, true);
  f.con.SCROLL();
  f.con.SETPOS(0, 0);
  f.con.QOUT("  ");
  f.con.QOUT("  intro");
  f.con.QOUT("");
  f.con.QQOUT();
  f.con.DEVPOS(20, 1);
  f.con.DEVOUT(Value::Text("Do you use (1) PubMed -- default -- or "));
  f.con.SETPOS(f.con.ROW(), f.con.COL() + 1);
  Value v1 = Value::Text("1");
  std::vector<Get> getlist;
  getlist.emplace_back(f.con, v1, "v1", f.con.ROW(), f.con.COL());
  getlist.back().DISPLAY();
  f.con.DEVPOS(21, 1);
  f.con.DEVOUT(Value::Text("           (2) Medline (TR) downloads? "));
  f.term.Type("2");
  f.con.READMODAL(getlist);
  EXPECT_EQ(v1.text(), "2");
  f.con.QOUT("Variable labels ");
  f.con.QOUT("a\tb");
  f.con.WAIT();  // the input has ended: Enter
  EXPECT_EQ(f.term.output(),
            "\n  \n  intro\n\n"
            "Do you use (1) PubMed -- default -- or  1\n"
            "           (2) Medline (TR) downloads? \n"
            "Variable labels \na\tb\nPress any key to continue...");
  EXPECT_EQ(f.term.output().find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace korvane::console
