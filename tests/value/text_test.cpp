// Text comparison, search, cutting, trimming, replacing, and the argument errors of the
// checked text functions.
#include "value/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "value/number.h"
#include "support/expect_error.h"
#include "value_fixture.h"

// Counts the allocations made while `g_count_allocations` is set, so that a test can see
// that an operation copies nothing, or builds its result in one allocation.
namespace {
// Stays off outside a measured call: the operator new below serves the whole test program, so the
// framework's own allocations would be counted too.
bool g_count_allocations = false;
// A plain int without locking, so the count holds only while a single thread allocates.
int g_allocations = 0;
}  // namespace

// Replaces the global operator new; the default array form calls it as well. malloc(0) may return
// null, which would pass for lack of memory, so a request for no bytes asks for one.
void* operator new(std::size_t size) {
  if (g_count_allocations) ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete must hand it to
// free. The sized form is there because the compiler may call either.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace korvane {
namespace {

using test::ExpectError;

using testing_value::ValueFixture;

// Allocations made by `work`.
template <typename Work>
int AllocationsOf(Work work) {
  // Starts from zero each time, so that an earlier measurement does not leak into this one.
  g_allocations = 0;
  g_count_allocations = true;
  work();
  // Switched off before returning, so that what the caller's EXPECT_EQ allocates is not counted.
  g_count_allocations = false;
  return g_allocations;
}

// Each pair runs under both rules, which part only where the second text is a true prefix of the
// first: then the result is 0 without the exact rule and 1 with it.
TEST(CompareText, OrdersBytesUnsignedWithPrefixRules) {
  struct Case {
    std::string_view a;
    std::string_view b;
    // Not symmetric: "PT  - Journal" against "PT" gives 0, but "PT" against "PT  - Journal" gives
    // -1, since only the second text may be the shorter one.
    int non_exact;
    int exact;
  };
  const Case cases[] = {
      {"abc", "", 0, 1},  // every text equals ""
      {"", "", 0, 0},
      {"", "a", -1, -1},  // "" equals only ""
      {"PT  - Journal", "PT", 0, 1},
      {"PT", "PT  - Journal", -1, -1},
      {"1", "1", 0, 0},
      {"abc ", "abc", 0, 1},  // a trailing blank differs only under the exact rule
      {"", " ", -1, -1},
      {"\tx", " ", -1, -1},  // a byte below 32 sorts before the blank
      {"  x", " ", 0, 1},    // begins with a blank: equal to " ", so not greater
      {"7", " ", 1, 1},
      {"\x80", "z", 1, 1},  // bytes compare unsigned
      {"abd", "abc", 1, 1},
      {"ABC", "abc", -1, -1},  // case matters
      {std::string_view("a\0b", 3), std::string_view("a\0a", 3), 1, 1},
  };
  for (const Case& c : cases) {
    // PrintToString escapes control and zero bytes, which would otherwise garble the trace or be
    // lost from it.
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    EXPECT_EQ(CompareText(c.a, c.b, false), c.non_exact);
    EXPECT_EQ(CompareText(c.a, c.b, true), c.exact);
  }
}

// Comparing a trimmed field with one blank sorts it into three groups: empty or starting with a
// tab is less, starting with a blank is neither, and starting with a visible character is greater.
TEST(CompareText, TheReadersTagTests) {
  ValueFixture f;
  ErrorSystem& e = f.errors;
  const Value blank = Value::Text(" ");
  struct Case {
    std::string_view field;
    bool greater_than_blank;
    bool less_than_blank;
  };
  const Case cases[] = {
      {"", false, true},
      {"\tPT", false, true},
      {" 123", false, false},
      {"123", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.field));
    // TRIM leaves the leading blank of " 123", so that field begins with " " and counts as equal
    // to it, neither greater nor less.
    const Value trimmed = TRIM(e, Value::Text(c.field));
    EXPECT_EQ(Greater(e, trimmed, blank).logical(), c.greater_than_blank);
    EXPECT_EQ(Less(e, trimmed, blank).logical(), c.less_than_blank);
  }
  // Holds because "PT" is a prefix of the trimmed field; with the exact setting the longer left
  // text would be greater.
  EXPECT_TRUE(
      Equal(e, TRIM(e, Value::Text("PT  - Journal Article   ")), Value::Text("PT")).logical());
}

TEST(FindControlOr, FindsTheFirstControlByteOrGivenByte) {
  // Bytes from 128 up must not count as control bytes. Read as signed chars they would be negative
  // and so fall below 32.
  const std::string accents = "caf\xC3\xA9 \xFF\x80 na\xC3\xAFve text";  // no byte to find
  struct Case {
    std::string bytes;
    // Where the search starts. The result still counts from the beginning of the text: from 17,
    // past the opening quote at 16, the closing quote is found at 23.
    std::size_t from;
    // The size of the text when nothing is found, also when `from` already equals that size, as in
    // the last row.
    std::size_t expected;
  };
  // The long rows place the hit around multiples of eight: 23 is the last byte of the third group
  // of eight, 16 the first byte of that group, and 40 comes after five full groups. Blanks are
  // passed over, and 127 counts as a control byte.
  const std::vector<Case> cases = {
      {"", 0, 0},
      {"plain", 0, 5},
      {accents, 0, accents.size()},
      {accents + "\t", 0, accents.size()},
      {"a long heading, \"quoted\", and more", 0, 16},
      {"a long heading, \"quoted\", and more", 17, 23},
      {"back\\slash in the first word", 0, 4},
      {std::string(40, 'x') + '\x7F', 0, 40},
      {std::string(23, 'x') + '\x1F' + std::string(20, 'x'), 0, 23},
      {std::string(16, 'x') + std::string(1, '\0') + "x", 0, 16},
      {std::string(9, ' ') + "\r\n", 3, 9},
      {"\n", 0, 0},
      {"12345678\n", 9, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindControlOr(c.bytes, c.from, '"', '\\'), c.expected) << c.bytes;
  }
}

TEST(FindControlOr, AgreesWithAByteByByteSearchOnEveryByteValue) {
  // Each byte value at each place of a word, among plain and non-ASCII neighbours.
  for (int v = 0; v < 256; ++v) {
    // Nineteen bytes make two groups of eight and a rest of three, so each value is tried at every
    // place of both groups and in the rest.
    for (std::size_t at = 0; at < 19; ++at) {
      std::string bytes(19, (at % 2) != 0 ? 'x' : '\xE9');
      bytes[at] = static_cast<char>(v);
      // Stays at the size when the loop meets no match, which is what FindControlOr returns for
      // nothing found.
      std::size_t expected = bytes.size();
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The rule spelled out one byte at a time. The cast before it matters: the filler '\xE9'
        // would be negative as a signed char and match `c < 32`.
        if (c < 32 || c == 127 || c == '"' || c == '@') {
          expected = i;
          break;
        }
      }
      // An assertion, so that the first mismatch ends the test instead of repeating itself through
      // up to 4864 combinations.
      ASSERT_EQ(FindControlOr(bytes, 0, '"', '@'), expected) << v << " at " << at;
    }
  }
}

