// The one conversion of text to UTF-8 that the outputs share: valid UTF-8 kept, every
// form that is not (stray bytes, surrogates, overlong forms, code points above U+10FFFF)
// and the two code points XML forbids replaced by U+FFFD.
#include "value/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

std::string R(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kFffd;
  return out;
}

TEST(AsUtf8, ValidTextKeptAndEveryOtherFormReplaced) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"ASCII", "Lung, \"x\"\t\x01", "Lung, \"x\"\t\x01"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"U+FFFD itself", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"stray Latin-1 byte", "Caf\xE9!", "Caf" + R(1) + "!"},
      {"stray continuation bytes, each",
       "a\x80\xBF"
       "b",
       "a" + R(2) + "b"},
      {"surrogate ED A0 80", "x\xED\xA0\x80y", "x" + R(3) + "y"},
      {"overlong C0 AF", "\xC0\xAF", R(2)},
      {"overlong E0 80 AF", "\xE0\x80\xAF", R(3)},
      {"above U+10FFFF (F4 90 80 80)", "\xF4\x90\x80\x80", R(4)},
      {"F5 and FF never start one", "\xF5\x80\xFF", R(3)},
      {"U+FFFE", "a\xEF\xBF\xBE", "a" + R(1)},
      {"U+FFFF", "\xEF\xBF\xBFz", R(1) + "z"},
      {"a sequence broken off is one U+FFFD", "\xE2\x82(", R(1) + "("},
      {"a sequence cut at the end is one U+FFFD", "ab\xF0\x9F\x98", "ab" + R(1)},
      {"a long ASCII run, then a stray byte", std::string(70, 'a') + "\xC3" + std::string(9, 'b'),
       std::string(70, 'a') + R(1) + std::string(9, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AsUtf8(c.bytes), c.utf8);
    std::string appended = "<";
    AppendAsUtf8(appended, c.bytes);
    EXPECT_EQ(appended, "<" + c.utf8);
  }
}

// Every output of the conversion is valid UTF-8 without U+FFFE or U+FFFF, whatever the
// bytes, and a valid input comes back unchanged.
TEST(AsUtf8, AnyBytesGiveValidText) {
  std::string all;
  for (int a = 0; a < 256; ++a) {
    for (int b : {0x00, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0}) {
      all += static_cast<char>(a);
      all += static_cast<char>(b);
      all += '\xBF';
      all += '\xBE';
    }
  }
  const std::string out = AsUtf8(all);
  EXPECT_FALSE(ScanUtf8(out).invalid);
  EXPECT_EQ(out.find("\xEF\xBF\xBE"), std::string::npos);
  EXPECT_EQ(out.find("\xEF\xBF\xBF"), std::string::npos);
  EXPECT_EQ(AsUtf8(out), out);
}

}  // namespace
}  // namespace korvane
