// Text operations over byte strings: comparison, substring search, cutting, trimming,
// replacing and joining. The view forms hand back pieces of their argument; the value forms
// reuse their moved-in argument wherever the result is (a piece of) it.
#include "value/text.h"

#include <algorithm>
#include <cstring>

#include "value/internal.h"
#include "value/number.h"

namespace korvane {

using value_internal::RaiseArgument;
using value_internal::TruncatedInteger;

namespace {

bool IsLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

int CompareText(std::string_view a, std::string_view b, bool exact) {
  const std::size_t common = std::min(a.size(), b.size());
  if (common != 0) {
    const int order = std::memcmp(a.data(), b.data(), common);  // unsigned byte order
    if (order != 0) return order < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  if (a.size() < b.size()) return -1;
  // b is a proper prefix of a: the non-exact comparison takes that as equal.
  return exact ? 1 : 0;
}

bool Contains(std::string_view needle, std::string_view hay) { return AT(needle, hay) != 0; }

std::int64_t AT(std::string_view needle, std::string_view hay) {
  if (needle.empty() || needle.size() > hay.size()) return 0;
  const std::size_t found = hay.find(needle);
  return found == std::string_view::npos ? 0 : static_cast<std::int64_t>(found) + 1;
}

std::string_view SUBSTR(std::string_view s, std::int64_t start) {
  const auto length = static_cast<std::int64_t>(s.size());
  std::int64_t from;  // counted from 0
  if (start > 0) {
    from = start - 1;
  } else if (start == 0) {
    from = 0;
  } else {
    from = std::max<std::int64_t>(length + start, 0);
  }
  if (from >= length) return s.substr(s.size());
  return s.substr(static_cast<std::size_t>(from));
}

std::string_view SUBSTR(std::string_view s, std::int64_t start, std::int64_t count) {
  std::string_view rest = SUBSTR(s, start);
  if (count <= 0) return rest.substr(0, 0);
  if (static_cast<std::uint64_t>(count) >= rest.size()) return rest;
  return rest.substr(0, static_cast<std::size_t>(count));
}

std::string_view TRIM(std::string_view s) {
  std::size_t end = s.size();
  // The padding of a wide field (thousands of blanks) goes 64 bytes, then eight, at a time.
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020ULL;
  while (end >= 64) {
    std::uint64_t words[8];
    std::memcpy(words, s.data() + end - 64, sizeof words);
    std::uint64_t other = 0;
    for (const std::uint64_t w : words) other |= w ^ kEightBlanks;
    if (other != 0) break;
    end -= 64;
  }
  while (end >= 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + end - 8, sizeof word);
    if (word != kEightBlanks) break;
    end -= 8;
  }
  while (end > 0 && s[end - 1] == ' ') --end;
  return s.substr(0, end);
}

std::size_t FindControlOr(std::string_view bytes, std::size_t from, char a, char b) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto ua = static_cast<unsigned char>(a);
  const auto ub = static_cast<unsigned char>(b);
  // A byte of w below n (n at most 128) sets its high bit in (w - n...) & ~w; a byte equal
  // to c is a zero byte of w ^ c..., which is below 1.
  auto below = [](std::uint64_t w, std::uint64_t n) { return (w - kOnes * n) & ~w & kHigh; };
  std::size_t i = from;
  while (i + 8 <= bytes.size()) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, sizeof w);
    if ((below(w, 32) | below(w ^ (kOnes * 127), 1) | below(w ^ (kOnes * ua), 1) |
         below(w ^ (kOnes * ub), 1)) != 0) {
      break;
    }
    i += 8;
  }
  for (; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 32 || c == 127 || c == ua || c == ub) return i;
  }
  return i;
}

std::string_view LTRIM(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size() && IsLeadingBlank(s[begin])) ++begin;
  return s.substr(begin);
}

std::string STRTRAN(std::string s, std::string_view search, std::string_view replace) {
  if (search.empty() || search.size() > s.size()) return s;
  // A one-byte search (the line-end rewrites of text finishing) goes by memchr.
  const bool one_byte = search.size() == 1;
  std::size_t count = 0;
  if (one_byte) {
    const char* const end = s.data() + s.size();
    for (const char* p = s.data();
         (p = static_cast<const char*>(
              std::memchr(p, search[0], static_cast<std::size_t>(end - p)))) != nullptr;
         ++p) {
      ++count;
    }
  } else {
    for (std::size_t at = s.find(search); at != std::string::npos;
         at = s.find(search, at + search.size())) {
      ++count;
    }
  }
  if (count == 0) return s;

  // Occurrences never overlap, so count * search.size() <= s.size().
  std::string result(s.size() - count * search.size() + count * replace.size(), '\0');
  const char* const begin = s.data();
  char* out = result.data();
  std::size_t copied = 0;
  for (std::size_t found_idx = 0; found_idx < count; ++found_idx) {
    std::size_t at;
    if (one_byte) {
      const void* hit = std::memchr(begin + copied, search[0], s.size() - copied);
      at = static_cast<std::size_t>(static_cast<const char*>(hit) - begin);
    } else {
      at = s.find(search, copied);
    }
    std::memcpy(out, begin + copied, at - copied);
    out += at - copied;
    if (!replace.empty()) std::memcpy(out, replace.data(), replace.size());
    out += replace.size();
    copied = at + search.size();
  }
  std::memcpy(out, begin + copied, s.size() - copied);
  return result;
}