TEST(SubstringSearch, FindsTheFirstExactOccurrence) {
  struct Case {
    std::string_view needle;
    std::string_view hay;
    // Positions count from 1, which leaves 0 free for "not found": the first slash of "10.1/x/y"
    // has index 4 and gives 5.
    std::int64_t at;
  };
  const Case cases[] = {
      {"", "abc", 0},  // the empty text is in no text
      {"a", "", 0},    // nothing is in the empty text
      {"PMID", "pmid- 1", 0},
      {"PMID", "PMID- 1", 1},
      {"   ", "   ", 1},
      {"abcd", "abc", 0},
      {"/", "10.1/x/y", 5},
      {"/", "no slash", 0},
      {"aab", "aaab", 2},  // a partial match resumes one byte on
      {std::string_view("\0", 1), std::string_view("a\0", 2), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.needle) + " in " + testing::PrintToString(c.hay));
    EXPECT_EQ(AT(c.needle, c.hay), c.at);
    // Contains has to agree with AT in every row, including the empty needle, which
    // std::string_view::find would report at index 0.
    EXPECT_EQ(Contains(c.needle, c.hay), c.at != 0);
  }
}

TEST(SUBSTR, CutsByStartAndCount) {
  struct Case {
    std::string_view s;
    // Counts from 1, with 0 taken as 1. A negative start counts from the end, so -1 is the last
    // byte, and one that reaches before the beginning gives the first byte. A start past the end
    // gives the empty text.
    std::int64_t start;
    std::int64_t count;  // -99: no count given
    std::string_view piece;
  };
  // Must be a count that no row passes as a real one; -1 would not do, because a row tests that a
  // negative count gives the empty text.
  constexpr std::int64_t kNoCount = -99;
  // The INT64_MIN and INT64_MAX rows guard the arithmetic: negating such a start, or adding start
  // and count as in 2 + INT64_MAX, would overflow a signed 64-bit integer.
  const Case cases[] = {
      {"abc", 0, kNoCount, "abc"},
      {"abc", 1, kNoCount, "abc"},
      {"abc", 2, kNoCount, "bc"},
      {"abc", 4, kNoCount, ""},
      {"abc", -1, kNoCount, "c"},
      {"abc", -3, kNoCount, "abc"},
      {"abc", -10, kNoCount, "abc"},  // before the beginning: the first byte
      {"abc", INT64_MIN, kNoCount, "abc"},
      {"abc", INT64_MAX, kNoCount, ""},
      {"abc", 1, 0, ""},
      {"abc", 2, 10, "bc"},
      {"abc", 1, -1, ""},
      {"abc", -2, 1, "b"},
      {"abc", 2, INT64_MAX, "bc"},
      {"", 0, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.s) + " " + std::to_string(c.start) + " " +
                 std::to_string(c.count));
    // The marker selects the form with two arguments, which runs to the end of the text.
    const std::string_view piece =
        c.count == kNoCount ? SUBSTR(c.s, c.start) : SUBSTR(c.s, c.start, c.count);
    EXPECT_EQ(piece, c.piece);
  }
  // The program's cuts around AT.
  const std::string_view doi = "no colon here";
  // With no colon AT gives 0, so the start becomes 1 and the whole text comes back; the caller
  // needs no separate test for a missing colon.
  EXPECT_EQ(SUBSTR(doi, AT(":", doi) + 1), doi);
  // The slash stands at 1, so the count is 0 and the piece before it is empty.
  EXPECT_EQ(SUBSTR("/x", 1, AT("/", "/x") - 1), "");
  const std::string line = "LINE  " + std::string(114, 'x');
  // "LINE  " takes six bytes, so a cut from 7 leaves exactly the 114 that follow.
  EXPECT_EQ(SUBSTR(line, 7).size(), 114u);
}

