// The operators over values: result widths and decimals, zero divisors, comparisons and
// the argument errors they raise.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "value/number.h"
#include "value/text.h"
#include "support/expect_error.h"
#include "value_fixture.h"

namespace korvane {
namespace {

using test::ExpectError;

using testing_value::ValueFixture;

// Names an arithmetic operator as data, so that a table row can carry it next to its operands;
// Apply turns the tag into the call.
enum class Op { kAdd, kSub, kMul, kDiv, kMod };

// Passes `errors` straight through, so whatever the operator reports lands in the fixture of the
// calling test. kMod leaves the switch for the final return, which gives the function a value on
// each path; a new enumerator without its own case would run as Mod.
Value Apply(ErrorSystem& errors, Op op, const Value& a, const Value& b) {
  switch (op) {
    case Op::kAdd:
      return Add(errors, a, b);
    case Op::kSub:
      return Sub(errors, a, b);
    case Op::kMul:
      return Mul(errors, a, b);
    case Op::kDiv:
      return Div(errors, a, b);
    case Op::kMod:
      break;
  }
  return Mod(errors, a, b);
}

// Each row states the full shape of a result, not just its number: kind, width and decimals decide
// how the value prints later. None of these rows may raise an error, even where the result leaves
// the 64-bit range or the remainder has no integer quotient.
TEST(Arithmetic, ResultsCarryTheProducersWidthAndDecimals) {
  struct Case {
    const char* what;
    Op op;
    Value a;
    Value b;
    Value::Kind kind;
    // Compared as a double, which is coarser than the integers at the 64-bit edge: INT64_MIN - 1
    // rounds back to -2^63, so only the kind shows that this row left the integers.
    double value;
    // For integer sums and differences the size of the result decides, not the operands' widths:
    // 9999999998 of width 20 plus 1 has ten digits and gets 10, while -999999999 - 1 needs eleven
    // characters with its sign and gets 20.
    int width;
    // Sums and differences take the larger count of the two operands, products add them (1 and 2
    // give 3), and the quotients and remainders here carry 2 even for integers. An integer sum
    // that overflows keeps 0, but an overflowing product gets 2.
    int decimals;
  };
  const Value big = Value::Integer(INT64_MAX, 20);
  // The remainder rows follow division truncated toward zero: -7 is -2 * 3 - 1, so the result is
  // -1, and -7.5 by 2 leaves -1.5. INT64_MIN by -1 has a row because its quotient, 2^63, does not
  // fit in 64 bits, and the built-in % is undefined there.
  const Case cases[] = {
      {"counter + 1", Op::kAdd, Value::Integer(0), Value::Integer(1), Value::Kind::kInteger, 1, 10,
       0},
      {"integer sum up to 9,999,999,999 keeps 10", Op::kAdd, Value::Integer(9999999998, 20),
       Value::Integer(1), Value::Kind::kInteger, 9999999999.0, 10, 0},
      {"integer sum beyond takes 20", Op::kAdd, Value::Integer(9999999999, 20), Value::Integer(1),
       Value::Kind::kInteger, 10000000000.0, 20, 0},
      {"integer difference below -999,999,999", Op::kSub, Value::Integer(-999999999),
       Value::Integer(1), Value::Kind::kInteger, -1000000000.0, 20, 0},
      {"integer sum leaving 64 bits", Op::kAdd, big, Value::Integer(1), Value::Kind::kReal,
       9223372036854775808.0, 20, 0},
      {"integer difference leaving 64 bits", Op::kSub, Value::Integer(INT64_MIN, 20),
       Value::Integer(1), Value::Kind::kReal, -9223372036854775808.0, 20, 0},
      {"integer product leaving 64 bits", Op::kMul, big, Value::Integer(2), Value::Kind::kReal,
       18446744073709551614.0, 20, 2},
      {"integer product", Op::kMul, Value::Integer(-6), Value::Integer(7), Value::Kind::kInteger,
       -42, 10, 0},
      {"sum with a real: larger decimals", Op::kAdd, Value::Real(0.4, 10, 1),
       Value::Real(0.05, 10, 2), Value::Kind::kReal, 0.45, 10, 2},
      {"difference with an integer", Op::kSub, Value::Integer(3), Value::Real(0.5, 10, 1),
       Value::Kind::kReal, 2.5, 10, 1},
      {"product with a real: summed decimals", Op::kMul, Value::Real(1.5, 10, 1),
       Value::Real(0.25, 10, 2), Value::Kind::kReal, 0.375, 10, 3},
      {"real sum of default width 20", Op::kAdd, Value::Real(1e10, 20, 0), Value::Real(0.5, 10, 1),
       Value::Kind::kReal, 10000000000.5, 20, 1},
      {"quotient of integers", Op::kDiv, Value::Integer(4010), Value::Integer(256),
       Value::Kind::kReal, 15.6640625, 10, 2},
      {"remainder of integers", Op::kMod, Value::Integer(4010), Value::Integer(256),
       Value::Kind::kReal, 170, 10, 2},
      {"remainder follows the left sign", Op::kMod, Value::Integer(-7), Value::Integer(3),
       Value::Kind::kReal, -1, 10, 2},
      {"remainder with a negative divisor", Op::kMod, Value::Integer(7), Value::Integer(-3),
       Value::Kind::kReal, 1, 10, 2},
      {"remainder of the 64-bit minimum by -1", Op::kMod, Value::Integer(INT64_MIN, 20),
       Value::Integer(-1), Value::Kind::kReal, 0, 10, 2},
      {"remainder of reals", Op::kMod, Value::Real(-7.5, 10, 1), Value::Integer(2),
       Value::Kind::kReal, -1.5, 10, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each row keeps the records apart, so the check for an empty list speaks of
    // this row alone.
    ValueFixture f;
    const Value r = Apply(f.errors, c.op, c.a, c.b);
    // The kind needs its own check, since AsDouble yields a plain double for integers and reals
    // alike. A wrong kind ends the whole test here, so later rows do not run.
    ASSERT_EQ(r.kind(), c.kind);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, because sums such as 0.4 + 0.05 need
    // not hit the literal 0.45 bit for bit.
    EXPECT_DOUBLE_EQ(r.AsDouble(), c.value);
    EXPECT_EQ(r.width(), c.width);
    EXPECT_EQ(r.decimals(), c.decimals);
    EXPECT_TRUE(r.IsValid());
    EXPECT_TRUE(f.handler.records.empty());
  }
}

TEST(Arithmetic, TextsOfTheProgramsNumbers) {
  ValueFixture f;
  // The width covers the part before the point: 10 places, then the point and 2 decimals, make 13
  // characters.
  EXPECT_EQ(STR(Mod(f.errors, Value::Integer(4010), Value::Integer(256))), "       170.00");
  const Value log3 = LOG(f.errors, Value::Integer(3));
  const Value log2 = LOG(f.errors, Value::Integer(2));
  // The quotient is the base-2 logarithm of 3, 1.58496..., cut to two decimals only in the text;
  // the value itself keeps its full precision.
  EXPECT_EQ(STR(Div(f.errors, log3, log2)), "         1.58");
  EXPECT_EQ(STR(Div(f.errors, log2, log2)), "         1.00");
  // A counter raised by + 1 a thousand times stays a 10-byte integer text.
  Value counter = Value::Integer(0);
  // Each result is the next left operand, so a width that grew with every addition would show up
  // in the padding checked below.
  for (int step = 0; step < 1000; ++step) counter = Add(f.errors, counter, Value::Integer(1));
  EXPECT_EQ(STR(counter), "      1000");
  EXPECT_EQ(NumStr(counter), "1000");
}

// The error system asks the handler, and its answer becomes the operator's result. Division and
// remainder share one gencode and differ in subcode and operation.
TEST(Arithmetic, ZeroDivisorTakesTheHandlersValue) {
  struct Case {
    Op op;
    // Negative zero compares equal to zero, so it has to raise the error as well instead of
    // producing an infinity.
    Value divisor;
    int subcode;
    const char* operation;
  };
  const Case cases[] = {
      {Op::kDiv, Value::Integer(0), 1340, "/"},
      {Op::kDiv, Value::Real(-0.0, 10, 2), 1340, "/"},
      {Op::kMod, Value::Integer(0), 1341, "%"},
      {Op::kMod, Value::Real(0.0, 10, 1), 1341, "%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    ValueFixture f;
    // The answer has to be in place before Apply, because the handler is consulted during the
    // call.
    f.handler.answers = {HandlerAnswer::kZero};
    const Value r = Apply(f.errors, c.op, Value::Integer(5), c.divisor);
    // The substitute comes back as it is, an integer of width 10, and not as the two-decimal real
    // that a quotient would be.
    ASSERT_TRUE(r.IsInteger());
    EXPECT_EQ(r.integer(), 0);
    EXPECT_EQ(r.width(), 10);
    ASSERT_EQ(f.handler.records.size(), 1u);
    // Both operands are reported as display texts in their order, the dividend padded to ten
    // places. For 1340 the message reads "Error BASE/1340  Zero divisor: /", with two blanks after
    // the subcode.
    ExpectError(f.handler.records[0],
                {.gencode = gen::kZeroDivisor,
                 .subcode = c.subcode,
                 .operation = c.operation,
                 .can_substitute = true,
                 .args = std::vector<std::string>{"         5", DisplayText(c.divisor)},
                 .message = std::string("Error BASE/") + std::to_string(c.subcode) +
                            "  Zero divisor: " + c.operation});
  }
}

TEST(Comparison, NumbersLogicalsAndTheEmptyValue) {
  ValueFixture f;
  ErrorSystem& e = f.errors;
  const Value three = Value::Integer(3);
  const Value three_real = Value::Real(3.0, 10, 2);
  EXPECT_TRUE(Equal(e, three, three_real).logical());
  // Even the exact comparison looks at the number alone: 3 and 3.00 differ in kind and decimals
  // and are still equal.
  EXPECT_TRUE(ExactEqual(e, three, three_real).logical());
  EXPECT_FALSE(NotEqual(e, three, three_real).logical());
  // No tolerance: 0.1 + 0.2 is not 0.3.
  const Value sum = Add(e, Value::Real(0.1, 10, 1), Value::Real(0.2, 10, 1));
  EXPECT_FALSE(Equal(e, sum, Value::Real(0.3, 10, 1)).logical());
  // As doubles the sum is 0.30000000000000004, just above the double nearest to 0.3.
  EXPECT_TRUE(Greater(e, sum, Value::Real(0.3, 10, 1)).logical());
  // Integers beyond 2^53 compare exactly, also against reals.
  const Value odd = Value::Integer(9007199254740993, 20);
  // 9007199254740993 is 2^53 + 1. Converting it to a double would round it to 2^53 and make the
  // two sides equal.
  EXPECT_FALSE(Equal(e, odd, Value::Real(9007199254740992.0, 20, 0)).logical());
  EXPECT_TRUE(Less(e, Value::Integer(9007199254740992, 20), odd).logical());
  EXPECT_TRUE(LessEqual(e, three, three_real).logical());
  EXPECT_TRUE(GreaterEqual(e, Value::Integer(-1), Value::Real(-1.5, 10, 1)).logical());
  const Value nan = Value::Real(NAN, 20, 2);
  EXPECT_FALSE(Equal(e, nan, nan).logical());
  EXPECT_TRUE(NotEqual(e, nan, nan).logical());
  EXPECT_FALSE(Less(e, nan, three).logical());

  EXPECT_TRUE(Less(e, Value::Logical(false), Value::Logical(true)).logical());
  EXPECT_FALSE(Greater(e, Value::Logical(false), Value::Logical(true)).logical());
  EXPECT_TRUE(Equal(e, Value::Logical(true), Value::Logical(true)).logical());

  // Equality accepts the empty value next to another kind and answers false without an error; it
  // equals only itself, not even the empty text.
  EXPECT_TRUE(Equal(e, Value(), Value()).logical());
  EXPECT_FALSE(Equal(e, Value(), three).logical());
  EXPECT_FALSE(Equal(e, Value::Text(""), Value()).logical());
  EXPECT_TRUE(ExactEqual(e, Value(), Value()).logical());
  EXPECT_FALSE(ExactEqual(e, Value::Logical(false), Value()).logical());
  EXPECT_TRUE(f.handler.records.empty());
}

TEST(Comparison, TextsFollowTheExactSetting) {
  ValueFixture f;
  ErrorSystem& e = f.errors;
  const Value pmid = Value::Text("PMID- 123");
  const Value tag = Value::Text("PMID");
  // Without the exact setting the right text sets the length compared: "PMID- 123" begins with
  // "PMID", so they are equal. Swapping the sides compares a short text with a longer one and
  // fails.
  EXPECT_TRUE(Equal(e, pmid, tag).logical());
  EXPECT_FALSE(Equal(e, tag, pmid).logical());
  EXPECT_FALSE(Equal(e, pmid, tag, /*exact_setting=*/true).logical());
  // The setting changes the ordering too: under the exact rule the longer text is greater, while
  // without it the two count as equal and neither is greater.
  EXPECT_TRUE(Greater(e, pmid, tag, true).logical());
  EXPECT_FALSE(Greater(e, pmid, tag).logical());
  EXPECT_FALSE(ExactEqual(e, pmid, tag).logical());
  EXPECT_TRUE(ExactEqual(e, tag, Value::Text("PMID")).logical());
  EXPECT_TRUE(NotEqual(e, tag, pmid).logical());
  EXPECT_TRUE(Less(e, tag, pmid).logical());
}

TEST(Operators, WrongKindsRaiseArgumentErrors) {
  using Binary = Value (*)(ErrorSystem&, const Value&, const Value&);
  struct Case {
    const char* operation;
    int subcode;
    // A function pointer carries no default argument, and comparisons such as Equal can also be
    // called with a fourth one, so their rows wrap the call in a lambda without captures, which
    // converts to this type.
    Binary call;
    Value a;
    Value b;
  };
  // Kinds are checked before values: Text("4") % 0 reports 1085, not the zero divisor 1341. Two
  // logicals cannot be added although their kinds match, and <> rejects the pair of empty values
  // that = accepts.
  const Case cases[] = {
      {"+", 1081, Add, Value::Integer(1), Value::Text("a")},
      {"+", 1081, Add, Value::Logical(true), Value::Logical(true)},
      {"-", 1082, Sub, Value::Text("a"), Value::Text("b")},
      {"*", 1083, Mul, Value(), Value::Integer(2)},
      {"/", 1084, Div, Value::Integer(1), Value::Text("0")},
      {"%", 1085, Mod, Value::Text("4"), Value::Integer(0)},
      {"==", 1070,
       [](ErrorSystem& e, const Value& a, const Value& b) { return ExactEqual(e, a, b); },
       Value::Integer(1), Value::Text("1")},
      {"=", 1071, [](ErrorSystem& e, const Value& a, const Value& b) { return Equal(e, a, b); },
       Value::Integer(1), Value::Text("1")},
      {"<>", 1072, [](ErrorSystem& e, const Value& a, const Value& b) { return NotEqual(e, a, b); },
       Value(), Value()},
      {"<", 1073, [](ErrorSystem& e, const Value& a, const Value& b) { return Less(e, a, b); },
       Value::Logical(true), Value::Integer(1)},
      {"<=", 1074,
       [](ErrorSystem& e, const Value& a, const Value& b) { return LessEqual(e, a, b); },
       Value::Text("a"), Value()},
      {">", 1075, [](ErrorSystem& e, const Value& a, const Value& b) { return Greater(e, a, b); },
       Value::Integer(1), Value::Logical(false)},
      {">=", 1076,
       [](ErrorSystem& e, const Value& a, const Value& b) { return GreaterEqual(e, a, b); },
       Value::Text("a"), Value::Integer(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    ValueFixture f;
    // Arithmetic never gives a logical in these tests, so a true result there can only be the
    // handler's substitute.
    f.handler.answers = {HandlerAnswer::kTrue};
    const Value r = c.call(f.errors, c.a, c.b);
    ASSERT_EQ(f.handler.records.size(), 1u);
    ExpectError(f.handler.records[0],
                {.subsystem = "BASE",
                 .gencode = gen::kArgument,
                 .subcode = c.subcode,
                 .operation = c.operation,
                 .can_substitute = true,
                 .args = std::vector<std::string>{DisplayText(c.a), DisplayText(c.b)}});
    ASSERT_TRUE(r.IsLogical());
    EXPECT_TRUE(r.logical());
  }
}

TEST(Operators, SubstituteNilWhenTheHandlerGivesNoValue) {
  ValueFixture f;
  f.handler.answers = {HandlerAnswer::kNil};
  EXPECT_TRUE(Add(f.errors, Value::Text("a"), Value::Integer(1)).IsNil());
}

TEST(DisplayText, ByKind) {
  // The length is given because a std::string built from the bare literal would end at the zero
  // byte; the text must come through whole.
  EXPECT_EQ(DisplayText(Value::Text(std::string("a\0b", 3))), std::string("a\0b", 3));
  EXPECT_EQ(DisplayText(Value::Integer(42)), "        42");
  // Width 5, the point and 4 decimals add up to the 10 characters expected.
  EXPECT_EQ(DisplayText(Value::Real(-0.1234, 5, 4)), "   -0.1234");
  EXPECT_EQ(DisplayText(Value::Logical(true)), ".T.");
  EXPECT_EQ(DisplayText(Value::Logical(false)), ".F.");
  EXPECT_EQ(DisplayText(Value()), "NIL");
}

TEST(AnswerValue, MapsEachAnswer) {
  EXPECT_TRUE(AnswerValue(HandlerAnswer::kTrue).logical());
  EXPECT_FALSE(AnswerValue(HandlerAnswer::kFalse).logical());
  // Checks the kind as well, so that false is told apart from the empty value.
  EXPECT_TRUE(AnswerValue(HandlerAnswer::kFalse).IsLogical());
  const Value zero = AnswerValue(HandlerAnswer::kZero);
  EXPECT_TRUE(zero.IsInteger() && zero.integer() == 0 && zero.width() == 10);
  EXPECT_TRUE(AnswerValue(HandlerAnswer::kNil).IsNil());
}

TEST(Concatenation, JoinsTextsAndStopsAtTheLengthLimit) {
  ValueFixture f;
  const Value joined = Add(f.errors, Value::Text("n"), Value::Text(std::string("1\0", 2)));
  EXPECT_EQ(joined.text(), std::string("n1\0", 3));
  // The limit is inclusive: 2 + 2 bytes fill the 4 allowed.
  EXPECT_EQ(ConcatText(f.errors, Value::Text("ab"), Value::Text("cd"), 4).text(), "abcd");

  // One byte past the limit: "String overflow", which offers no substitute; the default
  // handler then offers Quit only and the run ends.
  f.handler.quit = true;
  EXPECT_THROW(ConcatText(f.errors, Value::Text("ab"), Value::Text("cde"), 4), RunEnd);
  // The error is recorded before the run ends, so the record can still be read after the throw.
  ASSERT_EQ(f.handler.records.size(), 1u);
  ExpectError(f.handler.records[0], {.gencode = gen::kStringOverflow,
                                     .subcode = 1209,
                                     .operation = "+",
                                     .can_retry = false,
                                     .can_default = false,
                                     .can_substitute = false,
                                     .message = "Error BASE/1209  String overflow: +"});
}

}  // namespace
}  // namespace korvane
