// The alert box: geometry and colours of the reports users meet, its keys and mouse, the
// line form on tiny screens; and the default error handler around it.
#include <gtest/gtest.h>

#include <random>

#include "console/console.h"
#include "core/cp437.h"
#include "console/key_codes.h"
#include "console_fixture.h"
#include "support/expect_error.h"

namespace korvane::console {
namespace {

using testing::ConsoleFixture;

// The order matters: ALERT returns the 1-based position of the chosen button, so here 1 is Quit, 2
// is Retry and 3 is Default, while Esc gives 0.
const std::vector<std::string> kQRD = {"Quit", "Retry", "Default"};

// The screen as the alert left it at its first key wait.
struct Shot {
  std::vector<std::string> rows;
  std::vector<std::vector<std::uint8_t>> attrs;
  bool mouse = false;
  bool cursor_shown = true;
};

// Fills the screen with a known background and records what the terminal shows at the first read
// of input. The hook captures this, so a fixture must stay where it was built.
struct AlertFixture : ConsoleFixture {
  AlertFixture(int rows, int cols) : ConsoleFixture(rows, cols) {
    con.SCROLL();
    // A background to be restored afterwards.
    for (int r = 0; r < rows; ++r) {
      // Each row gets its own letter (repeating after 26 rows), so a restore that is off by a row
      // shows up. DEVOUT cuts at the right edge instead of wrapping, so filling the last row does
      // not scroll.
      con.SETPOS(r, 0);
      con.DEVOUT(Value::Text(
          std::string(static_cast<std::size_t>(cols), static_cast<char>('a' + r % 26))));
    }
    // A place away from the corners, so that the tests can tell a restored cursor from one that
    // was merely reset.
    con.SETPOS(3, 4);
    // The snapshot below reads the terminal, not the screen model, so pending output must be sent
    // first.
    con.Flush();
    before = term.ScreenRows();
    term.SetReadHook([this] {
      // Later reads are ignored: the first one comes when the box is complete and no key has been
      // handled yet.
      if (!shots.empty()) return;
      Shot s;
      s.rows = term.ScreenRows();
      for (int r = 0; r < term.rows(); ++r) {
        s.attrs.emplace_back();
        for (int c = 0; c < term.cols(); ++c) s.attrs.back().push_back(term.AttrAt(r, c));
      }
      s.mouse = term.mouse_reporting();
      s.cursor_shown = term.cursor_shown();
      shots.push_back(std::move(s));
    });
  }
  std::vector<std::string> before;
  std::vector<Shot> shots;
};

struct Geometry {
  const char* name;
  int rows, cols;
  const char* message;
  std::vector<std::string> buttons;
  // Zero-based and inclusive corners. With n message lines bottom is top + n + 3: frame, lines, a
  // blank row, buttons, frame. Two lines from top 9 end at 14.
  int top, left, bottom, right;
  std::vector<std::pair<int, std::string>> lines;  // column and text, from row top + 1
  // Column of the blank before each button's text. A button takes its text plus two blanks, and
  // two columns separate buttons: Quit at 27 takes 27 to 32, so Retry starts at 35.
  std::vector<int> button_cols;
};

// Builds the expected screen: the background with the box over it.
std::vector<std::string> ExpectedRows(const AlertFixture& f, const Geometry& g) {
  std::vector<std::string> rows = f.before;
  for (int r = g.top; r <= g.bottom; ++r) {
    for (int c = g.left; c <= g.right; ++c) {
      // Cells inside the frame stay blank, which also checks that the background does not show
      // through between the texts.
      char ch = ' ';
      bool top_or_bottom = r == g.top || r == g.bottom;
      bool side = c == g.left || c == g.right;
      if (top_or_bottom && side) {
        ch = static_cast<char>(r == g.top ? (c == g.left ? kBoxTopLeft : kBoxTopRight)
                                          : (c == g.left ? kBoxBottomLeft : kBoxBottomRight));
      } else if (top_or_bottom) {
        ch = static_cast<char>(kBoxHorizontal);
      } else if (side) {
        ch = static_cast<char>(kBoxVertical);
      }
      rows[r][c] = ch;
    }
  }
  // Each replacement is as long as what it replaces, so the rows keep the screen's width and can
  // be compared whole.
  for (std::size_t i = 0; i < g.lines.size(); ++i)
    rows[g.top + 1 + i].replace(g.lines[i].first, g.lines[i].second.size(), g.lines[i].second);
  for (std::size_t i = 0; i < g.buttons.size(); ++i)
    rows[g.bottom - 1].replace(g.button_cols[i], g.buttons[i].size() + 2, " " + g.buttons[i] + " ");
  return rows;
}

TEST(Alert, DrawsTheBoxesOfTheCommonReports) {
  // The boxes are centred with integer division. For data.txt the widest line has 36 characters,
  // so left is (80 - 36 - 4) / 2 = 20 and top is (25 - 2 - 4) / 2 = 9. A box with a single message
  // line is four columns wider: 48 characters give 12 to 67, which is 56 columns.
  const Geometry kCases[] = {
      {"missing data.txt",
       25,
       80,
       "Error SDF/1001  Open error: data.txt;(DOS Error 2)",
       kQRD,
       9,
       20,
       14,
       59,
       {{22, "Error SDF/1001  Open error: data.txt"}, {34, "(DOS Error 2)"}},
       {27, 35, 44}},
      {"missing base map",
       25,
       80,
       "Error DBFNTX/1001  Open error: korvane.dbf;(DOS Error 2)",
       kQRD,
       9,
       17,
       14,
       62,
       {{19, "Error DBFNTX/1001  Open error: korvane.dbf"}, {34, "(DOS Error 2)"}},
       {27, 35, 44}},
      {"missing field",
       25,
       80,
       "Error BASE/1003  Variable does not exist: NUMBER",
       {"Quit", "Retry"},
       10,
       12,
       14,
       67,
       {{16, "Error BASE/1003  Variable does not exist: NUMBER"}},
       {32, 40}},
      {"narrow screen breaks the line",
       12,
       40,
       "Error SDF/1001  Open error: data.txt;(DOS Error 2)",
       kQRD,
       2,
       4,
       8,
       35,
       {{7, "Error SDF/1001  Open error:"}, {16, "data.txt"}, {14, "(DOS Error 2)"}},
       {7, 15, 24}},
      {"wide screen",
       43,
       132,
       "Error BASE/1003  Variable does not exist: NUMBER",
       {"Quit", "Retry"},
       19,
       38,
       23,
       93,
       {{42, "Error BASE/1003  Variable does not exist: NUMBER"}},
       {58, 66}},
      {"no buttons left: Ok", 25, 80, "Hi", {"", ""}, 10, 35, 14, 44, {{39, "Hi"}}, {38}},
  };
  for (const Geometry& g : kCases) {
    SCOPED_TRACE(g.name);
    AlertFixture f(g.rows, g.cols);
    // The input is queued before the call, because ALERT returns only after a choice.
    f.term.Type("\r");
    EXPECT_EQ(f.con.ALERT(g.message, g.buttons), 1);
    ASSERT_EQ(f.shots.size(), 1u);
    const Shot& s = f.shots[0];
    Geometry shown = g;
    // Empty button texts are dropped, and when none remain the alert offers Ok, whose choice
    // number is 1.
    if (g.buttons[0].empty()) shown.buttons = {"Ok"};
    EXPECT_EQ(s.rows, ExpectedRows(f, shown));
    for (int r = 0; r < g.rows; ++r) {
      for (int c = 0; c < g.cols; ++c) {
        bool in_box = r >= g.top && r <= g.bottom && c >= g.left && c <= g.right;
        int first = shown.button_cols[0];
        // The highlight includes the blanks on both sides of the text: for Quit at 27 it runs from
        // 27 to 32 on the row above the bottom frame.
        bool selected = r == g.bottom - 1 && c >= first &&
                        c < first + 2 + static_cast<int>(shown.buttons[0].size());
        // Attributes are background * 16 + foreground: 31 is bright white on blue (1 * 16 + 15),
        // 79 bright white on red (4 * 16 + 15), and 7 plain white on black.
        int want = selected ? 31 : in_box ? 79 : 7;
        ASSERT_EQ(s.attrs[r][c], want) << r << "," << c;
      }
    }
    EXPECT_TRUE(s.mouse);
    EXPECT_FALSE(s.cursor_shown);
    // Afterwards: the screen, the cursor and the mouse mode as before.
    f.con.Flush();
    EXPECT_EQ(f.term.ScreenRows(), f.before);
    EXPECT_EQ(f.con.ROW(), 3);
    EXPECT_EQ(f.con.COL(), 4);
    EXPECT_TRUE(f.term.cursor_shown());
    EXPECT_FALSE(f.term.mouse_reporting());
    f.ExpectInSync();
  }
}

TEST(Alert, BreaksLongMessages) {
  // 80 columns: M = 76, D = 57.
  struct Case {
    std::string message;
    std::vector<std::string> lines;
  };
  const std::string word60(60, 'w');
  const std::string word80(80, 'x');
  const Case kCases[] = {
      // Broken at the last blank within the first 58 characters, the blank dropped.
      {std::string(50, 'a') + " " + std::string(10, 'b') + " cc",
       {std::string(50, 'a'), std::string(10, 'b') + " cc"}},
      // No early blank: the line grows to 76 and breaks at the first later blank.
      {word60 + " " + std::string(20, 'z'), {word60, std::string(20, 'z')}},
      // No blank at all: cut after exactly 76 characters.
      {word80, {std::string(76, 'x'), "xxxx"}},
      // No early blank, but short enough: one line wider than D.
      {word60 + " z", {word60 + " z"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    AlertFixture f(25, 80);
    f.term.Type("\r");
    f.con.ALERT(c.message, {"Ok"});
    ASSERT_EQ(f.shots.size(), 1u);
    const int n = static_cast<int>(c.lines.size());
    const int top = (25 - n - 4) / 2;
    // The extra width of one-line boxes can be left out here, since it cancels out in the text
    // column: four more columns move left back by 2 and the indent forward by 2.
    int width = 0;
    for (const auto& l : c.lines) width = std::max(width, static_cast<int>(l.size()));
    const int left = (80 - width - 4) / 2;
    for (int i = 0; i < n; ++i) {
      const std::string& l = c.lines[static_cast<std::size_t>(i)];
      // Centres a line within the widest one, rounding up. In the first case width is 50 and left
      // 13, so the 13 characters of the second line start at 13 + 2 + (51 - 13) / 2 = 34.
      int col = left + 2 + (width + 1 - static_cast<int>(l.size())) / 2;
      EXPECT_EQ(f.shots[0].rows[top + 1 + i].substr(static_cast<std::size_t>(col), l.size()), l)
          << i;
      // A blank kept at the break or a wrong indent would put something else before the text or
      // shift it.
      EXPECT_EQ(f.shots[0].rows[top + 1 + i][col - 1], ' ');
    }
  }
}

TEST(Alert, ChoosesWithKeysAndTheMouse) {
  struct Case {
    const char* name;
    // Each entry is typed separately, and an empty one stands for a pause, which makes a preceding
    // Esc a key of its own instead of the start of a sequence.
    std::vector<std::string> keys;
    int choice;
  };
  // Mouse reports count from 1 and give the column first: 37;14 is column 36, row 13, the R of
  // Retry, while 36;14 is the blank before it. A final M is a press and m a release. In the last
  // case Right has already selected Retry, yet the end of the input still gives Quit.
  const Case kCases[] = {
      {"Enter right away: Quit", {"\r"}, 1},
      {"space chooses the selected one", {"\t", " "}, 2},
      {"Right from Default wraps to Quit", {"\x1b[C", "\x1b[C", "\x1b[C", "\r"}, 1},
      {"Left from Quit wraps to Default", {"\x1b[D", "\r"}, 3},
      {"Shift-Tab goes back", {"\t", "\t", "\x1b[Z", "\r"}, 2},
      {"q chooses Quit", {"q"}, 1},
      {"r chooses Retry", {"r"}, 2},
      {"d chooses Default", {"d"}, 3},
      {"D chooses Default", {"D"}, 3},
      {"other letters do nothing", {"x", "1", "\x1bOP", "d"}, 3},
      {"Esc gives 0", {"\x1b", ""}, 0},
      {"a click on Retry's text", {"\x1b[<0;37;14M"}, 2},
      {"a click on the blank before a text does nothing", {"\x1b[<0;36;14M", "\x1b[<0;47;14M"}, 3},
      {"a click on another row does nothing", {"\x1b[<0;37;13M", "\r"}, 1},
      {"a release does nothing", {"\x1b[<0;37;14m", "\r"}, 1},
      {"the end of the input: Quit", {"\x1b[C"}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AlertFixture f(25, 80);
    for (const std::string& k : c.keys) {
      if (k.empty()) {
        f.term.Pause();
      } else {
        f.term.Type(k);
      }
    }
    EXPECT_EQ(f.con.ALERT("Error SDF/1001  Open error: data.txt;(DOS Error 2)", kQRD), c.choice);
  }
}

TEST(Alert, RedrawsTheSelection) {
  AlertFixture f(25, 80);
  f.term.Type("\x1b[C");
  f.term.Pause();
  f.term.Type("\r");
  f.shots.clear();
  int reads = 0;
  std::vector<std::uint8_t> at_second;
  f.term.SetReadHook([&] {
    // The first read delivers Right, so at the second the selection has been redrawn but Enter has
    // not yet been handled.
    if (++reads == 2) {
      for (int c = 27; c < 55; ++c) at_second.push_back(f.term.AttrAt(13, c));
    }
  });
  EXPECT_EQ(f.con.ALERT("Error SDF/1001  Open error: data.txt;(DOS Error 2)", kQRD), 2);
  // Also guards the indexing below: without a second read the vector would be empty.
  ASSERT_EQ(at_second.size(), 28u);
  for (int c = 27; c < 55; ++c) {
    // Retry takes columns 35 to 41, its blanks included. Quit must be back in the box colour, as
    // must the gaps.
    bool retry = c >= 35 && c < 42;
    EXPECT_EQ(at_second[static_cast<std::size_t>(c - 27)], retry ? 31 : 79) << c;
  }
}

// The window is resized while the alert waits (the terminal's lines are left moved or
// cut): the whole screen, the alert on it, is drawn again before the next key, and the
// terminal shows exactly the program's screen once more.
TEST(Alert, ResizedWindowIsDrawnAgain) {
  AlertFixture f(25, 80);
  f.term.Pause();
  f.term.Pause();
  f.term.Type("\r");
  std::vector<std::string> shown, after_resize;
  int reads = 0;
  f.term.SetReadHook([&] {
    // The resize happens during the first read, after the picture is saved. The two pauses bring
    // further reads without a key, so by the third the alert has had its chance to redraw.
    ++reads;
    if (reads == 1) {
      shown = f.term.ScreenRows();
      f.term.SimulateResize();
    } else if (reads == 3) {
      after_resize = f.term.ScreenRows();
    }
  });
  EXPECT_EQ(f.con.ALERT("Error SDF/1001  Open error: data.txt;(DOS Error 2)", kQRD), 1);
  // Two empty vectors would compare equal, so this proves that the hook did run.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(after_resize, shown);
  EXPECT_TRUE(f.term.unknown().empty());
  f.ExpectInSync();
  EXPECT_EQ(f.term.ScreenRows(), f.before) << "the screen under the alert comes back";
}

TEST(Alert, UsesTheLineFormOnTinyScreens) {
  ConsoleFixture f(4, 40);
  f.con.SCROLL();
  f.con.SETPOS(0, 0);
  // Neither x nor Enter chooses anything in the line form; r does, and it is echoed after the
  // button list.
  f.term.Type("x\rr");
  EXPECT_EQ(f.con.ALERT("Oops;(DOS Error 2)", kQRD), 2);
  EXPECT_EQ(f.term.ScreenText(), "Oops\n(DOS Error 2)\n (Quit, Retry, Default) r");
  f.term.Type("\x1b");
  EXPECT_EQ(f.con.ALERT("again", kQRD), 0);
}

TEST(Alert, CancelKeysEndTheRunAndMouseReportingGoesOff) {
  AlertFixture f(25, 80);
  // The literal is split because a hex escape takes in all hex digits that follow, and C is one.
  f.term.Type(
      "\x1b"
      "C");
  EXPECT_THROW(f.con.ALERT("x", kQRD), RunEnd);
  // The run ends by an exception passing through ALERT, so the mouse mode has to be reset on that
  // way out too.
  EXPECT_FALSE(f.term.mouse_reporting());
  // The report shows where the cursor stands, not where the hidden cursor last drew.
  EXPECT_EQ(f.term.cursor_row(), 3);
  EXPECT_EQ(f.term.cursor_col(), 4);
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(f.err.text.rfind("\r\nCancelled at: ", 0), 0u);
}

// The default handler.

TEST(DefaultHandler, AnswersSomeErrorsWithoutAMessage) {
  struct Case {
    const char* name;
    int gencode;
    int oscode;
    bool retry, substitute, dflt;
    // kTrue sends the operation round again, kFalse lets it go on with its default, and kZero
    // supplies zero as the result.
    HandlerAnswer answer;
    bool neterr;
  };
  const Case kCases[] = {
      {"zero divisor", gen::kZeroDivisor, 0, false, true, false, HandlerAnswer::kZero, false},
      {"lock failure", gen::kLockFailure, 0, true, false, false, HandlerAnswer::kTrue, false},
      {"file held by another program", gen::kOpen, 32, true, false, true, HandlerAnswer::kFalse,
       true},
      {"append lock", gen::kAppendLock, 0, false, false, true, HandlerAnswer::kFalse, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new console and handler for each case, so that neterr set by one cannot leak into the
    // next.
    ConsoleFixture f;
    DefaultHandler h(f.con);
    ErrorRecord e;
    e.gencode = c.gencode;
    e.oscode = c.oscode;
    e.can_retry = c.retry;
    e.can_substitute = c.substitute;
    e.can_default = c.dflt;
    EXPECT_EQ(h.Handle(f.errors, e), c.answer);
    EXPECT_EQ(h.neterr(), c.neterr);
    EXPECT_FALSE(h.failure_passed());  // nothing was put to the user
    EXPECT_EQ(f.term.output(), "");
    EXPECT_EQ(f.err.text, "");
  }
}

// Only a table file held by another program fails quietly; a text file to import that
// cannot be opened is shown, or the run would end as a success with empty tables.
TEST(DefaultHandler, AnImportFileHeldByAnotherProgramShowsTheAlert) {
  ConsoleFixture f;
  DefaultHandler h(f.con);
  ErrorRecord e = test::DataOpenError();
  e.oscode = 32;
  f.term.Type("d");
  EXPECT_EQ(h.Handle(f.errors, e), HandlerAnswer::kFalse);
  // The answer is the same as in the quiet case below; neterr is what tells the two apart.
  EXPECT_FALSE(h.neterr());
  EXPECT_NE(f.term.output().find("Error SDF/1001  Open error: data.txt"), std::string::npos);
  EXPECT_NE(f.term.output().find("(DOS Error 32)"), std::string::npos);

  ConsoleFixture table;
  DefaultHandler quiet(table.con);
  // The error code stays 32 and just the subsystem and file name change, so these decide between
  // the alert and silence.
  e.subsystem = "DBFNTX";
  e.filename = "korvane.dbf";
  EXPECT_EQ(quiet.Handle(table.errors, e), HandlerAnswer::kFalse);
  EXPECT_TRUE(quiet.neterr());
  EXPECT_EQ(table.term.output(), "");
}

TEST(DefaultHandler, RetryAndDefaultGoBackToTheOperation) {
  ConsoleFixture f;
  DefaultHandler h(f.con);
  ErrorRecord e = test::DataOpenError();
  f.term.Type("r");
  EXPECT_EQ(h.Handle(f.errors, e), HandlerAnswer::kTrue);
  EXPECT_FALSE(h.failure_passed());  // a retry may still succeed
  f.term.Type("\x1b");  // Esc shows the box again
  // Without the pause Esc and d could be read together as Alt-D.
  f.term.Pause();
  f.term.Type("d");
  EXPECT_EQ(h.Handle(f.errors, e), HandlerAnswer::kFalse);
  EXPECT_EQ(f.err.text, "");
  // The exit code setting stays; the run's end reads that a failure was gone past.
  EXPECT_EQ(f.errors.ERRORLEVEL(), 0);
  // Choosing Default after seeing the alert counts as a passed failure, unlike the errors answered
  // without a message.
  EXPECT_TRUE(h.failure_passed());
}

TEST(DefaultHandler, QuitWritesTheReportAndEndsTheRun) {
  ConsoleFixture f;
  f.errors.SetHandler(nullptr);
  DefaultHandler h(f.con);
  // Here the error goes through Launch, not straight to Handle, so the handler must be installed
  // and must outlive the call.
  f.errors.SetHandler(&h);
  // These objects keep the routines on the call stack while they are in scope. The report lists
  // the innermost first, so __DBAPP, entered last, comes at the top.
  ScopedRoutine proc(f.errors.stack(), "KORVANE", 144, "korvane");
  ScopedRoutine sdf(f.errors.stack(), "__DBSDF");
  ScopedRoutine app(f.errors.stack(), "__DBAPP");
  ErrorRecord e = test::DataOpenError();
  f.term.Type("q");
  try {
    f.errors.Launch(e);
    FAIL() << "no RunEnd";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 1);
  }
  // The semicolon that breaks the line in the box becomes a blank in the report, and the text ends
  // without a line break.
  EXPECT_EQ(
      f.err.text,
      "\r\nError SDF/1001  Open error: data.txt (DOS Error 2)"
      "\r\nCalled from __DBAPP(0)  \r\nCalled from __DBSDF(0)  \r\nCalled from KORVANE(144)  ");
  EXPECT_EQ(f.errors.ERRORLEVEL(), 1);
}

TEST(DefaultHandler, OffersOnlyWhatTheErrorAllows) {
  AlertFixture f(25, 80);
  DefaultHandler h(f.con);
  ErrorRecord e;
  e.subsystem = "DBCMD";
  e.gencode = gen::kNoTable;
  e.subcode = 2001;
  e.operation = "COPY TO";
  f.term.Type("r");  // no Retry here: ignored
  f.term.Pause();
  f.term.Type("\r");
  EXPECT_THROW(h.Handle(f.errors, e), RunEnd);
  // The shot dates from the first wait, before r was typed.
  ASSERT_EQ(f.shots.size(), 1u);
  // One line of 46 characters widened to 50, one button: columns 13..66, rows 10..14.
  const auto& rows = f.shots[0].rows;
  // Left is (80 - 50 - 4) / 2 = 13, and the text starts at 13 + 2 + (51 - 46) / 2 = 17.
  EXPECT_EQ(rows[11].substr(17, 46), "Error DBCMD/2001  Workarea not in use: COPY TO");
  EXPECT_EQ(rows[13].substr(14, 52), std::string(23, ' ') + " Quit " + std::string(23, ' '));
  // The box characters lie above 127, where a plain char may be negative, hence the cast before
  // comparing.
  EXPECT_EQ(static_cast<std::uint8_t>(rows[10][13]), kBoxTopLeft);
  EXPECT_EQ(static_cast<std::uint8_t>(rows[14][66]), kBoxBottomRight);
}

TEST(DefaultHandler, BatchEndOfInputQuits) {
  // Nothing is typed, so the first key wait meets the end of the input. No routine is on the stack
  // either, so the report has no "Called from" lines.
  ConsoleFixture f(25, 80, true);
  DefaultHandler h(f.con);
  ErrorRecord e = test::DataOpenError();
  EXPECT_THROW(h.Handle(f.errors, e), RunEnd);
  EXPECT_EQ(f.term.output(),
            "Error SDF/1001  Open error: data.txt\n(DOS Error 2)\nQuit    Retry    Default");
  EXPECT_EQ(f.err.text, "\r\nError SDF/1001  Open error: data.txt (DOS Error 2)");
}

}  // namespace
}  // namespace korvane::console

namespace korvane::console {
namespace {

// Random screens, messages and buttons: the box always fits what it can, no key script
// hangs it, and the screen comes back as it was.
TEST(Alert, RandomScreensAndMessagesLeaveTheScreenAsItWas) {
  // The fixed seed makes a failing round repeatable. Adding, removing or reordering a draw changes
  // all the rounds after it.
  std::mt19937 rng(4242);
  for (int round = 0; round < 150; ++round) {
    const int rows = 1 + static_cast<int>(rng() % 30);
    const int cols = 1 + static_cast<int>(rng() % 100);
    ConsoleFixture f(rows, cols);
    f.con.SCROLL();
    f.con.SETPOS(0, 0);
    // DEVOUT cuts the text at the edge, so this fills row 0 and leaves the rest blank.
    f.con.DEVOUT(Value::Text(std::string(200, 'x')));
    f.con.SETPOS(rows - 1, 0);
    std::string message;
    const int len = static_cast<int>(rng() % 300);
    for (int i = 0; i < len; ++i) {
      int pick = static_cast<int>(rng() % 10);
      // About one character in ten is a blank and one in ten a line break, so empty lines and runs
      // of blanks occur as well.
      message.push_back(pick == 0 ? ' ' : pick == 1 ? ';' : static_cast<char>('a' + rng() % 26));
    }
    std::vector<std::string> buttons;
    // From 0 to 4 buttons of 0 to 29 characters, which covers empty texts and rows of buttons
    // wider than the screen.
    const int n = static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i)
      buttons.push_back(std::string(rng() % 30, static_cast<char>('A' + i)));
    std::string keys;
    for (int i = 0; i < 6; ++i) {
      const char* k[] = {"\x1b[C", "\t", "\x1b[Z", "z", "\x1b[<0;5;5M", "\r", "\x1b[D"};
      keys += k[rng() % 7];
    }
    // The keys may hold no Enter at all; the end of the input then ends the alert.
    f.term.Type(keys);
    f.con.Flush();
    const std::vector<std::string> before = f.term.ScreenRows();
    // The line form writes its text into the screen and leaves it there, so the comparison is
    // skipped for it.
    const bool line_form = rows <= 4 || cols <= 4;
    int choice = f.con.ALERT(message, buttons);
    ASSERT_GE(choice, 0);
    // With no buttons the alert still offers Ok, so 1 is possible even when n is 0.
    ASSERT_LE(choice, std::max(n, 1));
    if (!line_form) {
      f.con.Flush();
      ASSERT_EQ(f.term.ScreenRows(), before) << "round " << round;
      // An ASSERT inside ExpectInSync leaves just that function; this wrapper stops the test as
      // well.
      ASSERT_NO_FATAL_FAILURE(f.ExpectInSync());
    }
  }
}

}  // namespace
}  // namespace korvane::console
