// The one-field edit prompt of the source choice, and the key wait.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/key_codes.h"
#include "console_fixture.h"

namespace korvane::console {
namespace {

using testing::ConsoleFixture;

constexpr std::string_view kPrompt1 = "Do you use (1) PubMed -- default -- or ";
constexpr std::string_view kPrompt2 = "           (2) Medline (TR) downloads? ";

// The source prompt as the run driver draws it; READMODAL runs on the scripted keys.
struct Prompt {
  explicit Prompt(ConsoleFixture& f) : f(f) {
    f.con.SCROLL();
    f.con.SETPOS(0, 0);
    f.con.DEVPOS(20, 1);
    f.con.DEVOUT(Value::Text(kPrompt1));
    f.con.SETPOS(f.con.ROW(), f.con.COL() + 1);
    getlist.emplace_back(f.con, v1, "v1", f.con.ROW(), f.con.COL());
    getlist.back().DISPLAY();
    f.con.DEVPOS(21, 1);
    f.con.DEVOUT(Value::Text(kPrompt2));
  }
  bool Run() {
    bool changed = f.con.READMODAL(getlist);
    getlist.clear();
    return changed;
  }
  ConsoleFixture& f;
  Value v1 = Value::Text("1");
  std::vector<Get> getlist;
};

TEST(Prompt, DrawsTheFieldInBlackOnGrey) {
  ConsoleFixture f;
  Prompt p(f);
  EXPECT_EQ(f.con.ROW(), 21);
  f.con.SETPOS(20, 42);
  f.ExpectInSync();
  EXPECT_EQ(f.Row(20), " Do you use (1) PubMed -- default -- or  1");
  EXPECT_EQ(f.Row(21), "            (2) Medline (TR) downloads?");
  EXPECT_EQ(f.term.AttrAt(20, 41), 112);  // N/W
  EXPECT_EQ(f.term.AttrAt(20, 40), 7);
  EXPECT_EQ(p.getlist.back().row, 20);
  EXPECT_EQ(p.getlist.back().col, 41);
}

TEST(Prompt, KeysDecideTheSourceChoice) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // chunks; an empty chunk is a pause in typing
    std::string v1;
    bool changed;
  };
  const Case kCases[] = {
      {"Enter keeps 1", {"\r"}, "1", false},
      {"a character ends at once", {"2", "9"}, "2", true},
      {"a blank is a character too", {" "}, " ", true},
      {"Del then Enter gives a blank", {"\x1b[3~", "\r"}, " ", true},
      {"Ctrl-G is Del", {"\x07", "\r"}, " ", true},
      {"Esc after Del keeps 1", {"\x1b[3~", "\x1b", ""}, "1", false},
      {"Up commits the Del before Esc", {"\x1b[3~", "\x1b[A", "\x1b", ""}, " ", true},
      {"Tab re-enters the field", {"\t", "3"}, "3", true},
      {"Esc leaves 1", {"\x1b", ""}, "1", false},
      {"PgDn ends, keeping the text", {"\x1b[6~"}, "1", false},
      {"Ctrl-C is PgDn", {"\x03"}, "1", false},
      {"Ctrl-W ends", {"\x17"}, "1", false},
      {"PgUp ends", {"\x1b[5~"}, "1", false},
      {"Ctrl-U takes back a Del", {"\x1b[3~", "\x15", "\r"}, "1", false},
      {"Backspace changes nothing", {"\x7f", "\r"}, "1", false},
      {"cursor keys change nothing",
       {"\x1b[D\x1b[C\x1b[H\x1b[F\x1b[1;5C\x1b[1;5D", "\r"},
       "1",
       false},
      {"F1, Alt-X, mouse and Alt-D are ignored",
       {"\x1bOP\x1bx\x1b[<0;5;5M\x1b"
        "d",
        "\r"},
       "1",
       false},
      {"a UTF-8 character is its code page byte", {"\xc3\xa9"}, "\x82", true},
      {"the end of the input is Enter", {}, "1", false},
      {"insert mode gives the same", {"\x1b[2~", "5"}, "5", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConsoleFixture f;
    Prompt p(f);
    for (const std::string& chunk : c.keys) {
      if (chunk.empty()) {
        f.term.Pause();
      } else {
        f.term.Type(chunk);
      }
    }
    EXPECT_EQ(p.Run(), c.changed);
    EXPECT_EQ(p.v1.text(), c.v1);
    // Afterwards the cursor stands at the start of the second-last row.
    EXPECT_EQ(f.con.ROW(), 23);
    EXPECT_EQ(f.con.COL(), 0);
    EXPECT_EQ(f.con.SETCURSOR(), 1);
    f.con.Flush();
    EXPECT_EQ(f.term.ScreenRows()[20].substr(41, 1), c.v1);
    EXPECT_EQ(f.term.AttrAt(20, 41), 112);
  }
}

TEST(Prompt, InsWritesTheScoreboardWithoutMovingTheCursor) {
  ConsoleFixture f(25, 80, false, '.');
  Prompt p(f);
  f.con.SETPOS(0, 0);
  f.con.DEVOUT(Value::Text(std::string(80, 'x')));
  f.term.Type("\x1b[2~");
  f.term.Pause();
  f.term.Type("\x1b[2~");
  f.term.Pause();
  f.term.Type("\x1b[2~\r");
  // Look at the screen while the prompt waits after the first Ins: a key wait brings
  // the screen up to date, so the second read shows the state after one Ins.
  p.Run();
  EXPECT_TRUE(f.settings.insert);  // switched three times
  EXPECT_EQ(f.Row(0), std::string(60, 'x') + "Ins" + std::string(17, 'x'));
  EXPECT_EQ(f.term.AttrAt(0, 60), 7);
  // Ins writes three blanks when insert mode goes off.
  f.settings.insert = true;
  Prompt q(f);
  f.term.Type("\x1b[2~\r");
  q.Run();
  EXPECT_FALSE(f.settings.insert);
  EXPECT_EQ(f.Row(0), "");  // the clear of the new prompt, then "   "
}

TEST(Prompt, ShowsTheCursorOnTheFieldWhileWaiting) {
  ConsoleFixture f;
  Prompt p(f);
  f.term.Type("\r");
  p.Run();
  // The update before the key wait showed the cursor on the field, at row 20, column 41.
  const std::string& out = f.term.output();
  EXPECT_NE(out.find("\x1b[21;42H"), std::string::npos);
}

TEST(Prompt, AltCCancelsTheRun) {
  ConsoleFixture f;
  ScopedRoutine proc(f.errors.stack(), "KORVANE", 24, "korvane");
  Prompt p(f);
  f.term.Type(
      "\x1b"
      "c");
  try {
    p.Run();
    FAIL() << "no cancel";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
  EXPECT_EQ(f.err.text,
            "\r\nCancelled at: INKEY (0)\r\nREADMODAL (0)\r\nKORVANE (24) in korvane\r\n");
  EXPECT_EQ(p.v1.text(), "1");
}

TEST(Prompt, AnEmptyListOnlyMovesTheCursor) {
  ConsoleFixture f(10, 20);
  std::vector<Get> none;
  EXPECT_FALSE(f.con.READMODAL(none));
  EXPECT_EQ(f.con.ROW(), 8);
  EXPECT_EQ(f.con.COL(), 0);
}

TEST(Prompt, EditsALongerFieldPositionByPosition) {
  ConsoleFixture f;
  Value v = Value::Text("abc");
  std::vector<Get> list;
  list.emplace_back(f.con, v, "v", 5, 10);
  f.term.Type("\x1b[C");   // Right
  f.term.Type("X");        // overwrite b
  f.term.Type("\x1b[3~");  // Del c
  f.term.Type("\r");
  EXPECT_TRUE(f.con.READMODAL(list));
  EXPECT_EQ(v.text(), "aX ");
  f.term.Type("\x1b[F");  // End: after the last non-blank
  f.term.Type("\x7f");    // Backspace removes X
  f.term.Type("\r");
  EXPECT_TRUE(f.con.READMODAL(list));
  EXPECT_EQ(v.text(), "a  ");
  f.term.Type("xyz");  // typed full: ends at once
  EXPECT_TRUE(f.con.READMODAL(list));
  EXPECT_EQ(v.text(), "xyz");
}

TEST(Wait, WritesThePromptAndEchoesACharacter) {
  ConsoleFixture f(10, 40);
  f.con.SCROLL();
  f.con.SETPOS(3, 5);
  f.term.Type("\x1b[<0;1;1My");  // a click does nothing
  EXPECT_EQ(f.con.WAIT(), "y");
  EXPECT_EQ(f.Row(4), "Press any key to continue...y");
  f.term.Type("\x1b[A");
  EXPECT_EQ(f.con.WAIT(), std::string(1, '\0'));
  EXPECT_EQ(f.Row(5), "Press any key to continue...");
  EXPECT_EQ(f.con.WAIT(), std::string(1, '\0'));  // end of the input: Enter
  f.ExpectInSync();
}

}  // namespace
}  // namespace korvane::console
