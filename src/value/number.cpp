// Numbers as text and text as numbers: the fixed-size number text behind STR and the
// numeric fields, the number scan behind VAL and numeric field reads, and the numeric
// functions INT and LOG.
#include "value/number.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "value/internal.h"
#include "value/text.h"

namespace korvane {

using value_internal::RaiseArgument;
using value_internal::TruncatedInteger;

namespace {

// Positions in the number text count from 0 at the left. They are held wider than int so
// that the arithmetic near a huge size cannot overflow.
using Pos = std::ptrdiff_t;

constexpr Pos kNoPosition = PTRDIFF_MIN;
// A real shows at most this many significant digits; later positions are zeros.
constexpr Pos kSignificantDigits = 16;
// A real of this width never fits its text: the width is the marker of an unusable number.
constexpr int kUnusableWidth = 99;
// STR(x) shows at most this much of a number's width.
constexpr int kStrWidthCap = 90;
// The size STR uses when the size given is 0 or less.
constexpr int kStrDefaultSize = 10;
// The largest size STR will build: one byte less than the largest int, for the terminator.
constexpr std::int64_t kStrMaxSize = INT_MAX - 1;
// STR(x) is at most 90 + 1 + kMaxDecimals bytes.
constexpr int kStrBufferSize = kStrWidthCap + 1 + kMaxDecimals + 1;

// Digits of |v| right-aligned in the integer part, a "-" before them for a negative v,
// and zeros after the point.
bool IntegerText(std::int64_t v, Pos size, Pos decimals, char* out) {
  const Pos int_end = decimals > 0 ? size - decimals - 1 : size;
  const bool negative = v < 0;
  std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char digits[20];
  Pos count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (int_end <= 0 || count + (negative ? 1 : 0) > int_end) return false;

  Pos pos = int_end;
  for (Pos digit_idx = 0; digit_idx < count; ++digit_idx) out[--pos] = digits[digit_idx];
  if (negative) out[--pos] = '-';
  std::memset(out, ' ', static_cast<std::size_t>(pos));
  if (decimals > 0) {
    out[int_end] = '.';
    std::memset(out + int_end + 1, '0', static_cast<std::size_t>(decimals));
  }
  return true;
}

// Whole part of a finite x >= 0, without a library call: below 2^52 through a 64-bit
// integer, and from there on x has no fraction.
double WholePart(double x) {
  constexpr double kNoFractionFrom = 4503599627370496.0;  // 2^52
  return x < kNoFractionFrom ? static_cast<double>(static_cast<std::int64_t>(x)) : x;
}

// Takes the next decimal digit off a fraction: the fraction is scaled by 10, its integer
// part is the digit and it keeps the rest (the subtraction is exact).
int NextFractionDigit(double& fraction) {
  const double scaled = fraction * 10;
  const double digit = WholePart(scaled);
  fraction = scaled - digit;
  return digit > 9 ? 9 : static_cast<int>(digit);
}

// The text of a finite real. The digits come from repeated division and multiplication by
// 10 in double arithmetic: the integer steps carry a bias of 0.01 so that exact decimal
// digits survive the division, at most 16 significant digits are shown, and rounding is
// half away from zero on the digits of |v|, with a look-ahead that lets a value written in
// decimal (8.995, held as 8.99499999...) round as written.
// A real's text being built: its positions, the part of the fraction not yet written,
// and what the digits written so far have shown.
struct RealDigits {
  char* out;
  Pos size;
  Pos int_end;       // one past the last integer position
  Pos point;         // the decimal point's position, or kNoPosition
  Pos point_adjust;  // 1 when there is a point: it is not a digit position
  double fraction;
  Pos first = kNoPosition;  // the first significant position
  Pos leftmost = 0;         // the leftmost position that holds a digit
};

// Integer digits, right to left, at least one; the positions left of them blank. False
// when they do not fit.
bool PutIntegerDigits(RealDigits& d, double whole) {
  Pos pos = d.int_end - 1;
  for (;;) {
    if (pos < 0) return false;
    double t = whole / 10 + 0.01;
    whole = WholePart(t);
    int digit = static_cast<int>((t - whole) * 10 + 0.01);
    if (digit > 9) digit = 9;
    d.out[pos] = static_cast<char>('0' + digit);
    if (digit != 0) d.first = pos;
    --pos;
    if (whole < 1) break;
  }
  d.leftmost = pos + 1;
  std::memset(d.out, ' ', static_cast<std::size_t>(d.leftmost));
  return true;
}

// Decimal digits, left to right, up to the 16th significant one. For a value below 1 the
// first significant position is taken one left of its first nonzero digit, so that "16
// places right of it" spans 16 digits whether or not the point lies between.
void PutFractionDigits(RealDigits& d) {
  for (Pos pos = d.int_end + 1; pos < d.size; ++pos) {
    const bool known = d.first != kNoPosition;
    const int digit = NextFractionDigit(d.fraction);
    d.out[pos] = static_cast<char>('0' + digit);
    if (!known && digit != 0) d.first = pos - 1;
    if (known && pos >= d.first + kSignificantDigits) break;
  }
}

// The digit after the last one shown, which decides the rounding; a 4 followed by nines up
// to the 17th significant digit and then 2 or more is a 5 that double arithmetic lost.
int RoundingDigit(RealDigits& d) {
  int next = NextFractionDigit(d.fraction);
  if (next != 4 || d.first == kNoPosition) return next;
  const Pos shown = d.size - d.first - d.point_adjust;
  if (shown >= kSignificantDigits) return next;
  const Pos look_ahead = kSignificantDigits - shown;
  bool nines = true;
  for (Pos look_idx = 1; look_idx < look_ahead && nines; ++look_idx) {
    nines = NextFractionDigit(d.fraction) == 9;
  }
  return nines && NextFractionDigit(d.fraction) >= 2 ? 5 : next;
}

// Positions right of the 16th significant digit become zeros. Where such a position held
// a digit of its own (the integer part and the first decimal are always generated), the
// leftmost of them decides the rounding instead. Returns the position rounding starts at.
Pos ZeroBeyondSignificant(RealDigits& d, bool& round_up) {
  if (d.first == kNoPosition) return d.size - 1;
  Pos zeros = d.size - d.first - kSignificantDigits - d.point_adjust;
  Pos p = d.size - 1;
  for (; zeros > 0; --p) {
    if (p == d.point) continue;
    if (p < d.int_end || p == d.int_end + 1) round_up = d.out[p] >= '5';
    d.out[p] = '0';
    --zeros;
  }
  return p;
}

// Adds one at position `from`, carrying left past the point; false when the carry runs
// out of positions.
bool RoundUp(RealDigits& d, Pos from) {
  for (Pos p = from;; --p) {
    if (p < 0) return false;
    if (p == d.point) continue;
    if (d.out[p] == '9') {
      d.out[p] = '0';
      continue;
    }
    if (d.out[p] == ' ') {
      d.out[p] = '1';
      d.leftmost = p;
    } else {
      ++d.out[p];
    }
    return true;
  }
}

// The sign stands just left of the leftmost digit: the first significant digit, or for a
// value below 1 the 0 before the point. A text of zeros only has no sign.
bool PlaceSign(RealDigits& d) {
  bool nonzero = false;
  for (Pos p = d.leftmost; p < d.size && !nonzero; ++p)
    nonzero = d.out[p] >= '1' && d.out[p] <= '9';
  if (!nonzero) return true;
  if (d.leftmost == 0) return false;
  d.out[d.leftmost - 1] = '-';
  return true;
}

// The text of a finite real. The digits come from repeated division and multiplication by
// 10 in double arithmetic: the integer steps carry a bias of 0.01 so that exact decimal
// digits survive the division, at most 16 significant digits are shown, and rounding is
// half away from zero on the digits of |v|, with a look-ahead that lets a value written in
// decimal (8.995, held as 8.99499999...) round as written.
bool RealText(double v, Pos size, Pos decimals, char* out) {
  const Pos int_end = decimals > 0 ? size - decimals - 1 : size;
  if (int_end <= 0) return false;
  const double magnitude = std::fabs(v);
  const double whole = WholePart(magnitude);
  RealDigits d{out,
               size,
               int_end,
               decimals > 0 ? int_end : kNoPosition,
               decimals > 0 ? 1 : 0,
               magnitude - whole};
  if (!PutIntegerDigits(d, whole)) return false;
  if (decimals > 0) PutFractionDigits(d);
  bool round_up = RoundingDigit(d) >= 5;
  const Pos round_from = ZeroBeyondSignificant(d, round_up);
  if (round_up && !RoundUp(d, round_from)) return false;
  if (v < 0 && !PlaceSign(d)) return false;
  if (decimals > 0) out[d.point] = '.';
  return true;
}

bool IsScanBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

double PowerOfTen(std::int64_t exponent) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr std::int64_t kExactCount = sizeof(kExact) / sizeof(kExact[0]);
  if (exponent < kExactCount) return kExact[exponent];
  if (exponent > 400) return HUGE_VAL;
  return std::pow(10.0, static_cast<double>(exponent));
}

// A size argument of STR: truncated, 10 when 0 or less, held to what a text can be built of.
std::int64_t StrSize(const Value& w) {
  std::int64_t size = TruncatedInteger(w);
  if (size <= 0) return kStrDefaultSize;
  return size > kStrMaxSize ? kStrMaxSize : size;
}

Value StrText(const Value& x, std::int64_t size, std::int64_t decimals) {
  if (size <= 0) return Value::Text(std::string());
  if (decimals > INT_MAX) decimals = INT_MAX;
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  NumberText(x, static_cast<int>(size), static_cast<int>(decimals), text.data());
  text.resize(static_cast<std::size_t>(size));
  return Value::Text(std::move(text));
}

}  // namespace

