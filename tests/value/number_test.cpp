// The fixed-size number text, STR, the number scan behind VAL and numeric field reads,
// and INT and LOG.
#include "value/number.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "value/text.h"
#include "support/expect_error.h"
#include "value_fixture.h"

namespace korvane {
namespace {

using test::ExpectError;

using testing_value::ValueFixture;

// Runs NumberText into a buffer of size + 1 bytes filled with '?' and checks that the terminating
// NUL lands at index size. The NUL is then cut off, so the string returned has exactly size
// characters and a stray '?' would show up in the comparison. NumberText's own result is dropped
// here, because a number that does not fit is recognised by its asterisks.
std::string Text(const Value& v, int size, int decimals) {
  std::string out(static_cast<std::size_t>(size) + 1, '?');
  NumberText(v, size, decimals, out.data());
  EXPECT_EQ(out[static_cast<std::size_t>(size)], '\0');
  out.resize(static_cast<std::size_t>(size));
  return out;
}

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// One call of NumberText and the exact text it must leave. The expected text has to be size
// characters long, blanks included, since Text returns the whole buffer.
struct TextCase {
  const char* what;
  Value value;
  int size;
  int decimals;
  std::string text;
};

// The size covers sign, integer digits, point and decimals together, and the fit is judged after
// rounding. 9.996 in size 4 with 2 decimals becomes 10.00, which needs five positions, so it turns
// into four asterisks. -0.5 needs four positions and gets three, so the sign is not silently
// dropped. A negative number that rounds to zero shows no sign, as -0.001 gives 0.00.
TEST(NumberText, GivesTheWorkedResults) {
  const TextCase cases[] = {
      {"integer 12", Value::Integer(12, 10), 10, 0, Blanks(8) + "12"},
      {"literal 0.4", Value::Real(0.4, 10, 1), 12, 1, Blanks(9) + "0.4"},
      {"log(3)/log(2)", Value::Real(std::log(3.0) / std::log(2.0), 10, 2), 13, 2,
       Blanks(9) + "1.58"},
      {"log(2)/log(2)", Value::Real(std::log(2.0) / std::log(2.0), 10, 2), 13, 2,
       Blanks(9) + "1.00"},
      {"4010 % 256", Value::Real(170.0, 10, 2), 13, 2, Blanks(7) + "170.00"},
      {"-0.1234", Value::Real(-0.1234, 5, 4), 10, 4, Blanks(3) + "-0.1234"},
      {"-0.001 rounds to zeros, no sign", Value::Real(-0.001, 10, 2), 10, 2, Blanks(6) + "0.00"},
      {"-0.005 rounds away from zero", Value::Real(-0.005, 10, 2), 10, 2, Blanks(5) + "-0.01"},
      {"1/3: 16 significant digits", Value::Real(1.0 / 3.0, 10, 18), 20, 18,
       "0." + std::string(16, '3') + "00"},
      {"9.996 rounds past its size", Value::Real(9.996, 10, 3), 4, 2, "****"},
      {"integer -5", Value::Integer(-5, 10), 2, 0, "-5"},
      {"integer -12: the sign does not fit", Value::Integer(-12, 10), 2, 0, "**"},
      {"-0.5: no room for the sign", Value::Real(-0.5, 10, 1), 3, 1, "***"},
      {"integer 5 with decimals", Value::Integer(5, 10), 6, 2, "  5.00"},
      {"2.5 rounds half away", Value::Real(2.5, 10, 1), 1, 0, "3"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Text(c.value, c.size, c.decimals), c.text);
  }
}

// Rounding must follow the decimal digits a user would write and not the binary value beneath
// them, so 8.995 gives 9.00 although its double lies just below the tie. It must also happen in
// one step: 0.045 to one decimal drops "45" and gives 0.0, whereas rounding first to 0.05 and then
// again would give 0.1. The carry cases check that a new leading digit takes a blank if there is
// one, and that the sign moves left with it.
TEST(NumberText, RoundsDecimalValuesAsWritten) {
  const TextCase cases[] = {
      {"8.995 is held as 8.99499...", Value::Real(8.995, 10, 3), 6, 2, "  9.00"},
      {"1.005", Value::Real(1.005, 10, 3), 6, 2, "  1.01"},
      {"2.675", Value::Real(2.675, 10, 3), 6, 2, "  2.68"},
      {"-2.675", Value::Real(-2.675, 10, 3), 6, 2, " -2.68"},
      {"0.125", Value::Real(0.125, 10, 3), 4, 2, "0.13"},
      {"1.0049999 stays below", Value::Real(1.0049999, 10, 7), 6, 2, "  1.00"},
      {"0.045 to one decimal", Value::Real(0.045, 10, 3), 4, 1, " 0.0"},
      {"0.05 to one decimal", Value::Real(0.05, 10, 2), 4, 1, " 0.1"},
      {"0.95 carries into the integer", Value::Real(0.95, 10, 2), 4, 1, " 1.0"},
      {"-0.96 carries, sign before the 1", Value::Real(-0.96, 10, 2), 4, 1, "-1.0"},
      {"9.5 carries into a blank", Value::Real(9.5, 10, 1), 2, 0, "10"},
      {"99.5 carries past the left end", Value::Real(99.5, 10, 1), 2, 0, "**"},
      {"-9.96 carries, the sign no longer fits", Value::Real(-9.96, 10, 2), 4, 1, "****"},
      {"-0.6 without decimals", Value::Real(-0.6, 10, 1), 2, 0, "-1"},
      {"-0.4 without decimals shows 0", Value::Real(-0.4, 10, 1), 2, 0, " 0"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Text(c.value, c.size, c.decimals), c.text);
  }
}

// The sixteenth significant digit is rounded and the positions after it are filled with zeros,
// wherever the point stands. 12345678901234567890 keeps 1234567890123456, is rounded up by the
// following 7 to 1234567890123457, and gets four zeros to fill the integer part. Leading zeros of
// a small value do not count towards the sixteen.
TEST(NumberText, ShowsSixteenSignificantDigitsThenZeros) {
  const TextCase cases[] = {
      {"integer part of 20 digits", Value::Real(12345678901234567890.0, 20, 0), 20, 0,
       "12345678901234570000"},
      {"integer part past 16 digits, with decimals", Value::Real(123456789012345678.0, 20, 2), 21,
       2, "123456789012345700.00"},
      {"16 digits across the point", Value::Real(1234567.891234567891, 10, 12), 20, 12,
       "1234567.891234568000"},
      {"small value", Value::Real(0.000123456789012345678, 10, 25), 28, 25,
       " 0.0001234567890123457000000"},
      {"-0.0 has no sign", Value::Real(-0.0, 10, 2), 5, 2, " 0.00"},
      {"huge real does not fit", Value::Real(1e300, 20, 0), 20, 0, std::string(20, '*')},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Text(c.value, c.size, c.decimals), c.text);
  }
}

// Asterisks must fill the size asked for, whatever the reason the number cannot be shown. With
// size 2 and 1 decimal, the point and the decimal use up both positions, so even 0.5 has no place
// for its integer digit.
TEST(NumberText, UnusableNumbersAndSizesGiveAsterisks) {
  EXPECT_EQ(Text(Value::Real(INFINITY, 20, 2), 23, 2), std::string(23, '*'));
  EXPECT_EQ(Text(Value::Real(-INFINITY, 20, 2), 5, 0), "*****");
  EXPECT_EQ(Text(Value::Real(NAN, 20, 2), 6, 2), "******");
  EXPECT_EQ(Text(Value::Real(5.0, kMaxWidth, 0), 4, 0), "****");  // width 99 marks unusable
  EXPECT_EQ(Text(Value::Integer(5, 10), 2, 1), "**");  // no position left for the integer part
  EXPECT_EQ(Text(Value::Real(0.5, 10, 1), 2, 1), "**");
  // INT64_MIN has no positive counterpart in 64 bits, so code that negates the value before taking
  // its digits would overflow here. Its text is 20 characters with the sign, which is why size 20
  // fits and size 19 does not.
  EXPECT_EQ(Text(Value::Integer(INT64_MIN, 20), 20, 0), "-9223372036854775808");
  EXPECT_EQ(Text(Value::Integer(INT64_MIN, 20), 19, 0), std::string(19, '*'));
  EXPECT_EQ(Text(Value::Integer(7, 10), 3, -2), "  7");  // negative decimals count as 0
  // Size 0 leaves room for the NUL and nothing else, so one byte is the whole buffer. NumberText
  // must report that the number does not fit and still terminate the text.
  char zero[1] = {'x'};
  EXPECT_FALSE(NumberText(Value::Integer(1, 10), 0, 0, zero));
  EXPECT_EQ(zero[0], '\0');
  // A text value is not converted, even when it reads like a number.
  EXPECT_EQ(Text(Value::Text("12"), 4, 0), "****");
}

// Random doubles over many magnitudes and sizes. Each text must stay inside its size (the
// bytes around it are canaries), be exactly size bytes with the point where the decimals
// put it, and, when it fits, read back to the value within the 16 significant digits shown
// and the decimals asked for. A number that plainly has room must fit.
TEST(NumberText, RandomDoublesStayInsideTheirSizeAndRoundTrip) {
  constexpr int kIterations = 1000000;
  constexpr int kGuard = 8;
  constexpr unsigned char kCanary = 0xA5;
  // The fixed seed makes a failing iteration come back on the next run.
  std::mt19937_64 rng(20260304);
  std::uniform_int_distribution<int> size_dist(1, 40);
  std::uniform_int_distribution<int> decimals_dist(0, 18);
  std::uniform_int_distribution<int> exponent_dist(-20, 42);
  std::uniform_int_distribution<int> shape_dist(0, 9);
  std::uniform_real_distribution<double> mantissa_dist(1.0, 10.0);
  std::uniform_int_distribution<std::int64_t> cents_dist(-100000000, 100000000);

  // 41 bytes hold the largest size, 40, and its NUL, with a guard on both sides. For smaller sizes
  // the unused part of the 41 bytes serves as additional guard.
  unsigned char buffer[kGuard + 41 + kGuard];
  int fitted = 0;
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    const int size = size_dist(rng);
    const int decimals = decimals_dist(rng);
    double v;
    switch (shape_dist(rng)) {
      case 0:  // amounts with two decimals, where ties are common
        v = static_cast<double>(cents_dist(rng)) / 100;
        break;
      case 1:  // halves and quarters: exact ties
        // The integer division by 1000 comes first and leaves a whole number, so dividing by 4
        // gives a multiple of 0.25, which a double holds exactly.
        v = static_cast<double>(cents_dist(rng) / 1000) / 4;
        break;
      default:
        v = mantissa_dist(rng) * std::pow(10.0, exponent_dist(rng));
        break;
    }
    if (rng() & 1) v = -v;

    std::memset(buffer, kCanary, sizeof buffer);
    char* out = reinterpret_cast<char*>(buffer + kGuard);
    const bool fits = NumberText(Value::Real(v, 10, decimals), size, decimals, out);

    for (int guard_idx = 0; guard_idx < kGuard; ++guard_idx) {
      ASSERT_EQ(buffer[guard_idx], kCanary) << "before, v=" << v << " size=" << size;
    }
    // Checking starts right after the NUL and runs to the end of the buffer. With size 10 that is
    // index 19 up to 56.
    for (std::size_t after = kGuard + size + 1; after < sizeof buffer; ++after) {
      ASSERT_EQ(buffer[after], kCanary) << "after, v=" << v << " size=" << size;
    }
    ASSERT_EQ(out[size], '\0');
    // Rules out a NUL written too early, which the check of out[size] alone would miss.
    ASSERT_EQ(std::strlen(out), static_cast<std::size_t>(size));
    const std::string_view text(out, static_cast<std::size_t>(size));
    if (!fits) {
      ASSERT_EQ(text.find_first_not_of('*'), std::string_view::npos) << text;
      // Room for every digit of the integer part, a sign and a carry must be enough.
      const int int_positions = decimals > 0 ? size - decimals - 1 : size;
      // The two positions taken off are for the sign and the carry. Size 6 with 2 decimals leaves
      // 3 integer positions, so a value below 10 in magnitude must fit: -9.999 becomes -10.00,
      // exactly six characters.
      ASSERT_FALSE(int_positions >= 2 && std::fabs(v) < std::pow(10.0, int_positions - 2))
          << "v=" << v << " size=" << size << " decimals=" << decimals;
      continue;
    }
    ++fitted;

    // Layout: blanks, an optional "-", digits, and the point at size - decimals - 1.
    const std::size_t start = text.find_first_not_of(' ');
    // Must hold before text[start] is read on the next line, since npos is no valid index.
    ASSERT_NE(start, std::string_view::npos) << text;
    std::size_t digits_from = start + (text[start] == '-' ? 1 : 0);
    // Rejects a text that ends right after its sign.
    ASSERT_LT(digits_from, text.size()) << text;
    for (std::size_t pos = digits_from; pos < text.size(); ++pos) {
      // For size 6 and 2 decimals the point belongs at index 3, as in "  1.50". Without decimals
      // no point is accepted anywhere.
      const bool is_point = decimals > 0 && pos == static_cast<std::size_t>(size - decimals - 1);
      ASSERT_TRUE(is_point ? text[pos] == '.' : (text[pos] >= '0' && text[pos] <= '9'))
          << "v=" << v << " text=\"" << text << "\" decimals=" << decimals;
    }
    // Requires a digit before the point, so 0.5 may not appear as ".5".
    if (decimals > 0) {
      ASSERT_LT(digits_from, static_cast<std::size_t>(size - decimals - 1));
    }

    // Round trip: within half a unit of the last decimal shown plus two units of the 16th
    // significant digit (one for the 16-digit cut, one for reading the text back into a
    // double). The digits come from steps of x10 and /10 in double arithmetic, so a long
    // run of them (the leading zeros of a small value, an integer part beyond 10^15) drifts
    // by a few units more.
    const double back = std::strtod(std::string(text).c_str(), nullptr);
    const double magnitude = std::fabs(v);
    // Zero has to leave here, because log10(0) is minus infinity and converting that to int is
    // undefined.
    if (magnitude == 0) {
      ASSERT_EQ(back, 0.0) << text;
      continue;
    }
    const int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    // Counts the scaling steps that can add error: 5 for a value near 1e-5, 6 for one near 1e20,
    // and none for exponents 0 to 14.
    const int drift_steps = exponent < 0 ? -exponent : exponent > 14 ? exponent - 14 : 0;
    const double sixteenth = std::pow(10.0, exponent - 15);
    // The allowance for drift grows with the square root of the steps, as independent rounding
    // errors tend to. For 1.5e20 without decimals, the 16th digit is worth 1e5 and there are 6
    // steps, so the tolerance is about 0.5 + 8.1 * 1e5.
    const double tolerance =
        0.5 * std::pow(10.0, -decimals) + (2 + 2.5 * std::sqrt(drift_steps)) * sixteenth;
    ASSERT_LE(std::fabs(back - v), tolerance)
        << "v=" << v << " text=\"" << text << "\" decimals=" << decimals;
    // Reading back as zero is allowed for a negative value, since small ones round to zeros and
    // lose their sign.
    ASSERT_FALSE(v < 0 && back > 0) << "v=" << v << " text=\"" << text << "\"";
  }
  // More than a quarter of the numbers must have got as far as the layout and round trip checks,
  // or the run says little about them.
  EXPECT_GT(fitted, kIterations / 4);
}