// The two ends follow different rules: TRIM and RTRIM drop only blanks at the end, while LTRIM
// also drops tabs, LF and CR at the front. A zero byte is kept by all three.
TEST(Trim, RemovesOnlyTheirOwnBytes) {
  struct Case {
    std::string_view s;
    std::string_view trimmed;
    std::string_view left_trimmed;
  };
  const Case cases[] = {
      {"  ab  ", "  ab", "ab  "},
      {"    ", "", ""},
      {"", "", ""},
      {"ab\r", "ab\r", "ab\r"},    // TRIM keeps a trailing CR
      {"ab\t ", "ab\t", "ab\t "},  // ... and a tab before blanks
      {std::string_view("ab\0", 3), std::string_view("ab\0", 3), std::string_view("ab\0", 3)},
      {"\t\n\r ab", "\t\n\r ab", "ab"},  // LTRIM takes tabs, LF, CR and blanks
      {" \t\r\n", " \t\r\n", ""},
      // Long padding goes by words of eight bytes: a stop inside a word, on its edge,
      // and a tab among blanks.
      {"ab                 ", "ab", "ab                 "},
      {"abcdefgh                ", "abcdefgh", "abcdefgh                "},
      {"x      \t                ", "x      \t", "x      \t                "},
      {"                       ", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.s));
    EXPECT_EQ(TRIM(c.s), c.trimmed);
    EXPECT_EQ(RTRIM(c.s), c.trimmed);
    EXPECT_EQ(LTRIM(c.s), c.left_trimmed);
  }
  // Padding of 64 bytes and more goes by eight words at a time: a last non-blank byte
  // anywhere in a field of 140 (a tab counts as one).
  for (std::size_t at = 0; at < 140; ++at) {
    SCOPED_TRACE(at);
    std::string field(140, ' ');
    field[at] = at % 2 == 0 ? 'x' : '\t';
    // Everything up to and including the marked byte must remain, the blanks before it too: for
    // `at` = 3 that is three blanks and a tab.
    EXPECT_EQ(TRIM(field), field.substr(0, at + 1));
  }
  // The loop always leaves one byte that is not a blank, so a field of blanks alone needs its own
  // check.
  EXPECT_EQ(TRIM(std::string(140, ' ')), "");
}