bool NumberText(const Value& number, int size, int decimals, char* out) {
  if (size <= 0) {
    if (size == 0) out[0] = '\0';
    return false;
  }
  if (decimals < 0) decimals = 0;
  bool fits = false;
  if (number.IsInteger()) {
    fits = IntegerText(number.integer(), size, decimals, out);
  } else if (number.IsReal()) {
    fits = std::isfinite(number.real()) && number.width() != kUnusableWidth &&
           RealText(number.real(), size, decimals, out);
  }
  if (!fits) std::memset(out, '*', static_cast<std::size_t>(size));
  out[size] = '\0';
  return fits;
}

namespace {

// What a number scan has read of a text: its sign, digits and the positions they take.
struct Scanned {
  bool negative = false;
  std::uint64_t int_positions = 0;  // leading blanks and the sign count as well
  std::uint64_t decimals = 0;
  std::uint64_t decimal_digits = 0;  // decimals that went into the value
  std::int64_t digits = 0;
  double wide_digits = 0;
  bool wide = false;  // the digits passed the 64-bit range and went on in a double
  bool point = false;
};

// Reads the digits (and one point) from text[i]; returns where they end.
std::size_t ScanDigits(std::string_view text, std::size_t i, Scanned& s) {
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !s.point) {
      s.point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    if (!s.wide && s.digits > (INT64_MAX - digit) / 10) {
      s.wide = true;
      s.wide_digits = static_cast<double>(s.digits);
    }
    if (s.point) {
      ++s.decimals;
      // Past the 64-bit range a decimal digit no longer moves the double; leaving it out
      // keeps the digits and the power of ten they are divided by finite.
      if (!s.wide) ++s.decimal_digits;
    } else {
      ++s.int_positions;
    }
    if (!s.wide) {
      s.digits = s.digits * 10 + digit;
    } else if (!s.point) {
      s.wide_digits = s.wide_digits * 10 + digit;
    }
  }
  return i;
}

