// UTF-8 validity and the Windows-1252 reading of other bytes.
#include "value/utf8.h"

#include <cstdint>
#include <cstring>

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

// Windows-1252 bytes 128 to 159 as code points; the rest of the upper half is Latin-1.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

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
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const int n = SequenceLength(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
      continue;
    }
    AppendCodePoint(out, c < 0xA0 ? kHighControls[c - 0x80] : c);
    ++i;
  }
}

}  // namespace korvane
