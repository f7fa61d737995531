// The value model's shared pieces: default widths, display texts, and the values that a
// handler's answer stands for.
#include "value/value.h"

#include "value/internal.h"
#include "value/number.h"

namespace korvane {

namespace {

constexpr double kNarrowLow = -999999999.0;
constexpr double kNarrowHigh = 9999999999.0;
constexpr int kNarrowWidth = 10;
constexpr int kWideWidth = 20;

}  // namespace

int DefaultWidth(double v) {
  // Written so that a NaN lands on the wide width.
  return (v >= kNarrowLow && v <= kNarrowHigh) ? kNarrowWidth : kWideWidth;
}

int DefaultWidth(std::int64_t v) {
  return (v >= -999999999 && v <= 9999999999) ? kNarrowWidth : kWideWidth;
}

std::string DisplayText(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kText:
      return v.text();
    case Value::Kind::kInteger:
    case Value::Kind::kReal:
      return STR(v);
    case Value::Kind::kLogical:
      return v.logical() ? ".T." : ".F.";
    case Value::Kind::kNil:
      break;
  }
  return "NIL";
}

Value AnswerValue(HandlerAnswer answer) {
  switch (answer) {
    case HandlerAnswer::kTrue:
      return Value::Logical(true);
    case HandlerAnswer::kFalse:
      return Value::Logical(false);
    case HandlerAnswer::kZero:
      return Value::Integer(0, kNarrowWidth);
    case HandlerAnswer::kNil:
      break;
  }
  return Value();
}

namespace value_internal {

Value RaiseSubstitute(ErrorSystem& errors, int gencode, int subcode, std::string_view operation,
                      std::initializer_list<const Value*> args) {
  std::vector<std::string> texts;
  texts.reserve(args.size());
  for (const Value* arg : args) texts.push_back(DisplayText(*arg));
  return AnswerValue(korvane::RaiseSubstitute(errors, {.subsystem = subsystem::kBase,
                                                       .gencode = gencode,
                                                       .subcode = subcode,
                                                       .operation = std::string(operation),
                                                       .args = std::move(texts)}));
}

}  // namespace value_internal

}  // namespace korvane