// Without explicit sizes, STR uses the value's width and, if it has decimals, adds one position
// for the point plus the decimals: 10 + 1 + 1 = 12 for 0.4. NumStr gives the same number without
// the leading blanks. With explicit sizes, w is the total size, decimals and point included.
TEST(STR, SizesFollowTheFormUsed) {
  ValueFixture f;
  const Value counter = Value::Integer(1000);
  EXPECT_EQ(STR(counter), Blanks(6) + "1000");
  EXPECT_EQ(NumStr(counter), "1000");
  EXPECT_EQ(NumStr(Value::Real(0.05, 10, 2)), "0.05");
  EXPECT_EQ(STR(Value::Real(0.4, 10, 1)).size(), 12u);
  // The width is capped at 90 before the decimals are added.
  EXPECT_EQ(STR(Value::Real(1.5, kMaxWidth, 3)).size(), 94u);

  struct Case {
    const char* what;
    Value width;
    Value decimals;  // NIL: the two-argument form
    std::string text;
  };
  const Value x = Value::Real(3.14159, 10, 5);
  const Case cases[] = {
      {"w only: no decimals", Value::Integer(6), Value(), "     3"},
      {"w = 0 gives 10", Value::Integer(0), Value(), Blanks(9) + "3"},
      {"w < 0 gives 10", Value::Integer(-4), Value(), Blanks(9) + "3"},
      {"w and d", Value::Integer(6), Value::Integer(2), "  3.14"},
      {"w = 1 takes no decimals", Value::Integer(1), Value::Integer(2), "3"},
      {"d = 0", Value::Integer(4), Value::Integer(0), "   3"},
      {"d < 0", Value::Integer(4), Value::Integer(-1), "   3"},
      {"real w is truncated", Value::Real(6.9, 10, 1), Value::Integer(1), "   3.1"},
      {"w = 0 with d", Value::Integer(0), Value::Integer(3), "     3.142"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // NIL in the table selects the shorter call and must not be passed on: STR given an explicit
    // NIL as its third argument raises an argument error, as NumberFunctions checks below.
    const Value result =
        c.decimals.IsNil() ? STR(f.errors, x, c.width) : STR(f.errors, x, c.width, c.decimals);
    ASSERT_TRUE(result.IsText());
    EXPECT_EQ(result.text(), c.text);
  }
  // Zero, negative and fractional sizes are adjusted without raising an error.
  EXPECT_TRUE(f.handler.records.empty());
}

// The value a text must scan to, with the width and decimals its layout implies. The value is kept
// as a double for integers too, so one table serves both kinds.
struct ScanCase {
  std::string_view text;
  bool real;
  double value;
  int width;
  int decimals;
};

// With a point, the width comes from the characters before it and the decimals from everything
// after it, digits or not: "12ab.34" gives 4 and 2, "1.5abc" gives 1 and 4. A missing integer
// digit gets a position too, so "-.5" has width 2. Scanning the value stops at the first character
// that does not belong, hence 1 for "1e5". Longer integer texts get a default width that depends
// on the value: 10 for the padded 1234567890, 20 for 12345678901.
TEST(NumberScan, ReadsValueWidthAndDecimalsFromTheLayout) {
  const ScanCase cases[] = {
      {"12", false, 12, 2, 0},
      {" 12", false, 12, 3, 0},
      {"12 ", false, 12, 3, 0},
      {"", false, 0, 10, 0},
      {"v12", false, 0, 3, 0},
      {"1.5", true, 1.5, 1, 1},
      {"-3", false, -3, 2, 0},
      {"+7", false, 7, 2, 0},
      {"\t\r\n 42", false, 42, 6, 0},
      {".5", true, 0.5, 1, 1},
      {"-.5", true, -0.5, 2, 1},
      {"-1.25", true, -1.25, 2, 2},
      {"12.", true, 12, 3, 0},
      {"1.5abc", true, 1.5, 1, 4},
      {"1.5.7", true, 1.5, 1, 3},
      {"12ab.34", true, 12, 4, 2},
      {"-0.0", true, 0, 2, 1},
      {"12345678901", false, 12345678901, 20, 0},  // over 10 integer positions: default width
      {"   1234567890", false, 1234567890, 10, 0},
      {"123456789012345678901", true, 123456789012345678901.0, 20, 0},
      {"9223372036854775807", false, 9223372036854775807.0, 20, 0},
      {"   -0.1234", true, -0.1234, 5, 4},
      {"**********", false, 0, 10, 0},
      {"1e5", false, 1, 3, 0},
  };
  for (const ScanCase& c : cases) {
    // PrintToString quotes the text and escapes tabs and line ends, so cases that differ in white
    // space can be told apart in a failure.
    SCOPED_TRACE(testing::PrintToString(c.text));
    const Value v = NumberScan(c.text);
    ASSERT_EQ(v.IsReal(), c.real);
    EXPECT_DOUBLE_EQ(v.AsDouble(), c.value);
    EXPECT_EQ(v.width(), c.width);
    EXPECT_EQ(v.decimals(), c.decimals);
    EXPECT_TRUE(v.IsValid());
  }
}

// Text length must not leak into the layout or break the arithmetic. 400 decimals are capped at
// kMaxDecimals, 400 nines exceed the range of a double and give infinity, a 1 after 500 zeros
// underflows to 0, and 200 trailing blanks do not widen the value 5.
TEST(NumberScan, LongTextsStayWithinTheLimits) {
  const Value many_decimals = NumberScan("1." + std::string(400, '5'));
  EXPECT_EQ(many_decimals.decimals(), kMaxDecimals);
  EXPECT_DOUBLE_EQ(many_decimals.real(), 1.5555555555555556);
  EXPECT_TRUE(std::isinf(NumberScan(std::string(400, '9')).real()));
  EXPECT_EQ(NumberScan("0." + std::string(500, '0') + "1").real(), 0.0);
  const Value padded = NumberScan("5" + std::string(200, ' '));
  EXPECT_EQ(padded.integer(), 5);
  EXPECT_EQ(padded.width(), 10);
}

// VAL takes its width from the text, but a sum does not inherit it. 12 + 1 is therefore shown in
// ten positions and not in the two that "12" had.
TEST(VAL, OfACounterPlusOneHasWidthTen) {
  ValueFixture f;
  const Value v = VAL(f.errors, Value::Text("12"));
  EXPECT_EQ(v.width(), 2);
  const Value next = Add(f.errors, v, Value::Integer(1));
  EXPECT_EQ(STR(next), Blanks(8) + "13");
}

// A field with decimals gives a real of width w - d - 1, even when the text has no point: "     3"
// in a 6.2 field has width 3. STR then adds the point and the decimals again, 3 + 1 + 2 = 6, so
// the number fills its field exactly. Where that width is unusable the default of 10 applies, and
// the text becomes longer than the field.
TEST(FieldNumber, GivesTheFieldsWidthAndDecimals) {
  struct Case {
    std::string_view text;
    int width;
    int decimals;
    bool real;
    double value;
    int value_width;
    int value_decimals;
    std::string_view str;
  };
  const Case cases[] = {
      {"      12", 8, 0, false, 12, 8, 0, "      12"},
      {"   -0.1234", 10, 4, true, -0.1234, 5, 4, "   -0.1234"},
      {"   12.50", 8, 2, true, 12.5, 5, 2, "   12.50"},
      {"     3", 6, 2, true, 3, 3, 2, "  3.00"},
      {"  1.5", 5, 0, true, 1.5, 5, 0, "    2"},  // a point in a field without decimals
      {"********", 8, 0, false, 0, 8, 0, "       0"},
      {"****", 4, 3, true, 0, 10, 3, "         0.000"},  // w - d - 1 below 1: default width
      {"12", 120, 0, false, 12, 10, 0, "        12"},    // width beyond 99: default width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const Value v = FieldNumber(c.text, c.width, c.decimals);
    ASSERT_EQ(v.IsReal(), c.real);
    EXPECT_EQ(v.AsDouble(), c.value);
    EXPECT_EQ(v.width(), c.value_width);
    EXPECT_EQ(v.decimals(), c.value_decimals);
    EXPECT_EQ(STR(v), c.str);
  }
}

// Integer fields are read without the general scan where they are plain: the value must
// be the scan's all the same, at the edges of what is read directly too.
TEST(FieldNumber, IntegerFieldsReadAsTheScanReadsThem) {
  // These texts surround the limits of a 64-bit integer: 18 nines fit, 19 nines do not and have to
  // come back as a real. The rest are signs without digits, blanks within a number, and characters
  // that end the scan.
  const std::string_view texts[] = {
      "      12", "  -12", "+7", "   007", "-0", "0", "999999999999999999",
      "-999999999999999999", "9999999999999999999", "99999999999999999999", "12 ", " 1 2",
      "-", "+", "", "    ", "\t12", "1.", "1e5", "--1", "-+1", "12a",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    // The empty text would give a field of width 0, so it is read as a field of one position.
    const int width = std::max(1, static_cast<int>(text.size()));
    const Value scanned = NumberScan(text);
    const Value v = FieldNumber(text, width, 0);
    ASSERT_EQ(v.IsInteger(), scanned.IsInteger());
    EXPECT_EQ(v.AsDouble(), scanned.AsDouble());
    if (v.IsInteger()) {
      EXPECT_EQ(v.integer(), scanned.integer());
      // The scan derives a width from the text while the field value carries the field's, so the
      // scanned integer is given the field's width before the two texts are compared.
      EXPECT_EQ(STR(v), STR(Value::Integer(scanned.integer(), width)));
    }
  }
}

// A field text recognised as already written the way its value is written must come
// back unchanged through the value; texts of other shapes are not recognised.
TEST(IsOwnNumberText, RecognisesOnlyTextsThatComeBackUnchanged) {
  struct Case {
    std::string_view text;
    int decimals;
    bool own;
  };
  const Case cases[] = {
      {"      12", 0, true},
      {"       0", 0, true},
      {"   -6.3574", 4, true},
      {"   -0.4138", 4, true},
      {"0.05", 2, true},
      {"  -9999999999.99", 2, true},   // 12 digits
      {"9999999999999", 0, true},     // 13 digits
      {"99999999999999", 0, false},   // 14 digits: not known
      {"0.1234567890123", 13, false}, // 13 decimals: not known
      {"      -0", 0, false},         // a negative zero loses its sign
      {"   -0.00", 2, false},
      {"     012", 0, false},         // leading zero
      {"    00.5", 1, false},
      {"    .500", 3, false},         // no integer digit
      {"    12.5", 2, false},         // too few decimals
      {"   12.50", 1, false},         // too many decimals
      {"   12.50", 0, false},         // a point in a field without decimals
      {"      12", 2, false},         // no point in a field with decimals
      {"12      ", 0, false},         // left-aligned
      {"  +12", 0, false},
      {"\t12", 0, false},
      {"        ", 0, false},
      {"********", 0, false},
      {"", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(IsOwnNumberText(c.text, c.decimals), c.own);
    const int width = static_cast<int>(c.text.size());
    const Value v = FieldNumber(c.text, width, c.decimals);
    // Only recognised texts promise to come back unchanged. For the others a refusal is enough,
    // even if the text would have survived.
    if (c.own) {
      EXPECT_EQ(Text(v, width, c.decimals), c.text);
    }
    // Must hold for unrecognised texts as well, so FieldNumStr cannot simply strip blanks: "-0"
    // has to come out as its value prints, without the sign.
    EXPECT_EQ(FieldNumStr(c.text, c.decimals), NumStr(v));
  }
}

// Random numbers of every length the check allows, with runs of nines and zeros where
// double arithmetic is most likely to slip: every recognised text comes back unchanged.
TEST(IsOwnNumberText, RandomRecognisedTextsComeBackUnchanged) {
  std::mt19937_64 rng(20261215);
  for (int round = 0; round < 200000; ++round) {
    const int decimals = static_cast<int>(rng() % 13);
    // At least decimals + 1 digits leaves one for the integer part. Both terms stay at 13 or
    // below, the longest number the check recognises.
    const int digits = std::max(1 + static_cast<int>(rng() % 13), decimals + 1);
    std::string text;
    for (int k = 0; k < digits; ++k) {
      const int pick = static_cast<int>(rng() % 4);
      // A quarter of the picks force a 9 and a quarter a 0, the rest are uniform, which makes long
      // runs of both common.
      text += static_cast<char>(pick == 0 ? '9' : pick == 1 ? '0' : '0' + rng() % 10);
    }
    while (text.size() > static_cast<std::size_t>(decimals + 1) && text[0] == '0') text.erase(0, 1);
    // Leading zeros have already been removed, down to decimals + 1 digits, so a digit still
    // precedes the point: "1234" with 2 decimals becomes "12.34". The sign and the blanks are
    // added afterwards, because that removal looks at the first character.
    if (decimals > 0) text.insert(text.size() - static_cast<std::size_t>(decimals), ".");
    if (rng() % 2 == 0) text.insert(0, "-");
    text.insert(0, rng() % 4, ' ');
    // Some generated texts are rightly refused, such as a zero with a minus sign.
    if (!IsOwnNumberText(text, decimals)) continue;
    const int width = static_cast<int>(text.size());
    ASSERT_EQ(Text(FieldNumber(text, width, decimals), width, decimals), text);
  }
}

// 4010 / 256 is 15.66 and gives the integer 15, and -7.9 gives -7 where rounding down would give
// -8. A value beyond the 64-bit range, such as 1e30, stays a real but loses its decimals.
TEST(INT, TruncatesTowardZeroKeepingTheWidth) {
  ValueFixture f;
  const Value quotient = Div(f.errors, Value::Integer(4010), Value::Integer(256));
  const Value whole = INT(f.errors, quotient);
  ASSERT_TRUE(whole.IsInteger());
  EXPECT_EQ(whole.integer(), 15);
  EXPECT_EQ(whole.width(), 10);
  EXPECT_EQ(INT(f.errors, Value::Real(-7.9, 10, 1)).integer(), -7);
  // 0.29 * 100 is held as 28.999999999999996: INT lifts it onto 29.
  EXPECT_EQ(INT(f.errors, Value::Real(0.29 * 100, 10, 2)).integer(), 29);
  const Value wide = Value::Integer(12, 7);
  EXPECT_EQ(INT(f.errors, wide).width(), 7);
  const Value huge = INT(f.errors, Value::Real(1e30, 20, 2));
  ASSERT_TRUE(huge.IsReal());
  EXPECT_DOUBLE_EQ(huge.real(), 1e30);
  EXPECT_EQ(huge.decimals(), 0);
  EXPECT_TRUE(f.handler.records.empty());
}

TEST(LOG, GivesTwoDecimalsAndMinusInfinityAtZero) {
  ValueFixture f;
  const Value three = LOG(f.errors, Value::Integer(3));
  EXPECT_EQ(three.decimals(), 2);
  EXPECT_EQ(three.width(), 10);
  // The two decimals of LOG affect how it is shown, not the value it holds. Dividing the rounded
  // logarithms, 1.10 / 0.69, would give 1.59 instead of 1.58.
  const Value ratio = Div(f.errors, three, LOG(f.errors, Value::Integer(2)));
  EXPECT_EQ(NumStr(ratio), "1.58");
  const Value zero = LOG(f.errors, Value::Integer(0));
  EXPECT_TRUE(std::isinf(zero.real()) && zero.real() < 0);
  // The 23 positions are a width of 20, the point and two decimals.
  EXPECT_EQ(STR(zero), std::string(23, '*'));
  EXPECT_EQ(STR(LOG(f.errors, Value::Real(-1, 10, 0))), std::string(23, '*'));
}

// A wrong argument raises one error that can be answered with a substitute. The expected args are
// the arguments as text, with numbers in their STR form, so the integer 5 appears in ten
// positions.
TEST(NumberFunctions, RaiseArgumentErrorsWithSubstitution) {
  struct Case {
    const char* operation;
    int subcode;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    Value (*call)(ErrorSystem&);
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"STR", 1099, [](ErrorSystem& e) { return STR(e, Value::Text("x")); }, {"x"}},
      {"STR",
       1099,
       [](ErrorSystem& e) { return STR(e, Value::Integer(5), Value::Text("3")); },
       {"         5", "3"}},
      {"STR",
       1099,
       [](ErrorSystem& e) { return STR(e, Value::Integer(5), Value::Integer(3), Value()); },
       {"         5", "         3", "NIL"}},
      {"VAL", 1098, [](ErrorSystem& e) { return VAL(e, Value::Integer(5)); }, {"         5"}},
      {"INT", 1090, [](ErrorSystem& e) { return INT(e, Value::Logical(true)); }, {".T."}},
      {"LOG", 1095, [](ErrorSystem& e) { return LOG(e, Value()); }, {"NIL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    // A new fixture for each case keeps its records apart from those of the case before.
    ValueFixture f;
    f.handler.answers = {HandlerAnswer::kFalse};
    const Value result = c.call(f.errors);
    // Has to stop the test on failure, because records[0] is read next.
    ASSERT_EQ(f.handler.records.size(), 1u);
    ExpectError(f.handler.records[0], {.subsystem = "BASE",
                                       .gencode = gen::kArgument,
                                       .subcode = c.subcode,
                                       .operation = c.operation,
                                       .can_retry = false,
                                       .can_default = false,
                                       .can_substitute = true,
                                       .args = c.args,
                                       .message = std::string("Error BASE/") +
                                                  std::to_string(c.subcode) +
                                                  "  Argument error: " + c.operation});
    ASSERT_TRUE(result.IsLogical());  // the handler's answer is the result
    EXPECT_FALSE(result.logical());
  }
}

}  // namespace
}  // namespace korvane
