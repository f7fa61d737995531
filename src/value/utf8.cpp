// UTF-8 validity, and the one conversion of text to UTF-8 that every output uses.
#include "value/utf8.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace korvane {
namespace {

// Length of the valid UTF-8 sequence at bytes[i]: 0 when it is none, -1 when the bytes
// end inside what would be a valid sequence.
int SequenceLength(std::string_view bytes, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = b(i);
  int n;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (int k = 1; k < n; ++k) {
    if (i + static_cast<std::size_t>(k) >= bytes.size()) return -1;
    const unsigned char t = b(i + static_cast<std::size_t>(k));
    if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return 0;
  }
  return n;
}

// The bytes that stand for one U+FFFD at a byte that starts no valid sequence: the
// longest start of a valid sequence there (at least the byte itself), as the Unicode
// standard's "maximal subpart" replacement has it.
std::size_t InvalidRun(std::string_view bytes, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t k = 1;
  for (; k < n && i + k < bytes.size(); ++k) {
    const unsigned char t = b(i + k);
    if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) break;
  }
  return k;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The end of the run of ASCII bytes that starts at bytes[i]: 64 bytes, then eight, at a
// time, since the texts of a download are mostly ASCII and its fields wide.
std::size_t AsciiRunEnd(std::string_view bytes, std::size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (i + 64 <= bytes.size()) {
    std::uint64_t words[8];
    std::memcpy(words, bytes.data() + i, sizeof words);
    std::uint64_t any = 0;
    for (const std::uint64_t w : words) any |= w;
    if ((any & kHighBits) != 0) break;
    i += 64;
  }
  while (i + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & kHighBits) != 0) break;
    i += 8;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

}  // namespace

Utf8Scan ScanUtf8(std::string_view bytes, bool cut_end) {
  Utf8Scan seen;
  for (std::size_t i = AsciiRunEnd(bytes, 0); i < bytes.size(); i = AsciiRunEnd(bytes, i)) {
    seen.non_ascii = true;
    const int n = SequenceLength(bytes, i);
    if (n > 0) {
      i += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && cut_end) break;
    seen.invalid = true;
    ++i;
  }
  return seen;
}

void AppendAsUtf8(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t end = AsciiRunEnd(bytes, i);
    out.append(bytes.substr(i, end - i));
    if ((i = end) == bytes.size()) break;
    const int n = SequenceLength(bytes, i);
    if (n <= 0) {
      out.append(kReplacement);
      i += InvalidRun(bytes, i);
      continue;
    }
    const std::string_view sequence = bytes.substr(i, static_cast<std::size_t>(n));
    // U+FFFE and U+FFFF are no characters of XML: they are replaced as well.
    const bool non_character = sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF";
    out.append(non_character ? kReplacement : sequence);
    i += static_cast<std::size_t>(n);
  }
}

std::string AsUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendAsUtf8(out, bytes);
  return out;
}

}  // namespace korvane
