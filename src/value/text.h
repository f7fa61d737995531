// Text operations and comparison over byte strings. Plain forms work on string views and
// never copy where the result is the argument itself; checked forms take values and raise
// the argument errors of subsystem BASE with substitution.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "value/value.h"

namespace korvane {

class ErrorSystem;

/// The longest text a value can hold, in bytes.
inline constexpr std::uint64_t kMaxTextLength = 4294967294;

/// Byte-order comparison: -1, 0 or 1. Non-exact: b not longer than a and a prefix of a
/// compares equal.
int CompareText(std::string_view a, std::string_view b, bool exact);

/// `needle $ hay`: false for an empty needle or one longer than hay.
bool Contains(std::string_view needle, std::string_view hay);
/// AT: position from 1 of the first occurrence, 0 when none.
std::int64_t AT(std::string_view needle, std::string_view hay);
/// SUBSTR without a count; a view into s.
std::string_view SUBSTR(std::string_view s, std::int64_t start);
std::string_view SUBSTR(std::string_view s, std::int64_t start, std::int64_t count);
/// TRIM/RTRIM: without trailing blanks (byte 32 only). A view into s.
std::string_view TRIM(std::string_view s);
inline std::string_view RTRIM(std::string_view s) { return TRIM(s); }
/// LTRIM: without leading blanks, tabs, line feeds and carriage returns. A view into s.
std::string_view LTRIM(std::string_view s);
/// STRTRAN: every occurrence replaced, left to right without overlap. Returns s itself
/// (moved, not copied) when search is empty, longer than s or absent from s.
std::string STRTRAN(std::string s, std::string_view search, std::string_view replace = {});
std::string SPACE(std::int64_t n);
/// The position from `from` on of the first byte below 32, of byte 127, or of byte `a` or
/// `b`; bytes.size() when there is none. Plain text is passed over eight bytes at a time:
/// the writers of terminal text, JSON and quoted lines look for such bytes in every text.
std::size_t FindControlOr(std::string_view bytes, std::size_t from, char a, char b);

// Checked forms.
/// `+` on two texts: a followed by b. A total beyond max_length raises "String overflow"
/// (BASE/1209) without substitution; when the launch comes back, a is the result.
Value ConcatText(ErrorSystem& errors, const Value& a, const Value& b,
                 std::uint64_t max_length = kMaxTextLength);
Value Contains(ErrorSystem& errors, const Value& needle, const Value& hay);  // $
Value LEN(ErrorSystem& errors, const Value& s);
Value SPACE(ErrorSystem& errors, const Value& n);
Value SUBSTR(ErrorSystem& errors, Value s, const Value& start);
Value SUBSTR(ErrorSystem& errors, Value s, const Value& start, const Value& count);
Value AT(ErrorSystem& errors, const Value& needle, const Value& hay);
Value STRTRAN(ErrorSystem& errors, Value s, const Value& search);
Value STRTRAN(ErrorSystem& errors, Value s, const Value& search, const Value& replace);
Value TRIM(ErrorSystem& errors, Value s);
Value RTRIM(ErrorSystem& errors, Value s);
Value LTRIM(ErrorSystem& errors, Value s);

}  // namespace korvane
