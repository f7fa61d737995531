// Parameters, cursor moves and colours of the VT sequences the screen sends.
#include "console/vt.h"

#include <algorithm>

namespace korvane::console::vt {
namespace {

// PC palette index of a VT colour number 0..7 (red is bit 0 there, bit 2 here).
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// Reads the parameters in one pass. An unexpected byte, such as a "?" after the first place, only
// clears `valid`; the scan goes on, so `args` can hold numbers even then.
Csi ParseCsi(std::string_view params) {
  Csi out;
  if (!params.empty() && params[0] == '?') {
    out.private_mode = true;
    params.remove_prefix(1);
  }
  int v = 0;
  bool any = false;
  for (char ch : params) {
    if (ch >= '0' && ch <= '9') {
      // The cap keeps v * 10 + 9 within 1,000,009, so a long run of digits cannot overflow the
      // int.
      v = std::min(v * 10 + (ch - '0'), 100000);
      any = true;
    } else if (ch == ';') {
      // An empty place is stored as 0, which Arg treats as missing: ";5" gives {0, 5}, so Arg(0,
      // 1) is 1.
      out.args.push_back(any ? v : 0);
      v = 0;
      any = false;
    } else if (ch == ' ') {
      out.space = true;
    } else {
      out.valid = false;
    }
  }
  // The last number has no ";" behind it and is stored here. "5;" gives {5, 0}, while empty
  // parameters leave `args` empty.
  if (any || !out.args.empty()) out.args.push_back(any ? v : 0);
  return out;
}

bool MoveCursor(const Csi& csi, char final, int rows, int cols, int& row, int& col,
                bool& wrap_pending) {
  switch (final) {
    case 'H':
    case 'f':
      // Positions count from 1 in the sequence and from 0 here: "5;10" gives row 4, column 9. rows
      // and cols must be at least 1, or the clamp has no valid range.
      row = std::clamp(csi.Arg(0, 1) - 1, 0, rows - 1);
      col = std::clamp(csi.Arg(1, 1) - 1, 0, cols - 1);
      break;
    case 'A':
      row = std::max(row - csi.Arg(0, 1), 0);
      break;
    case 'B':
      row = std::min(row + csi.Arg(0, 1), rows - 1);
      break;
    case 'C':
      col = std::min(col + csi.Arg(0, 1), cols - 1);
      break;
    case 'D':
      col = std::max(col - csi.Arg(0, 1), 0);
      break;
    default:
      // Leaves the position and the pending wrap untouched.
      return false;
  }
  wrap_pending = false;
  return true;
}

// A foreground code replaces the low four bits and a background code the high four. From attr
// 0x07, code 31 gives 0x04 and then 44 gives 0x14.
bool ApplySgr(int code, int& attr) {
  if (code == 0)
    attr = 7;
  else if (code >= 30 && code <= 37)
    attr = (attr & 0xF0) | kAnsiToPc[code - 30];
  else if (code >= 90 && code <= 97)
    attr = (attr & 0xF0) | (8 + kAnsiToPc[code - 90]);
  else if (code >= 40 && code <= 47)
    attr = (attr & 0x0F) | (kAnsiToPc[code - 40] << 4);
  else if (code >= 100 && code <= 107)
    attr = (attr & 0x0F) | ((8 + kAnsiToPc[code - 100]) << 4);
  else if (code == 39)
    attr = (attr & 0xF0) | 7;
  else if (code == 49)
    attr = attr & 0x0F;
  else
    return false;
  return true;
}

}  // namespace korvane::console::vt
