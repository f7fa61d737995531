// Console input records to xterm bytes: keys with their modifiers, left-button presses,
// and the note of a window size change.
#include "console/input_records.h"

#include <algorithm>
#include <string>

namespace korvane::console {
namespace {

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The bytes an xterm sends for a key event, appended to out. Returns false when the key is
// a lone Esc, after which nothing may follow in the same read (an Esc directly followed by
// a letter would read as Alt with that letter).
bool AppendKey(const InputRecord& k, std::string& out) {
  const std::uint32_t state = k.state;
  const bool ctrl = state & (vk::kLeftCtrl | vk::kRightCtrl);
  const bool alt = state & (vk::kLeftAlt | vk::kRightAlt);
  const bool shift = state & vk::kShift;
  const char16_t ch = k.ch;
  // xterm's modifier parameter: 1, plus 1 for Shift, 2 for Alt, 4 for Ctrl.
  const int mod = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
  // "ESC [ X" or "ESC [ 1 ; m X" (cursor keys; F1 to F4 as "ESC O X" unmodified).
  auto letter = [&](char final, bool ss3) {
    if (mod > 1) {
      out += "\x1b[1;" + std::to_string(mod) + final;
    } else {
      out += ss3 ? "\x1bO" : "\x1b[";
      out += final;
    }
  };
  // "ESC [ n ~" or "ESC [ n ; m ~".
  auto tilde = [&](int n) {
    out += "\x1b[" + std::to_string(n);
    if (mod > 1) out += ";" + std::to_string(mod);
    out += '~';
  };
  switch (k.key_code) {
    case vk::kUp:
      letter('A', false);
      return true;
    case vk::kDown:
      letter('B', false);
      return true;
    case vk::kRight:
      letter('C', false);
      return true;
    case vk::kLeft:
      letter('D', false);
      return true;
    case vk::kHome:
      letter('H', false);
      return true;
    case vk::kEnd:
      letter('F', false);
      return true;
    case vk::kInsert:
      tilde(2);
      return true;
    case vk::kDelete:
      tilde(3);
      return true;
    case vk::kPrior:
      tilde(5);
      return true;
    case vk::kNext:
      tilde(6);
      return true;
    case vk::kTab:
      out += shift ? "\x1b[Z" : "\t";
      return true;
    case vk::kBack:
      out += '\b';
      return true;
    case vk::kReturn:
      out += '\r';
      return true;
    case vk::kEscape:
      out += '\x1b';
      return false;
  }
  if (k.key_code >= vk::kF1 && k.key_code <= vk::kF4) {
    letter(static_cast<char>('P' + (k.key_code - vk::kF1)), true);
    return true;
  }
  if (k.key_code >= vk::kF5 && k.key_code <= vk::kF12) {
    static constexpr int kTilde[8] = {15, 17, 18, 19, 20, 21, 23, 24};
    tilde(kTilde[k.key_code - vk::kF5]);
    return true;
  }
  // Alt with a letter (not AltGr, which is Ctrl and Alt together and types characters).
  if (alt && !ctrl && k.key_code >= 'A' && k.key_code <= 'Z') {
    out += '\x1b';
    out += static_cast<char>('a' + (k.key_code - 'A'));
    return true;
  }
  if (ch == 0) return true;  // Shift, Ctrl, Alt alone and the like
  if (ch == 0x1b) {
    out += '\x1b';
    return false;
  }
  if (alt && !ctrl) out += '\x1b';
  AppendUtf8(static_cast<char32_t>(ch), out);
  return true;
}

}  // namespace

RecordsTaken TakeRecords(std::span<const InputRecord> records, bool& left_down, std::string& out) {
  RecordsTaken taken;
  while (taken.used < records.size()) {
    const InputRecord& rec = records[taken.used++];
    if (rec.kind == InputRecord::Kind::kKey && rec.key_down) {
      std::string key;
      bool more = AppendKey(rec, key);
      for (int n = std::max<int>(rec.repeat, 1); n > 0; --n) out += key;
      if (!more) {
        taken.esc_held = true;
        break;
      }
    } else if (rec.kind == InputRecord::Kind::kMouse) {
      // A press: the left button found down after it was up, or a double click (the
      // console's second press). Moves and wheel turns say nothing about it.
      const bool down = rec.buttons & vk::kLeftButton;
      const bool double_click = rec.mouse_flags & vk::kDoubleClick;
      const bool press = (rec.mouse_flags == 0 && down && !left_down) || double_click;
      if (rec.mouse_flags == 0 || double_click) left_down = down;
      if (press)
        out += "\x1b[<0;" + std::to_string(rec.x + 1) + ';' + std::to_string(rec.y + 1) + 'M';
    } else if (rec.kind == InputRecord::Kind::kResize) {
      taken.resized = true;
    }
  }
  return taken;
}

}  // namespace korvane::console
