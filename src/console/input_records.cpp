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

// How xterm sends a key that has no character of its own: "ESC [ X" or "ESC [ 1 ; m X"
// (a letter key; "ESC O X" unmodified for F1 to F4), or "ESC [ n ~" or "ESC [ n ; m ~".
struct NamedKey {
  std::uint16_t code;
  char final;  ///< the letter, or '~'
  int number;  ///< the number before '~'
  bool ss3;
};

constexpr NamedKey kNamedKeys[] = {
    {vk::kUp, 'A', 0, false},    {vk::kDown, 'B', 0, false},   {vk::kRight, 'C', 0, false},
    {vk::kLeft, 'D', 0, false},  {vk::kHome, 'H', 0, false},   {vk::kEnd, 'F', 0, false},
    {vk::kInsert, '~', 2, false}, {vk::kDelete, '~', 3, false}, {vk::kPrior, '~', 5, false},
    {vk::kNext, '~', 6, false},  {vk::kF1, 'P', 0, true},      {vk::kF1 + 1, 'Q', 0, true},
    {vk::kF1 + 2, 'R', 0, true}, {vk::kF4, 'S', 0, true},      {vk::kF5, '~', 15, false},
    {vk::kF5 + 1, '~', 17, false}, {vk::kF5 + 2, '~', 18, false}, {vk::kF5 + 3, '~', 19, false},
    {vk::kF5 + 4, '~', 20, false}, {vk::kF5 + 5, '~', 21, false}, {vk::kF5 + 6, '~', 23, false},
    {vk::kF12, '~', 24, false},
};

// xterm's modifier parameter `mod` is 1, plus 1 for Shift, 2 for Alt, 4 for Ctrl.
void AppendNamedKey(const NamedKey& key, int mod, std::string& out) {
  if (key.final == '~') {
    out += "\x1b[" + std::to_string(key.number);
    if (mod > 1) out += ";" + std::to_string(mod);
    out += '~';
  } else if (mod > 1) {
    out += "\x1b[1;" + std::to_string(mod) + key.final;
  } else {
    out += key.ss3 ? "\x1bO" : "\x1b[";
    out += key.final;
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
  const int mod = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
  for (const NamedKey& key : kNamedKeys) {
    if (key.code != k.key_code) continue;
    AppendNamedKey(key, mod, out);
    return true;
  }
  switch (k.key_code) {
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