std::string SPACE(std::int64_t n) {
  if (n <= 0) return {};
  const std::uint64_t length = std::min(static_cast<std::uint64_t>(n), kMaxTextLength);
  return std::string(static_cast<std::size_t>(length), ' ');
}

Value ConcatText(ErrorSystem& errors, const Value& a, const Value& b, std::uint64_t max_length) {
  const std::uint64_t total = std::uint64_t{a.text().size()} + b.text().size();
  if (total > max_length) {
    // The operands are not attached: at this size a copy of them is what cannot be made.
    Raise(errors, {.subsystem = subsystem::kBase,
                   .gencode = gen::kStringOverflow,
                   .subcode = sub::kConcatOverflow,
                   .operation = "+"});
    return a;
  }
  std::string joined;
  joined.reserve(static_cast<std::size_t>(total));
  joined.append(a.text());
  joined.append(b.text());
  return Value::Text(std::move(joined));
}

Value Contains(ErrorSystem& errors, const Value& needle, const Value& hay) {
  if (!needle.IsText() || !hay.IsText())
    return RaiseArgument(errors, sub::kContainsArgument, "$", {&needle, &hay});
  return Value::Logical(Contains(needle.text(), hay.text()));
}

Value LEN(ErrorSystem& errors, const Value& s) {
  if (!s.IsText()) return RaiseArgument(errors, sub::kLenArgument, "LEN", {&s});
  const auto length = static_cast<std::int64_t>(s.text().size());
  return Value::Integer(length, DefaultWidth(length));
}

Value SPACE(ErrorSystem& errors, const Value& n) {
  if (!n.IsNumber()) return RaiseArgument(errors, sub::kSpaceArgument, "SPACE", {&n});
  return Value::Text(SPACE(TruncatedInteger(n)));
}

Value SUBSTR(ErrorSystem& errors, Value s, const Value& start) {
  if (!s.IsText() || !start.IsNumber())
    return RaiseArgument(errors, sub::kSubstrArgument, "SUBSTR", {&s, &start});
  const std::string_view piece = SUBSTR(s.text(), TruncatedInteger(start));
  if (piece.size() == s.text().size()) return s;
  return Value::Text(piece);
}

Value SUBSTR(ErrorSystem& errors, Value s, const Value& start, const Value& count) {
  if (!s.IsText() || !start.IsNumber() || !count.IsNumber()) {
    return RaiseArgument(errors, sub::kSubstrArgument, "SUBSTR", {&s, &start, &count});
  }
  const std::string_view piece = SUBSTR(s.text(), TruncatedInteger(start), TruncatedInteger(count));
  if (piece.size() == s.text().size()) return s;
  return Value::Text(piece);
}

Value AT(ErrorSystem& errors, const Value& needle, const Value& hay) {
  if (!needle.IsText() || !hay.IsText())
    return RaiseArgument(errors, sub::kAtArgument, "AT", {&needle, &hay});
  const std::int64_t position = AT(needle.text(), hay.text());
  return Value::Integer(position, DefaultWidth(position));
}

Value STRTRAN(ErrorSystem& errors, Value s, const Value& search) {
  if (!s.IsText() || !search.IsText())
    return RaiseArgument(errors, sub::kStrtranArgument, "STRTRAN", {&s, &search});
  return Value::Text(STRTRAN(std::move(s.text()), search.text()));
}

Value STRTRAN(ErrorSystem& errors, Value s, const Value& search, const Value& replace) {
  if (!s.IsText() || !search.IsText()) {
    return RaiseArgument(errors, sub::kStrtranArgument, "STRTRAN", {&s, &search, &replace});
  }
  // A replacement that is not a text deletes the occurrences.
  const std::string_view with = replace.IsText() ? std::string_view(replace.text()) : "";
  return Value::Text(STRTRAN(std::move(s.text()), search.text(), with));
}

Value TRIM(ErrorSystem& errors, Value s) {
  if (!s.IsText()) return RaiseArgument(errors, sub::kTrimArgument, "TRIM", {&s});
  std::string& text = s.text();
  text.resize(TRIM(text).size());
  return s;
}

Value RTRIM(ErrorSystem& errors, Value s) { return TRIM(errors, std::move(s)); }

Value LTRIM(ErrorSystem& errors, Value s) {
  if (!s.IsText()) return RaiseArgument(errors, sub::kLtrimArgument, "LTRIM", {&s});
  std::string& text = s.text();
  text.erase(0, text.size() - LTRIM(text).size());
  return s;
}

}  // namespace korvane
