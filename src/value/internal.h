// Pieces shared by the value operations: raising their run-time errors (a record of
// subsystem BASE launched with substitution, whose answer becomes the result) and reading
// numeric arguments that stand for counts, positions and sizes.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/errors.h"
#include "value/value.h"

namespace korvane::value_internal {

/// Launches a substitutable record (gencode, subcode, operation, the display texts of the
/// operands as args) and returns the handler's answer as a value.
Value RaiseSubstitute(ErrorSystem& errors, int gencode, int subcode, std::string_view operation,
                      std::initializer_list<const Value*> args);

/// An "Argument error" of subsystem BASE, answered with substitution.
inline Value RaiseArgument(ErrorSystem& errors, int subcode, std::string_view operation,
                           std::initializer_list<const Value*> args) {
  return RaiseSubstitute(errors, gen::kArgument, subcode, operation, args);
}

/// A numeric argument as an integer truncated toward zero; a real beyond the 64-bit range
/// saturates, and a NaN counts as 0.
inline std::int64_t TruncatedInteger(const Value& n) {
  if (n.IsInteger()) return n.integer();
  double d = n.real();
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

}  // namespace korvane::value_internal
