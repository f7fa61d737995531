// Code page 437 to Unicode and back.
#include "core/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvane {
namespace {

// Bytes 0..31: the graphic symbols of the PC character generator; 127: the house.
constexpr std::array<char16_t, 32> kLow = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC'};

// Indexed by byte - 128, so the order of the entries is the mapping itself: byte 130 is entry 2,
// U+00E9.
constexpr std::array<char16_t, 128> kHigh = {
    // 128
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    // 144
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    // 160
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    // 176
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    // 192
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    // 208
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    // 224
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    // 240
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0'};

// (code point, byte) pairs of every non-ASCII character, sorted by code point, for the
// way back.
struct Reverse {
  // The size must equal the number of pairs the constructor stores. Spare places would stay {0,
  // 0}, sort to the front and make U+0000 look like a character of byte 0.
  std::array<std::pair<char32_t, std::uint8_t>, 160> pairs{};  // 31 + 1 + 128
  constexpr Reverse() {
    std::size_t n = 0;
    // Starts at 1 because byte 0 shows as a blank, and a blank goes back to byte 32.
    for (int b = 1; b < 32; ++b) pairs[n++] = {kLow[b], static_cast<std::uint8_t>(b)};
    pairs[n++] = {U'\u2302', 127};
    for (int b = 128; b < 256; ++b) pairs[n++] = {kHigh[b - 128], static_cast<std::uint8_t>(b)};
    // Pairs compare by code point first, which is the order the binary search in
    // Cp437FromCodePoint relies on.
    std::sort(pairs.begin(), pairs.end());
  }
};
// Being constexpr, the table is filled and sorted at compile time and is ready before any code
// runs.
constexpr Reverse kReverse;

}  // namespace

char32_t Cp437CodePoint(std::uint8_t byte) {
  if (byte < 32) return kLow[byte];
  // Must come before the ASCII case below, which would return 127 as the control character DEL.
  if (byte == 127) return U'\u2302';
  if (byte < 128) return byte;
  return kHigh[byte - 128];
}

// Three bytes are enough, since the tables hold no code point above U+FFFF. Byte 130 is U+00E9 and
// becomes C3 A9; byte 176 is U+2591 and becomes E2 96 91.
void AppendCp437Utf8(std::uint8_t byte, std::string& out) {
  char32_t cp = Cp437CodePoint(byte);
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The limits 0x80 and 0x800 have to stay the same as in AppendCp437Utf8, or the length no longer
// fits the bytes written.
int Cp437Utf8Length(std::uint8_t byte) {
  char32_t cp = Cp437CodePoint(byte);
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

// Printable ASCII is answered directly and is not in the reverse table. Control characters such as
// U+000A are in neither and give -1.
int Cp437FromCodePoint(char32_t cp) {
  if (cp >= 32 && cp < 127) return static_cast<int>(cp);
  // The search key carries byte 0, lower than any stored byte, so the search stops at the pair of
  // cp itself and not behind it.
  auto it = std::lower_bound(kReverse.pairs.begin(), kReverse.pairs.end(),
                             std::pair<char32_t, std::uint8_t>{cp, 0});
  // Without a match the search stops at the next higher code point, or at the end when cp is above
  // them all.
  if (it != kReverse.pairs.end() && it->first == cp) return it->second;
  return -1;
}

}  // namespace korvane
