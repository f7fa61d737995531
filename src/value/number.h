// Numbers as text and text as numbers: the fixed-size number text behind STR and numeric
// fields, the number scan behind VAL and numeric field reads, and the number operators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "value/value.h"

namespace korvane {

class ErrorSystem;

/// Writes the fixed-size number text of a number into out[0..size) (the caller provides
/// size + 1 bytes; out[size] is set to 0). Returns false, with size asterisks written,
/// when the number does not fit (an infinite or NaN real, or a real of width 99, never
/// fits). Allocates nothing. A size of 0 writes only the terminator and gives false; a
/// negative size writes nothing.
bool NumberText(const Value& number, int size, int decimals, char* out);

/// The number scan over text: the value with the width and decimals that VAL gives.
Value NumberScan(std::string_view text);

/// The value of a numeric field's text, with the width and decimals of a field of width w
/// and d decimals (w, 0 when d = 0; w - d - 1, d otherwise).
Value FieldNumber(std::string_view text, int width, int decimals);

/// True when `text`, the bytes of a numeric field with `decimals` decimals, is already
/// the very text that NumberText writes for the value FieldNumber reads from it at the
/// same size: blanks, an optional "-" (not before a zero), the integer digits without
/// leading zeros (a single 0 below 1), then, with decimals, the point and exactly that
/// many digits. Only numbers of at most 13 digits and 12 decimals are recognised, where
/// the digits come back through double arithmetic unchanged; false means "not known".
bool IsOwnNumberText(std::string_view text, int decimals);
/// LTRIM(STR(FieldNumber(text, size, decimals))) of a numeric field's text: the field's
/// own digits where IsOwnNumberText holds, without going through the value.
std::string FieldNumStr(std::string_view text, int decimals);

/// STR(x) without error checks, for a number: the text of x's own size (its width capped
/// at 90, plus the point and its decimals). "" for a value that is not a number.
std::string STR(const Value& number);
/// LTRIM(STR(x)), the way every number reaches an output file.
std::string NumStr(const Value& number);

// Checked operations: a wrong kind of operand raises an argument error (subsystem BASE)
// through a launch with substitution; the handler's answer becomes the result.
Value STR(ErrorSystem& errors, const Value& x);
Value STR(ErrorSystem& errors, const Value& x, const Value& width);
Value STR(ErrorSystem& errors, const Value& x, const Value& width, const Value& decimals);
Value VAL(ErrorSystem& errors, const Value& s);
Value INT(ErrorSystem& errors, const Value& x);
Value LOG(ErrorSystem& errors, const Value& x);

/// `+`: numbers add; texts concatenate (ConcatText, with its length limit).
Value Add(ErrorSystem& errors, const Value& a, const Value& b);
Value Sub(ErrorSystem& errors, const Value& a, const Value& b);
Value Mul(ErrorSystem& errors, const Value& a, const Value& b);
/// `/` and `%`: a divisor equal to 0 raises "Zero divisor" (BASE/1340, BASE/1341) with
/// substitution; the default handler answers the integer 0.
Value Div(ErrorSystem& errors, const Value& a, const Value& b);
Value Mod(ErrorSystem& errors, const Value& a, const Value& b);

/// Comparison operators over numbers, logicals, texts (non-exact unless the exact setting
/// is given) and, for = / == only, the empty value. Results are logicals; a wrong pair of
/// kinds raises the operator's argument error with substitution.
Value Equal(ErrorSystem& errors, const Value& a, const Value& b, bool exact_setting = false);
Value NotEqual(ErrorSystem& errors, const Value& a, const Value& b, bool exact_setting = false);
Value Less(ErrorSystem& errors, const Value& a, const Value& b, bool exact_setting = false);
Value LessEqual(ErrorSystem& errors, const Value& a, const Value& b, bool exact_setting = false);
Value Greater(ErrorSystem& errors, const Value& a, const Value& b, bool exact_setting = false);
Value GreaterEqual(ErrorSystem& errors, const Value& a, const Value& b, bool exact_setting = false);
Value ExactEqual(ErrorSystem& errors, const Value& a, const Value& b);

/// Display text: text itself, STR text of numbers, ".T."/".F.", "NIL".
std::string DisplayText(const Value& v);

/// Converts a handler answer of a substituting launch into a value (true, false, 0, NIL).
Value AnswerValue(HandlerAnswer answer);

}  // namespace korvane
