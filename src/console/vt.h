// The VT control sequences the screen sends, read the same way wherever they have to be
// acted out by the program itself: the memory terminal's VT screen and the Windows
// console's cell writer.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace korvane::console::vt {

/// The parameter part of a CSI sequence "ESC [ params final".
struct Csi {
  std::vector<int> args;
  bool private_mode = false;  ///< begins with "?"
  bool space = false;         ///< the blank of "ESC [ n SP q" (cursor shape)
  bool valid = true;          ///< nothing but digits, ";", a leading "?" and that blank
  /// The i-th number, or `fallback` when it is missing or 0.
  int Arg(std::size_t i, int fallback) const {
    return i < args.size() && args[i] != 0 ? args[i] : fallback;
  }
};

Csi ParseCsi(std::string_view params);

/// Acts out the cursor moves H, f, A, B, C and D on a screen of rows x cols (clamped to
/// it; each move ends a pending wrap). False for any other final byte.
bool MoveCursor(const Csi& csi, char final, int rows, int cols, int& row, int& col,
                bool& wrap_pending);

/// Applies one SGR code to a PC attribute (blue-green-red bits, intensity, background in
/// the high four bits). False for a code that is no colour of the 16.
bool ApplySgr(int code, int& attr);

}  // namespace korvane::console::vt
