// The operators over values: arithmetic with the widths and decimals each one gives its
// result, and the comparisons of numbers, logicals, texts and the empty value.
#include <algorithm>
#include <cmath>

#include "value/internal.h"
#include "value/number.h"
#include "value/text.h"

namespace korvane {

using value_internal::RaiseArgument;
using value_internal::RaiseSubstitute;

namespace {

// Decimals of quotients and remainders: the default decimals setting, fixed for the run.
constexpr int kDefaultDecimals = 2;

enum class ArithOp { kAdd, kSub, kMul };

Value RealResult(double v, int decimals) { return Value::Real(v, DefaultWidth(v), decimals); }

// +, - and * over two numbers. Integers stay integers until the 64-bit range is left; a
// real operand makes the result real.
Value Arithmetic(ArithOp op, const Value& a, const Value& b) {
  if (a.IsInteger() && b.IsInteger()) {
    std::int64_t result;
    bool overflow;
    switch (op) {
      case ArithOp::kAdd:
        overflow = __builtin_add_overflow(a.integer(), b.integer(), &result);
        break;
      case ArithOp::kSub:
        overflow = __builtin_sub_overflow(a.integer(), b.integer(), &result);
        break;
      case ArithOp::kMul:
      default:
        overflow = __builtin_mul_overflow(a.integer(), b.integer(), &result);
        break;
    }
    if (!overflow) return Value::Integer(result, DefaultWidth(result));
    const double x = static_cast<double>(a.integer());
    const double y = static_cast<double>(b.integer());
    if (op == ArithOp::kMul) return RealResult(x * y, kDefaultDecimals);
    return RealResult(op == ArithOp::kAdd ? x + y : x - y, 0);
  }
  const double x = a.AsDouble();
  const double y = b.AsDouble();
  switch (op) {
    case ArithOp::kAdd:
      return RealResult(x + y, std::max(a.decimals(), b.decimals()));
    case ArithOp::kSub:
      return RealResult(x - y, std::max(a.decimals(), b.decimals()));
    case ArithOp::kMul:
    default:
      return RealResult(x * y, a.decimals() + b.decimals());
  }
}

bool IsZero(const Value& n) { return n.IsInteger() ? n.integer() == 0 : n.real() == 0; }

// Numeric order of two numbers: -1, 0 or 1, or 2 when they are unordered (a NaN). An
// integer and a real compare in long double, which holds every 64-bit integer exactly.
int CompareNumbers(const Value& a, const Value& b) {
  if (a.IsInteger() && b.IsInteger()) {
    return a.integer() < b.integer() ? -1 : a.integer() > b.integer() ? 1 : 0;
  }
  const long double x = a.IsInteger() ? static_cast<long double>(a.integer()) : a.real();
  const long double y = b.IsInteger() ? static_cast<long double>(b.integer()) : b.real();
  if (x < y) return -1;
  if (x > y) return 1;
  if (x == y) return 0;
  return 2;
}

enum class Relation { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };

struct RelationInfo {
  int subcode;
  std::string_view operation;
};

constexpr RelationInfo kRelationInfo[] = {
    {sub::kEqualArgument, "="},   {sub::kNotEqualArgument, "<>"},
    {sub::kLessArgument, "<"},    {sub::kLessEqualArgument, "<="},
    {sub::kGreaterArgument, ">"}, {sub::kGreaterEqualArgument, ">="},
};

bool Holds(Relation relation, int order) {
  if (order == 2) return relation == Relation::kNotEqual;  // NaN: unequal and unordered
  switch (relation) {
    case Relation::kEqual:
      return order == 0;
    case Relation::kNotEqual:
      return order != 0;
    case Relation::kLess:
      return order < 0;
    case Relation::kLessEqual:
      return order <= 0;
    case Relation::kGreater:
      return order > 0;
    case Relation::kGreaterEqual:
      break;
  }
  return order >= 0;
}

Value Compare(ErrorSystem& errors, Relation relation, const Value& a, const Value& b,
              bool exact_setting) {
  int order;
  if (a.IsNumber() && b.IsNumber()) {
    order = CompareNumbers(a, b);
  } else if (a.IsText() && b.IsText()) {
    order = CompareText(a.text(), b.text(), exact_setting);
  } else if (a.IsLogical() && b.IsLogical()) {
    order = static_cast<int>(a.logical()) - static_cast<int>(b.logical());
  } else if (relation == Relation::kEqual && (a.IsNil() || b.IsNil())) {
    return Value::Logical(a.IsNil() && b.IsNil());
  } else {
    const RelationInfo& info = kRelationInfo[static_cast<int>(relation)];
    return RaiseArgument(errors, info.subcode, info.operation, {&a, &b});
  }
  return Value::Logical(Holds(relation, order));
}

}  // namespace

Value Add(ErrorSystem& errors, const Value& a, const Value& b) {
  if (a.IsNumber() && b.IsNumber()) return Arithmetic(ArithOp::kAdd, a, b);
  if (a.IsText() && b.IsText()) return ConcatText(errors, a, b);
  return RaiseArgument(errors, sub::kPlusArgument, "+", {&a, &b});
}

Value Sub(ErrorSystem& errors, const Value& a, const Value& b) {
  if (a.IsNumber() && b.IsNumber()) return Arithmetic(ArithOp::kSub, a, b);
  return RaiseArgument(errors, sub::kMinusArgument, "-", {&a, &b});
}

Value Mul(ErrorSystem& errors, const Value& a, const Value& b) {
  if (a.IsNumber() && b.IsNumber()) return Arithmetic(ArithOp::kMul, a, b);
  return RaiseArgument(errors, sub::kTimesArgument, "*", {&a, &b});
}

Value Div(ErrorSystem& errors, const Value& a, const Value& b) {
  if (!a.IsNumber() || !b.IsNumber())
    return RaiseArgument(errors, sub::kDivideArgument, "/", {&a, &b});
  if (IsZero(b))
    return RaiseSubstitute(errors, gen::kZeroDivisor, sub::kDivideByZero, "/", {&a, &b});
  return RealResult(a.AsDouble() / b.AsDouble(), kDefaultDecimals);
}

Value Mod(ErrorSystem& errors, const Value& a, const Value& b) {
  if (!a.IsNumber() || !b.IsNumber())
    return RaiseArgument(errors, sub::kModulusArgument, "%", {&a, &b});
  if (IsZero(b))
    return RaiseSubstitute(errors, gen::kZeroDivisor, sub::kModulusByZero, "%", {&a, &b});
  double remainder;
  if (a.IsInteger() && b.IsInteger()) {
    // The one quotient that leaves the 64-bit range has remainder 0.
    remainder = b.integer() == -1 ? 0.0 : static_cast<double>(a.integer() % b.integer());
  } else {
    remainder = std::fmod(a.AsDouble(), b.AsDouble());
  }
  return RealResult(remainder, kDefaultDecimals);
}

Value Equal(ErrorSystem& errors, const Value& a, const Value& b, bool exact_setting) {
  return Compare(errors, Relation::kEqual, a, b, exact_setting);
}

Value NotEqual(ErrorSystem& errors, const Value& a, const Value& b, bool exact_setting) {
  return Compare(errors, Relation::kNotEqual, a, b, exact_setting);
}

Value Less(ErrorSystem& errors, const Value& a, const Value& b, bool exact_setting) {
  return Compare(errors, Relation::kLess, a, b, exact_setting);
}

Value LessEqual(ErrorSystem& errors, const Value& a, const Value& b, bool exact_setting) {
  return Compare(errors, Relation::kLessEqual, a, b, exact_setting);
}

Value Greater(ErrorSystem& errors, const Value& a, const Value& b, bool exact_setting) {
  return Compare(errors, Relation::kGreater, a, b, exact_setting);
}

Value GreaterEqual(ErrorSystem& errors, const Value& a, const Value& b, bool exact_setting) {
  return Compare(errors, Relation::kGreaterEqual, a, b, exact_setting);
}

Value ExactEqual(ErrorSystem& errors, const Value& a, const Value& b) {
  if (a.IsNumber() && b.IsNumber()) return Value::Logical(CompareNumbers(a, b) == 0);
  if (a.IsText() && b.IsText()) return Value::Logical(CompareText(a.text(), b.text(), true) == 0);
  if (a.IsNil() || b.IsNil()) return Value::Logical(a.IsNil() && b.IsNil());
  return RaiseArgument(errors, sub::kExactEqualArgument, "==", {&a, &b});
}

}  // namespace korvane