// The bytes after the number do not change its value, but they count for its layout.
void CountTrailingBytes(std::string_view text, std::size_t i, Scanned& s) {
  const std::size_t n = text.size();
  if (i >= n) return;
  if (s.point) {
    s.decimals += n - i;
    return;
  }
  const std::size_t next_point = text.find('.', i);
  if (next_point == std::string_view::npos) {
    s.int_positions += n - i;
  } else {
    s.int_positions += next_point - i;
    s.point = true;
    s.decimals += n - next_point - 1;
  }
}

// The width the scanned text gives its number; 0 stands for the default width.
int ScannedWidth(const Scanned& s, std::size_t n, bool nonzero) {
  constexpr std::uint64_t kLayoutWidthLimit = 10;
  if (s.int_positions > kLayoutWidthLimit) return 0;
  if (s.decimals == 0) return static_cast<int>(n);  // integer positions and a point
  if (s.int_positions == 0) return 1;
  if (s.int_positions == 1 && s.negative && nonzero) return 2;
  return static_cast<int>(s.int_positions);
}

}  // namespace

Value NumberScan(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && IsScanBlank(text[i])) ++i;
  Scanned s;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    s.negative = text[i] == '-';
    ++i;
  }
  s.int_positions = i;
  i = ScanDigits(text, i, s);
  CountTrailingBytes(text, i, s);

  const bool real = s.point || s.wide;
  double real_value = 0;
  if (real) {
    real_value = (s.wide ? s.wide_digits : static_cast<double>(s.digits)) /
                 PowerOfTen(static_cast<std::int64_t>(s.decimal_digits));
    if (s.negative) real_value = -real_value;
  }
  const bool nonzero = real ? real_value != 0 : s.digits != 0;
  const int width = ScannedWidth(s, n, nonzero);
  if (real) {
    const int shown_decimals = s.decimals > static_cast<std::uint64_t>(kMaxDecimals)
                                   ? kMaxDecimals
                                   : static_cast<int>(s.decimals);
    return Value::Real(real_value, width, shown_decimals);
  }
  return Value::Integer(s.negative ? -s.digits : s.digits, width);
}