TEST(STRTRAN, ReplacesLeftToRightWithoutOverlap) {
  struct Case {
    std::string_view s;
    // An empty search text matches nowhere, so "abc" comes back unchanged. After a match the scan
    // goes on behind it: "aaa" with "aa" replaced by "b" gives "ba".
    std::string_view search;
    std::string_view replace;
    std::string_view result;
  };
  // A bare "\n" is matched even where a "\r" stands before it, so "\r\n" turns into "\r\r\n" when
  // "\n" is replaced by "\r\n".
  const Case cases[] = {
      {"\r\r\r", "\r\r", "\r", "\r\r"},  // one pass; the replacement is not scanned again
      {"a\nb\r\nc", "\n", "\r\n", "a\r\nb\r\r\nc"},
      {"xyxy", "xy", "", ""},
      {"\n\n\n", "\n", "", ""},
      {"\n", "\n", "\r\n", "\r\n"},
      {"a\nb", "\n", "", "ab"},
      {"abc", "", "z", "abc"},
      {"ab", "abc", "z", "ab"},
      {"abc", "d", "z", "abc"},
      {"aaa", "aa", "b", "ba"},
      {"a.b.c", ".", "--", "a--b--c"},
      {"abab", "ab", "abab", "abababab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.s) + " " + testing::PrintToString(c.search));
    EXPECT_EQ(STRTRAN(std::string(c.s), c.search, c.replace), c.result);
  }
}

TEST(TextOperations, ReturnTheirArgumentWithoutCopying) {
  // Long enough to need a heap buffer. A short string may sit inside the object itself, where a
  // copy would allocate nothing and a move would change the address.
  const std::string block(512, 'x');
  EXPECT_EQ(SUBSTR(block, 1).data(), block.data());
  // -512 reaches back exactly to the first byte, and the count of 600 is clipped to the 512 there
  // are.
  EXPECT_EQ(SUBSTR(block, -512, 600).data(), block.data());
  EXPECT_EQ(TRIM(block).data(), block.data());
  EXPECT_EQ(LTRIM(block).data(), block.data());

  std::string moved = block;
  const char* buffer = moved.data();
  std::string result;
  // "\r\n" does not occur in the block, so the moved-in string itself has to come back, with its
  // buffer.
  EXPECT_EQ(AllocationsOf([&] { result = STRTRAN(std::move(moved), "\r\n", "\n"); }), 0);
  EXPECT_EQ(result.data(), buffer);

  std::string lines;
  for (int line_idx = 0; line_idx < 64; ++line_idx) lines += "line\n";
  // Passing `lines` without a move costs the copy. The result grows from 320 to 384 bytes and must
  // be sized beforehand, since growing it step by step would add allocations.
  EXPECT_EQ(AllocationsOf([&] { result = STRTRAN(lines, "\n", "\r\n"); }), 2);  // copy + result
  EXPECT_EQ(result.size(), lines.size() + 64);

  // The checked forms reuse the moved-in value.
  ValueFixture f;
  Value whole = Value::Text(block);
  // The address is taken after the value is built, so it is the value's own buffer that must
  // survive the move.
  buffer = whole.text().data();
  Value cut;
  EXPECT_EQ(AllocationsOf([&] { cut = SUBSTR(f.errors, std::move(whole), Value::Integer(0)); }), 0);
  EXPECT_EQ(cut.text().data(), buffer);
  Value padded = Value::Text(block + "   ");
  buffer = padded.text().data();
  Value trimmed;
  // Trimming a moved-in value only shortens it, so the three blanks go without a new buffer.
  EXPECT_EQ(AllocationsOf([&] { trimmed = TRIM(f.errors, std::move(padded)); }), 0);
  EXPECT_EQ(trimmed.text().data(), buffer);
  // The address alone would not show that the blanks are gone, so the content is compared too.
  EXPECT_EQ(trimmed.text(), block);
}

TEST(CheckedText, GiveValuesOfTheRightKindAndWidth) {
  ValueFixture f;
  ErrorSystem& e = f.errors;
  const Value length = LEN(e, Value::Text("abc"));
  EXPECT_TRUE(length.IsInteger() && length.integer() == 3 && length.width() == 10);
  const Value position = AT(e, Value::Text("c"), Value::Text("abc"));
  EXPECT_TRUE(position.IsInteger() && position.integer() == 3 && position.width() == 10);
  EXPECT_EQ(SPACE(e, Value::Integer(3)).text(), "   ");
  EXPECT_EQ(SPACE(e, Value::Real(2.9, 10, 1)).text(), "  ");  // truncated toward zero
  EXPECT_EQ(SPACE(e, Value::Integer(-2)).text(), "");
  // Both reals are truncated: start 2 and count 3 give "bcd", where rounding to 3 and 4 would give
  // "cdef".
  EXPECT_EQ(
      SUBSTR(e, Value::Text("abcdef"), Value::Real(2.7, 10, 1), Value::Real(3.9, 10, 1)).text(),
      "bcd");
  EXPECT_EQ(LTRIM(e, Value::Text(" \tx ")).text(), "x ");
  EXPECT_EQ(RTRIM(e, Value::Text(" x  ")).text(), " x");
  EXPECT_TRUE(Contains(e, Value::Text("b"), Value::Text("abc")).logical());
  // Without a replacement the matches are deleted.
  EXPECT_EQ(STRTRAN(e, Value::Text("a-b-c"), Value::Text("-")).text(), "abc");
  // A replacement that is not a text deletes.
  EXPECT_EQ(STRTRAN(e, Value::Text("a-b"), Value::Text("-"), Value::Integer(1)).text(), "ab");
  EXPECT_EQ(STRTRAN(e, Value::Text("a-b"), Value::Text("-"), Value::Text("+")).text(), "a+b");
  EXPECT_TRUE(f.handler.records.empty());
}

TEST(CheckedText, WrongKindsRaiseArgumentErrors) {
  using Call = Value (*)(ErrorSystem&);
  struct Case {
    const char* operation;
    int subcode;
    // Takes only the error system, because the functions differ in their number of arguments; each
    // row's lambda holds its own.
    Call call;
    // The display texts of the arguments as passed, in order, the valid ones included; an optional
    // argument appears only when it was given.
    std::vector<std::string> args;
  };
  // RTRIM reports under the name and subcode of TRIM. For STRTRAN the first two arguments must be
  // texts, whereas a replacement of another kind is accepted, as the test above shows.
  const Case cases[] = {
      {"$",
       1109,
       [](ErrorSystem& e) { return Contains(e, Value::Integer(1), Value::Text("1")); },
       {"         1", "1"}},
      {"LEN", 1111, [](ErrorSystem& e) { return LEN(e, Value::Integer(7)); }, {"         7"}},
      {"SPACE", 1105, [](ErrorSystem& e) { return SPACE(e, Value::Text("3")); }, {"3"}},
      {"SUBSTR",
       1110,
       [](ErrorSystem& e) { return SUBSTR(e, Value::Text("abc"), Value::Text("1")); },
       {"abc", "1"}},
      {"SUBSTR",
       1110,
       [](ErrorSystem& e) {
         // One wrong optional argument is enough to raise the error, although the text and the
         // start are valid.
         return SUBSTR(e, Value::Text("abc"), Value::Integer(1), Value::Logical(true));
       },
       {"abc", "         1", ".T."}},
      {"AT", 1108, [](ErrorSystem& e) { return AT(e, Value::Text("a"), Value()); }, {"a", "NIL"}},
      {"STRTRAN",
       1126,
       [](ErrorSystem& e) { return STRTRAN(e, Value::Integer(5), Value::Text("5")); },
       {"         5", "5"}},
      {"STRTRAN",
       1126,
       [](ErrorSystem& e) {
         return STRTRAN(e, Value::Text("a"), Value::Integer(5), Value::Text("b"));
       },
       {"a", "         5", "b"}},
      {"TRIM", 1100, [](ErrorSystem& e) { return TRIM(e, Value::Logical(false)); }, {".F."}},
      {"TRIM", 1100, [](ErrorSystem& e) { return RTRIM(e, Value()); }, {"NIL"}},
      {"LTRIM", 1101, [](ErrorSystem& e) { return LTRIM(e, Value::Integer(2)); }, {"         2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    ValueFixture f;
    // The text functions here do not return logicals, except Contains, whose own answer could also
    // be false; for that row the record is what proves the error.
    f.handler.answers = {HandlerAnswer::kFalse};
    const Value r = c.call(f.errors);
    ASSERT_EQ(f.handler.records.size(), 1u);
    ExpectError(f.handler.records[0], {.subsystem = "BASE",
                                       .gencode = gen::kArgument,
                                       .subcode = c.subcode,
                                       .operation = c.operation,
                                       .can_substitute = true,
                                       .args = c.args});
    ASSERT_TRUE(r.IsLogical());
    EXPECT_FALSE(r.logical());
  }
}

}  // namespace
}  // namespace korvane
