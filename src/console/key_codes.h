// The console's key codes: control combinations give the control code of their letter and
// several cursor keys share those codes; keys beyond the byte range are 256 and above.
#pragma once

namespace korvane::console::key {

inline constexpr int kHome = 1, kCtrlRight = 2, kPgDn = 3, kRight = 4, kUp = 5, kEnd = 6, kDel = 7,
                     kBackspace = 8, kTab = 9, kEnter = 13, kPgUp = 18, kLeft = 19, kCtrlT = 20,
                     kCtrlU = 21, kIns = 22, kCtrlEnd = 23, kDown = 24, kCtrlY = 25, kCtrlLeft = 26,
                     kEsc = 27, kF1 = 28, kCtrlHome = 29, kCtrlBackspace = 127, kBreak = 256,
                     kShiftTab = 271, kAltD = 288, kAltC = 302, kMouseLeft = 1002,
                     kMouseDouble = 1006;

/// Keys beyond the table that still are keys (they end the key wait, counting as code 0,
/// and the prompt ignores them): F2 to F10 give -1 to -9, F11 -40, F12 -41, Ctrl-PgDn
/// 30, Ctrl-PgUp 31, and every other key the console has no code for (a cursor key with
/// Shift or Alt, Alt with a digit, a character that code page 437 lacks) kOtherKey.
inline constexpr int kF2 = -1, kF3 = -2, kF4 = -3, kF5 = -4, kF6 = -5, kF7 = -6, kF8 = -7,
                     kF9 = -8, kF10 = -9, kF11 = -40, kF12 = -41, kCtrlPgDn = 30,
                     kCtrlPgUp = 31, kOtherKey = -99;

/// Alt with a letter: 256 + the letter key's PC scan code ('A'..'Z'); Alt-C is 302.
inline constexpr int kAltLetter[26] = {286, 304, 302, 288, 274, 289, 290, 291, 279,
                                       292, 293, 294, 306, 305, 280, 281, 272, 275,
                                       287, 276, 278, 303, 273, 301, 277, 300};

/// True for the codes of keyboard keys (mouse events are not).
inline constexpr bool IsKeyboard(int code) { return code < 1000; }

}  // namespace korvane::console::key