Value FieldNumber(std::string_view text, int width, int decimals) {
  if (decimals <= 0) {
    // The usual integer field, blanks and a signed run of at most 18 digits, read
    // directly: the scan would give the same integer.
    constexpr std::size_t kMaxDirectDigits = 18;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    const bool negative = i < n && text[i] == '-';
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t first_digit = i;
    std::int64_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9' && i - first_digit < kMaxDirectDigits) {
      digits = digits * 10 + (text[i++] - '0');
    }
    if (i == n && i > first_digit) {
      return Value::Integer(negative ? -digits : digits, width);
    }
  }
  Value scanned = NumberScan(text);
  if (decimals > 0) return Value::Real(scanned.AsDouble(), width - decimals - 1, decimals);
  if (scanned.IsInteger()) return Value::Integer(scanned.integer(), width);
  return Value::Real(scanned.real(), width, 0);
}

bool IsOwnNumberText(std::string_view text, int decimals) {
  // Within these bounds a value read from such a text is the nearest double to it, and
  // the digits written back from that double are the text's digits: the error of the
  // double and of the digit steps stays far below half a unit of the last decimal.
  constexpr int kMaxDigits = 13;
  constexpr int kMaxOwnDecimals = 12;
  constexpr std::size_t kMaxSize = 64;
  const std::size_t n = text.size();
  if (decimals < 0 || decimals > kMaxOwnDecimals || n == 0 || n > kMaxSize) return false;
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  const bool negative = i < n && text[i] == '-';
  if (negative) ++i;
  const std::size_t int_begin = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
  const std::size_t int_digits = i - int_begin;
  if (int_digits == 0) return false;
  if (int_digits > 1 && text[int_begin] == '0') return false;
  bool zero = int_digits == 1 && text[int_begin] == '0';
  if (decimals > 0) {
    if (i >= n || text[i] != '.') return false;
    ++i;
    if (n - i != static_cast<std::size_t>(decimals)) return false;
    for (; i < n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      if (text[i] != '0') zero = false;
    }
  } else if (i != n) {
    return false;
  }
  if (negative && zero) return false;  // a negative zero is written without its sign
  return int_digits + static_cast<std::size_t>(decimals) <= kMaxDigits;
}

