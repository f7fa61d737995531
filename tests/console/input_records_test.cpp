// Console input records to xterm bytes: the keys, the mouse presses, a lone Esc that ends
// the read, and window size records that are noted and never taken as keys.
#include "console/input_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_codes.h"
#include "console/key_decoder.h"

namespace korvane::console {
namespace {

using Kind = InputRecord::Kind;

// Only key presses are built here, because key_down is set to true. The repeat count keeps the
// default of InputRecord, and the table below relies on that default standing for one key.
InputRecord Key(std::uint16_t key_code, char16_t ch = 0, std::uint32_t state = 0) {
  InputRecord r;
  r.kind = Kind::kKey;
  r.key_down = true;
  r.key_code = key_code;
  r.ch = ch;
  r.state = state;
  return r;
}

// The key code is 0x41 whatever the character is, so the cases built with Char show that the bytes
// come from ch. Char(u'1'), for one, must give "1".
InputRecord Char(char16_t ch) { return Key(0x41, ch); }

// x and y count from 0, while the report counts from 1: the defaults x = 2, y = 1 come out as
// column 3, row 2, that is "3;2".
InputRecord Mouse(std::uint32_t buttons, std::uint32_t flags, int x = 2, int y = 1) {
  InputRecord r;
  r.kind = Kind::kMouse;
  r.buttons = buttons;
  r.mouse_flags = flags;
  r.x = x;
  r.y = y;
  return r;
}

InputRecord Resize() {
  InputRecord r;
  r.kind = Kind::kResize;
  return r;
}

struct Taken {
  std::string bytes;
  RecordsTaken taken;
};

// TakeRecords reads and updates the button state through a reference. Without left_down each call
// starts with the button up and forgets the state afterwards; a test that follows the button
// across reads passes its own variable.
Taken Take(const std::vector<InputRecord>& records, bool* left_down = nullptr) {
  bool own_left_down = false;
  Taken t;
  t.taken = TakeRecords(records, left_down ? *left_down : own_left_down, t.bytes);
  return t;
}

constexpr std::uint32_t kShift = vk::kShift;
constexpr std::uint32_t kCtrl = vk::kLeftCtrl;
constexpr std::uint32_t kAlt = vk::kLeftAlt;
constexpr std::uint16_t kVkShift = 0x10;
constexpr std::uint16_t kVkC = 'C';

TEST(InputRecords, KeysGiveTheBytesAnXtermSends) {
  struct Case {
    const char* what;
    InputRecord record;
    std::string bytes;
  };
  // The number after the semicolon in a sequence is 1 plus the modifiers, with Shift 1, Alt 2 and
  // Ctrl 4: Shift-Up has 2, Alt-F10 has 3, Ctrl-Del has 5. An unmodified key leaves the number
  // out, and F1 even changes form, from ESC O P to ESC [ 1;2 P. Alt with a character puts an Esc
  // before it and drops the Shift of a letter, but right Alt together with Ctrl is AltGr, so its
  // character goes out bare.
  const Case kCases[] = {
      {"letter", Char(u'a'), "a"},
      {"Up", Key(vk::kUp), "\x1b[A"},
      {"Shift-Up", Key(vk::kUp, 0, kShift), "\x1b[1;2A"},
      {"Ctrl-Right", Key(vk::kRight, 0, vk::kRightCtrl), "\x1b[1;5C"},
      {"Home", Key(vk::kHome), "\x1b[H"},
      {"End", Key(vk::kEnd), "\x1b[F"},
      {"Ins", Key(vk::kInsert), "\x1b[2~"},
      {"Ctrl-Del", Key(vk::kDelete, 0, kCtrl), "\x1b[3;5~"},
      {"PgUp", Key(vk::kPrior), "\x1b[5~"},
      {"PgDn", Key(vk::kNext), "\x1b[6~"},
      {"F1", Key(vk::kF1), "\x1bOP"},
      {"F4", Key(vk::kF4), "\x1bOS"},
      {"Shift-F1", Key(vk::kF1, 0, kShift), "\x1b[1;2P"},
      {"F5", Key(vk::kF5), "\x1b[15~"},
      {"F12", Key(vk::kF12), "\x1b[24~"},
      {"Alt-F10", Key(vk::kF5 + 5u, 0, vk::kRightAlt), "\x1b[21;3~"},
      {"Tab", Key(vk::kTab, u'\t'), "\t"},
      {"Shift-Tab", Key(vk::kTab, u'\t', kShift), "\x1b[Z"},
      {"Backspace", Key(vk::kBack, u'\b'), "\b"},
      {"Enter", Key(vk::kReturn, u'\r'), "\r"},
      {"Alt-C", Key(kVkC, u'c', kAlt), std::string("\x1b") + "c"},
      {"Alt-Shift-C", Key(kVkC, u'C', kAlt | kShift), std::string("\x1b") + "c"},
      {"Ctrl-C is a key", Key(kVkC, 0x03, kCtrl), "\x03"},
      {"AltGr types its character", Key(0x51, u'@', vk::kRightAlt | kCtrl), "@"},
      {"Alt with a digit", Key(0x31, u'1', kAlt), std::string("\x1b") + "1"},
      {"Latin-1 letter", Char(u'\u00e9'), "\xc3\xa9"},
      {"box drawing", Char(u'\u2500'), "\xe2\x94\x80"},
      {"Shift alone", Key(kVkShift, 0, kShift), ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Taken t = Take({c.record});
    EXPECT_EQ(t.bytes, c.bytes);
    // The record counts as used even when it gives no bytes, as with Shift alone. A caller that
    // goes on from used would otherwise meet the same record again.
    EXPECT_EQ(t.taken.used, 1u);
    EXPECT_FALSE(t.taken.esc_held);
    EXPECT_FALSE(t.taken.resized);
  }
}

TEST(InputRecords, KeyReleasesAndOtherRecordsGiveNothing) {
  InputRecord release = Char(u'a');
  release.key_down = false;
  InputRecord focus;  // a focus or menu record
  Taken t = Take({release, focus, Char(u'b')});
  EXPECT_EQ(t.bytes, "b");
  // All three records are used up, though only the last gives a byte.
  EXPECT_EQ(t.taken.used, 3u);
}

TEST(InputRecords, RepeatCountRepeatsTheKey) {
  InputRecord held = Key(vk::kDown);
  held.repeat = 3;
  InputRecord zero = Char(u'z');
  zero.repeat = 0;  // counts as one
  // Each repeat sends the whole sequence again, so the three Downs make nine bytes, and the z
  // follows once.
  EXPECT_EQ(Take({held, zero}).bytes, "\x1b[B\x1b[B\x1b[Bz");
}

TEST(InputRecords, LoneEscEndsTheRunAndLeavesTheRestForTheNextRead) {
  // An Esc is known by its character as well as by its key code: the second form has key code 0
  // and only ch = 0x1b.
  for (const InputRecord& esc : {Key(vk::kEscape, 0x1b), Key(0, 0x1b)}) {
    const std::vector<InputRecord> records = {Char(u'x'), esc, Char(u'a'), Resize()};
    Taken t = Take(records);
    // The run stops at the Esc so that the "a" cannot join it: the bytes ESC a in one piece would
    // decode as Alt with a letter, not as two keys.
    EXPECT_EQ(t.bytes, "x\x1b");
    EXPECT_EQ(t.taken.used, 2u);
    EXPECT_TRUE(t.taken.esc_held);
    EXPECT_FALSE(t.taken.resized) << "the resize after the Esc is for the next read";
    // The next read starts at index 2, which is the value of used, so nothing is lost or taken
    // twice.
    Taken rest = Take({records.begin() + 2, records.end()});
    EXPECT_EQ(rest.bytes, "a");
    EXPECT_TRUE(rest.taken.resized);
  }
}

TEST(InputRecords, WindowSizeRecordsAreNotedAndAreNoKeys) {
  Taken alone = Take({Resize()});
  EXPECT_TRUE(alone.taken.resized);
  EXPECT_EQ(alone.bytes, "");
  EXPECT_EQ(alone.taken.used, 1u);

  // Among keys: every key is kept, in order, and the bytes decode to exactly them.
  Taken mixed = Take({Char(u'1'), Resize(), Key(vk::kReturn, u'\r'), Resize(), Key(vk::kUp)});
  EXPECT_TRUE(mixed.taken.resized);
  EXPECT_EQ(mixed.taken.used, 5u);
  std::vector<int> keys;
  // The view walks over mixed.bytes and drops what each key used. The ASSERT leaves the test at
  // the first result that is not a key, so the loop cannot spin on bytes that ask for more.
  for (std::string_view rest = mixed.bytes; !rest.empty();) {
    DecodedKey k = DecodeKey(rest);
    ASSERT_EQ(k.status, DecodeStatus::kKey);
    keys.push_back(k.key);
    rest.remove_prefix(k.used);
  }
  EXPECT_EQ(keys, (std::vector<int>{'1', key::kEnter, key::kUp}));
}

TEST(InputRecords, LeftButtonPressesBecomeMouseReports) {
  constexpr std::uint32_t kDown = vk::kLeftButton;
  constexpr std::uint32_t kMoved = 0x0001;
  constexpr std::uint32_t kRightButton = 0x0002;
  bool left_down = false;
  // Press, move with the button held, release: one report, 1-based column;row.
  Taken click = Take({Mouse(kDown, 0, 4, 9), Mouse(kDown, kMoved, 5, 9), Mouse(0, 0)}, &left_down);
  EXPECT_EQ(click.bytes, "\x1b[<0;5;10M");
  EXPECT_FALSE(left_down);
  // The button still down from the last read: no new press.
  left_down = true;
  // A report needs the change from up to down, and here the flag says the button was down before
  // this record came.
  EXPECT_EQ(Take({Mouse(kDown, 0)}, &left_down).bytes, "");
  // A double click is the second press.
  left_down = false;
  // The release in the middle makes the third record a new press; its double click flag does not
  // hold the report back. Both presses use the default position, hence "3;2" twice.
  EXPECT_EQ(Take({Mouse(kDown, 0), Mouse(0, 0), Mouse(kDown, vk::kDoubleClick)}, &left_down).bytes,
            "\x1b[<0;3;2M\x1b[<0;3;2M");
  // The right button is no press.
  left_down = false;
  // Only the left button's bit counts, so another button's bit in the same field gives no bytes.
  EXPECT_EQ(Take({Mouse(kRightButton, 0)}, &left_down).bytes, "");
}

}  // namespace
}  // namespace korvane::console
