// The value model: text (bytes, NUL allowed), integer and real numbers that carry a width
// and a count of decimals, logicals and the empty value.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

inline constexpr int kMaxWidth = 99;
/// Decimals a real can carry; producers that would give more (a long VAL text, products of
/// many decimals) are held at this count.
inline constexpr int kMaxDecimals = 255;

/// 10 when v lies in -999,999,999 .. 9,999,999,999, otherwise 20.
int DefaultWidth(double v);
int DefaultWidth(std::int64_t v);

class Value {
 public:
  enum class Kind : std::uint8_t { kNil, kText, kInteger, kReal, kLogical };

  Value() = default;  ///< the empty value (NIL)

  static Value Text(std::string s) {
    Value v;
    v.kind_ = Kind::kText;
    v.text_ = std::move(s);
    return v;
  }
  static Value Text(std::string_view s) { return Text(std::string(s)); }
  static Value Text(const char* s) { return Text(std::string(s)); }
  /// An integer with the given width; a width outside 1..99 gives the default width.
  static Value Integer(std::int64_t i, int width) {
    Value v;
    v.kind_ = Kind::kInteger;
    v.i_ = i;
    v.width_ = static_cast<std::uint8_t>(width >= 1 && width <= kMaxWidth ? width : DefaultWidth(i));
    return v;
  }
  /// An integer as integer producers (counters, LEN, RECNO ...) give it: width 10,
  /// 20 beyond -999,999,999 .. 999,999,999.
  static Value Integer(std::int64_t i) {
    return Integer(i, (i >= -999999999 && i <= 999999999) ? 10 : 20);
  }
  /// A real; a width outside 1..99 gives the default width. Decimals are held in
  /// 0..kMaxDecimals.
  static Value Real(double d, int width, int decimals) {
    Value v;
    v.kind_ = Kind::kReal;
    v.d_ = d;
    v.width_ = static_cast<std::uint8_t>(width >= 1 && width <= kMaxWidth ? width : DefaultWidth(d));
    if (decimals < 0) decimals = 0;
    if (decimals > kMaxDecimals) decimals = kMaxDecimals;
    v.dec_ = static_cast<std::uint8_t>(decimals);
    return v;
  }
  static Value Logical(bool b) {
    Value v;
    v.kind_ = Kind::kLogical;
    v.b_ = b;
    return v;
  }

  Kind kind() const { return kind_; }
  bool IsNil() const { return kind_ == Kind::kNil; }
  bool IsText() const { return kind_ == Kind::kText; }
  bool IsNumber() const { return kind_ == Kind::kInteger || kind_ == Kind::kReal; }
  bool IsInteger() const { return kind_ == Kind::kInteger; }
  bool IsReal() const { return kind_ == Kind::kReal; }
  bool IsLogical() const { return kind_ == Kind::kLogical; }

  const std::string& text() const { return text_; }
  std::string& text() { return text_; }
  std::int64_t integer() const { return i_; }
  double real() const { return d_; }
  /// The number as a double (integer or real).
  double AsDouble() const { return kind_ == Kind::kInteger ? static_cast<double>(i_) : d_; }
  bool logical() const { return b_; }
  int width() const { return width_; }
  int decimals() const { return dec_; }

  /// Own invariants, for asserts.
  bool IsValid() const {
    if (IsNumber()) return width_ >= 1 && width_ <= kMaxWidth && (kind_ == Kind::kReal || dec_ == 0);
    return true;
  }

 private:
  Kind kind_ = Kind::kNil;
  std::uint8_t width_ = 0;
  std::uint8_t dec_ = 0;
  bool b_ = false;
  union {
    std::int64_t i_ = 0;
    double d_;
  };
  std::string text_;
};

}  // namespace korvane