std::string FieldNumStr(std::string_view text, int decimals) {
  if (IsOwnNumberText(text, decimals)) return std::string(LTRIM(text));
  return NumStr(FieldNumber(text, static_cast<int>(text.size()), decimals));
}

std::string STR(const Value& number) {
  if (!number.IsNumber()) return {};
  const int width = number.width() > kStrWidthCap ? kStrWidthCap : number.width();
  const int decimals = number.decimals();
  const int size = width + (decimals > 0 ? decimals + 1 : 0);
  char buffer[kStrBufferSize];
  NumberText(number, size, decimals, buffer);
  return std::string(buffer, static_cast<std::size_t>(size));
}

std::string NumStr(const Value& number) {
  const std::string text = STR(number);
  return std::string(LTRIM(text));
}

Value STR(ErrorSystem& errors, const Value& x) {
  if (!x.IsNumber()) return RaiseArgument(errors, sub::kStrArgument, "STR", {&x});
  return Value::Text(STR(x));
}

Value STR(ErrorSystem& errors, const Value& x, const Value& width) {
  if (!x.IsNumber() || !width.IsNumber())
    return RaiseArgument(errors, sub::kStrArgument, "STR", {&x, &width});
  return StrText(x, StrSize(width), 0);
}

Value STR(ErrorSystem& errors, const Value& x, const Value& width, const Value& decimals) {
  if (!x.IsNumber() || !width.IsNumber() || !decimals.IsNumber()) {
    return RaiseArgument(errors, sub::kStrArgument, "STR", {&x, &width, &decimals});
  }
  const std::int64_t given_width = TruncatedInteger(width);
  const std::int64_t given_decimals = TruncatedInteger(decimals);
  const std::int64_t shown_decimals = (given_width != 1 && given_decimals > 0) ? given_decimals : 0;
  return StrText(x, StrSize(width), shown_decimals);
}

Value VAL(ErrorSystem& errors, const Value& s) {
  if (!s.IsText()) return RaiseArgument(errors, sub::kValArgument, "VAL", {&s});
  return NumberScan(s.text());
}

Value INT(ErrorSystem& errors, const Value& x) {
  if (!x.IsNumber()) return RaiseArgument(errors, sub::kIntArgument, "INT", {&x});
  if (x.IsInteger()) return x;
  // The factor 1 + 2^-52 lifts a quotient that lies one binary place below a whole number
  // (28.999999999999996 for 0.29 * 100) onto it before the cut.
  constexpr double kNudge = 1.0000000000000002;
  const double cut = std::trunc(x.real() * kNudge);
  if (cut >= -9223372036854775808.0 && cut < 9223372036854775808.0) {
    return Value::Integer(static_cast<std::int64_t>(cut), x.width());
  }
  // Beyond the 64-bit range (and for infinities and NaN) the whole number stays a real.
  return Value::Real(cut, x.width(), 0);
}

Value LOG(ErrorSystem& errors, const Value& x) {
  if (!x.IsNumber()) return RaiseArgument(errors, sub::kLogArgument, "LOG", {&x});
  constexpr int kLogDecimals = 2;
  const double v = x.AsDouble();
  const double result = v <= 0 ? -HUGE_VAL : std::log(v);
  return Value::Real(result, DefaultWidth(result), kLogDecimals);
}

}  // namespace korvane
