// Code page 437, the character table of the screen cells: each byte as the Unicode
// character a PC text screen shows for it, and back.
#pragma once

#include <cstdint>
#include <string>

namespace korvane {

/// The Unicode code point a PC screen shows for the byte (byte 0 shows as a blank).
char32_t Cp437CodePoint(std::uint8_t byte);

/// The UTF-8 bytes of the byte's character, appended to out.
void AppendCp437Utf8(std::uint8_t byte, std::string& out);

/// Number of UTF-8 bytes AppendCp437Utf8 writes for the byte.
int Cp437Utf8Length(std::uint8_t byte);

/// The byte whose character is cp, or -1 when code page 437 has none. ASCII 32..126 maps to
/// itself; the symbols shown for the bytes below 32 map to those bytes.
int Cp437FromCodePoint(char32_t cp);

/// Single-line box-drawing bytes.
inline constexpr std::uint8_t kBoxTopLeft = 218, kBoxTopRight = 191, kBoxBottomLeft = 192,
                              kBoxBottomRight = 217, kBoxHorizontal = 196, kBoxVertical = 179;

}  // namespace korvane
