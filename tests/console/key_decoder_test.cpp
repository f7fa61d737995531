// The key decoder: terminal byte sequences to key codes, incomplete and foreign input.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/key_codes.h"

namespace korvane::console {
namespace {

struct Case {
  std::string_view bytes;
  DecodeStatus status;
  int key;
  std::size_t used;
};

constexpr DecodeStatus K = DecodeStatus::kKey;
constexpr DecodeStatus I = DecodeStatus::kInvalid;
constexpr DecodeStatus N = DecodeStatus::kNeedMore;

TEST(KeyDecoder, DecodesTheKeyTable) {
  const Case kCases[] = {
      {"a", K, 'a', 1},
      {"1x", K, '1', 1},
      {" ", K, ' ', 1},
      {"\r", K, key::kEnter, 1},
      {"\n", K, key::kEnter, 1},  // Ctrl-J, and Enter from a pipe
      {"\t", K, key::kTab, 1},
      {"\x03", K, key::kPgDn, 1},  // Ctrl-C is an ordinary key: PgDn's code
      {"\x08", K, key::kBackspace, 1},
      {"\x7f", K, key::kBackspace, 1},
      {"\x15", K, key::kCtrlU, 1},
      {"\x1a", K, key::kCtrlLeft, 1},
      {std::string_view("\0", 1), K, key::kOtherKey, 1},  // Ctrl-Space
      // Cursor keys, xterm normal and application mode.
      {"\x1b[A", K, key::kUp, 3},
      {"\x1b[B", K, key::kDown, 3},
      {"\x1b[C", K, key::kRight, 3},
      {"\x1b[D", K, key::kLeft, 3},
      {"\x1bOA", K, key::kUp, 3},
      {"\x1bOD", K, key::kLeft, 3},
      {"\x1b[H", K, key::kHome, 3},
      {"\x1b[F", K, key::kEnd, 3},
      {"\x1bOH", K, key::kHome, 3},
      {"\x1bOF", K, key::kEnd, 3},
      // VT220 / Linux console / rxvt editing keys.
      {"\x1b[1~", K, key::kHome, 4},
      {"\x1b[7~", K, key::kHome, 4},
      {"\x1b[4~", K, key::kEnd, 4},
      {"\x1b[8~", K, key::kEnd, 4},
      {"\x1b[2~", K, key::kIns, 4},
      {"\x1b[3~", K, key::kDel, 4},
      {"\x1b[5~", K, key::kPgUp, 4},
      {"\x1b[6~", K, key::kPgDn, 4},
      // Control combinations.
      {"\x1b[1;5C", K, key::kCtrlRight, 6},
      {"\x1b[1;5D", K, key::kCtrlLeft, 6},
      {"\x1bOc", K, key::kCtrlRight, 3},
      {"\x1bOd", K, key::kCtrlLeft, 3},
      {"\x1b[1;5H", K, key::kCtrlHome, 6},
      {"\x1b[1;5F", K, key::kCtrlEnd, 6},
      {"\x1b[7^", K, key::kCtrlHome, 4},
      {"\x1b[8^", K, key::kCtrlEnd, 4},
      {"\x1b[5;5~", K, key::kCtrlPgUp, 6},
      {"\x1b[6;5~", K, key::kCtrlPgDn, 6},
      {"\x1b[5^", K, key::kCtrlPgUp, 4},  // rxvt
      // Keys without a code of their own are keys all the same.
      {"\x1b[1;5A", K, key::kOtherKey, 6},  // Ctrl-Up
      {"\x1b[1;2C", K, key::kOtherKey, 6},  // Shift-Right
      {"\x1b[15;2~", K, key::kOtherKey, 7},  // Shift-F5
      {"\x1b[E", K, key::kOtherKey, 3},  // keypad 5
      {"\x1bOj", K, key::kOtherKey, 3},  // keypad * in application mode
      {"\x1b[Z", K, key::kShiftTab, 3},
      // Function keys: xterm, VT220, rxvt and Linux console forms.
      {"\x1bOP", K, key::kF1, 3},
      {"\x1b[11~", K, key::kF1, 5},
      {"\x1b[[A", K, key::kF1, 4},
      {"\x1bOQ", K, key::kF2, 3},
      {"\x1bOS", K, key::kF4, 3},
      {"\x1b[12~", K, key::kF2, 5},
      {"\x1b[15~", K, key::kF5, 5},
      {"\x1b[17~", K, key::kF6, 5},
      {"\x1b[21~", K, key::kF10, 5},
      {"\x1b[23~", K, key::kF11, 5},
      {"\x1b[24~", K, key::kF12, 5},
      {"\x1b[[B", K, key::kF2, 4},
      {"\x1b[[E", K, key::kF5, 4},
      {"\x1b[[F", I, 0, 4},
      // Alt with a letter.
      {"\x1b"
       "c",
       K, key::kAltC, 2},
      {"\x1b"
       "C",
       K, key::kAltC, 2},
      {"\x1b"
       "d",
       K, key::kAltD, 2},
      {"\x1bx", K, 301, 2},
      {"\x1b"
       "1",
       K, key::kOtherKey, 2},
      // Esc followed by something that starts no sequence: the Esc was alone.
      {"\x1b\x1b[A", K, key::kEsc, 1},
      {"\x1b\r", K, key::kEsc, 1},
      // Code page 437 characters from UTF-8, and bytes that are not UTF-8.
      {"\xc3\xa9", K, 130, 2},      // é
      {"\xc3\xbc", K, 129, 2},      // ü
      {"\xe2\x96\x91", K, 176, 3},  // ░
      {"\xc2\xa0", K, 255, 2},      // no-break space
      {"\xe2\x82\xac", K, key::kOtherKey, 3},  // € is not in code page 437
      {"\xe2\x98\xba", K, key::kOtherKey, 3},  // ☺ shows byte 1, but typing it is no Home key
      {"\xe9x", K, 0xe9, 1},        // a Latin-1 byte
      {"\xc3(", K, 0xc3, 1},        // broken sequence: the byte itself
      {"\xc0\x80", K, 0xc0, 1},     // overlong form
      // Garbage sequences are dropped whole.
      {"\x1b[99z", I, 0, 5},
      {"\x1b[1$x", I, 0, 5},
      {"\x1b[1\x01", I, 0, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    DecodedKey k = DecodeKey(c.bytes);
    EXPECT_EQ(k.status, c.status);
    EXPECT_EQ(k.used, c.used);
    if (c.status == K) {
      EXPECT_EQ(k.key, c.key);
    }
  }
}

TEST(KeyDecoder, AsksForMoreOnEveryCutSequence) {
  const std::string_view kWhole[] = {"\x1b[A",       "\x1b[1;5C",     "\x1b[11~",
                                     "\x1bOP",       "\x1b[<0;10;5M", "\x1b[M \x21\x21",
                                     "\xe2\x96\x91", "\xc3\xa9",      "\x1b[[A"};
  for (std::string_view whole : kWhole) {
    for (std::size_t n = 1; n < whole.size(); ++n) {
      SCOPED_TRACE(::testing::PrintToString(std::string(whole.substr(0, n))));
      EXPECT_EQ(DecodeKey(whole.substr(0, n)).status, N);
    }
    EXPECT_NE(DecodeKey(whole).status, N);
  }
  EXPECT_EQ(DecodeKey("").status, N);
}

TEST(KeyDecoder, ResolvesALoneEscAfterTheWait) {
  DecodedKey k = DecodeLoneByte("\x1b");
  EXPECT_EQ(k.status, K);
  EXPECT_EQ(k.key, key::kEsc);
  EXPECT_EQ(k.used, 1u);
  k = DecodeLoneByte("\x1b[");  // Esc then "[" typed separately
  EXPECT_EQ(k.key, key::kEsc);
  EXPECT_EQ(k.used, 1u);
  k = DecodeLoneByte("\xc3");  // a lead byte that was never completed
  EXPECT_EQ(k.key, 0xc3);
}

TEST(KeyDecoder, ReadsLeftButtonPressesFromMouseReports) {
  DecodedKey k = DecodeKey("\x1b[<0;28;14M");  // SGR: column 28, row 14, 1-based
  ASSERT_EQ(k.status, K);
  EXPECT_EQ(k.key, key::kMouseLeft);
  EXPECT_EQ(k.used, 11u);
  EXPECT_EQ(k.mouse_row, 13);
  EXPECT_EQ(k.mouse_col, 27);

  k = DecodeKey("\x1b[M \x3c\x2e");  // X10 form: button 0, column 28, row 14
  ASSERT_EQ(k.status, K);
  EXPECT_EQ(k.key, key::kMouseLeft);
  EXPECT_EQ(k.mouse_row, 13);
  EXPECT_EQ(k.mouse_col, 27);

  // Releases, other buttons, motion and wheel give no key but are used up whole.
  for (std::string_view other : {"\x1b[<0;28;14m", "\x1b[<2;28;14M", "\x1b[<32;28;14M",
                                 "\x1b[<64;28;14M", "\x1b[<0;28M", "\x1b[<0;0;5M"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(other)));
    k = DecodeKey(other);
    EXPECT_EQ(k.status, I);
    EXPECT_EQ(k.used, other.size());
  }
}

TEST(KeyDecoder, RandomBytesAlwaysMakeProgress) {
  std::mt19937 rng(20240601);
  const std::string alphabet = std::string("\x1b[O<;~0123456789ABCDHFMZcmPa\r\x7f\xc3\xe2\x96", 29);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    int len = static_cast<int>(rng() % 40);
    for (int i = 0; i < len; ++i) {
      bytes.push_back(rng() % 4 == 0 ? static_cast<char>(rng() % 256)
                                     : alphabet[rng() % alphabet.size()]);
    }
    std::string_view rest = bytes;
    int steps = 0;
    while (!rest.empty()) {
      DecodedKey k = DecodeKey(rest);
      if (k.status == N) k = DecodeLoneByte(rest);
      ASSERT_GE(k.used, 1u) << ::testing::PrintToString(bytes);
      ASSERT_LE(k.used, rest.size());
      if (k.status == K) {
        ASSERT_TRUE((k.key >= 1 && k.key <= 255) || (k.key >= 256 && k.key <= 1006) ||
                    (k.key >= key::kOtherKey && k.key <= key::kF2));
      }
      rest.remove_prefix(k.used);
      ASSERT_LT(++steps, 100);
    }
  }
}

}  // namespace
}  // namespace korvane::console
