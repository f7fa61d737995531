// Key decoding over the byte sequences of xterm-like terminals, the Linux console and rxvt.
#include "console/key_decoder.h"

#include <cstdint>

#include "core/cp437.h"
#include "console/key_codes.h"

namespace korvane::console {
namespace {

constexpr char kEscByte = '\x1b';
// A control sequence longer than this is garbage, not a key.
constexpr std::size_t kMaxSequence = 32;
// Modifier parameter of xterm's "CSI 1 ; m X" forms: 1 none, 5 Ctrl.
constexpr int kModNone = 1;
constexpr int kModCtrl = 5;

DecodedKey Key(int key, std::size_t used) { return {DecodeStatus::kKey, key, used, 0, 0}; }
DecodedKey Invalid(std::size_t used) { return {DecodeStatus::kInvalid, 0, used, 0, 0}; }
DecodedKey NeedMore() { return {}; }

std::uint8_t Byte(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

// Numbers of a parameter string "12;5" (missing ones are 0); at most two are kept.
struct Params {
  int p[2] = {0, 0};
  int count = 0;
  bool other_bytes = false;  // '<', '?', ... in the parameter part
};

Params ParseParams(std::string_view s) {
  Params out;
  int idx = 0;
  bool any = false;
  for (char ch : s) {
    if (ch >= '0' && ch <= '9') {
      any = true;
      if (idx < 2 && out.p[idx] < 100000) out.p[idx] = out.p[idx] * 10 + (ch - '0');
    } else if (ch == ';') {
      any = true;
      ++idx;
    } else {
      out.other_bytes = true;
    }
  }
  out.count = any ? idx + 1 : 0;
  return out;
}

DecodedKey DecodeSgrMouse(std::string_view b) {
  // ESC [ < button ; col ; row (M press | m release)
  std::size_t i = 3;
  while (i < b.size() && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) {
    if (i >= kMaxSequence) return Invalid(i);
    ++i;
  }
  if (i == b.size()) return i >= kMaxSequence ? Invalid(i) : NeedMore();
  if (b[i] != 'M' && b[i] != 'm') return Invalid(i);
  std::string_view body = b.substr(3, i - 3);
  int v[3] = {0, 0, 0};
  int idx = 0;
  for (char ch : body) {
    if (ch == ';') {
      if (++idx > 2) return Invalid(i + 1);
    } else if (v[idx] < 100000) {
      v[idx] = v[idx] * 10 + (ch - '0');
    }
  }
  // Button 0 without motion (32), wheel (64) or extra-button (128) bits, pressed.
  if (idx != 2 || b[i] != 'M' || v[0] != 0 || v[1] < 1 || v[2] < 1) return Invalid(i + 1);
  DecodedKey k = Key(key::kMouseLeft, i + 1);
  k.mouse_col = v[1] - 1;
  k.mouse_row = v[2] - 1;
  return k;
}

DecodedKey DecodeX10Mouse(std::string_view b) {
  // ESC [ M, then button, col and row, each + 32.
  constexpr std::size_t kLen = 6;
  if (b.size() < kLen) return NeedMore();
  int button = Byte(b, 3) - 32;
  int col = Byte(b, 4) - 33;
  int row = Byte(b, 5) - 33;
  if (button != 0 || col < 0 || row < 0) return Invalid(kLen);
  DecodedKey k = Key(key::kMouseLeft, kLen);
  k.mouse_col = col;
  k.mouse_row = row;
  return k;
}

int CursorKey(char final, int mod) {
  if (mod == kModNone) {
    switch (final) {
      case 'A':
        return key::kUp;
      case 'B':
        return key::kDown;
      case 'C':
        return key::kRight;
      case 'D':
        return key::kLeft;
      case 'H':
        return key::kHome;
      case 'F':
        return key::kEnd;
      case 'P':
        return key::kF1;
      case 'Q':
        return key::kF2;
      case 'R':
        return key::kF3;
      case 'S':
        return key::kF4;
    }
  } else if (mod == kModCtrl) {
    switch (final) {
      case 'C':
        return key::kCtrlRight;
      case 'D':
        return key::kCtrlLeft;
      case 'H':
        return key::kCtrlHome;
      case 'F':
        return key::kCtrlEnd;
    }
  }
  return 0;
}

// "ESC [ n ~" (and rxvt's "ESC [ n ^" for Ctrl) keys.
int TildeKey(int n, int mod) {
  if (mod == kModNone) {
    switch (n) {
      case 1:
      case 7:
        return key::kHome;
      case 4:
      case 8:
        return key::kEnd;
      case 2:
        return key::kIns;
      case 3:
        return key::kDel;
      case 5:
        return key::kPgUp;
      case 6:
        return key::kPgDn;
      case 11:
        return key::kF1;
      case 12:
        return key::kF2;
      case 13:
        return key::kF3;
      case 14:
        return key::kF4;
      case 15:
        return key::kF5;
      case 17:
        return key::kF6;
      case 18:
        return key::kF7;
      case 19:
        return key::kF8;
      case 20:
        return key::kF9;
      case 21:
        return key::kF10;
      case 23:
        return key::kF11;
      case 24:
        return key::kF12;
    }
  } else if (mod == kModCtrl) {
    switch (n) {
      case 1:
      case 7:
        return key::kCtrlHome;
      case 4:
      case 8:
        return key::kCtrlEnd;
      case 5:
        return key::kCtrlPgUp;
      case 6:
        return key::kCtrlPgDn;
    }
  }
  return 0;
}

// Final bytes of the sequences that terminals send for keys (cursor, editing, keypad and
// function keys, with or without modifiers); other finals are replies or garbage.
bool IsKeyFinal(std::uint8_t final) {
  switch (final) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'H':
    case 'P': case 'Q': case 'R': case 'S': case '~': case '^': case '$': case '@':
      return true;
  }
  return false;
}

DecodedKey DecodeCsi(std::string_view b) {
  if (b.size() < 3) return NeedMore();
  if (b[2] == '<') return DecodeSgrMouse(b);
  if (b[2] == 'M') return DecodeX10Mouse(b);
  if (b[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (b.size() < 4) return NeedMore();
    constexpr int kLinuxF[] = {key::kF1, key::kF2, key::kF3, key::kF4, key::kF5};
    return b[3] >= 'A' && b[3] <= 'E' ? Key(kLinuxF[b[3] - 'A'], 4) : Invalid(4);
  }
  std::size_t i = 2;
  while (i < b.size() && Byte(b, i) >= 0x30 && Byte(b, i) <= 0x3F) ++i;
  std::size_t params_end = i;
  while (i < b.size() && Byte(b, i) >= 0x20 && Byte(b, i) <= 0x2F) ++i;
  if (i >= kMaxSequence) return Invalid(i);
  if (i == b.size()) return NeedMore();
  std::uint8_t final = Byte(b, i);
  std::size_t used = i + 1;
  if (final < 0x40 || final > 0x7E) return Invalid(i);  // malformed: drop what came before
  if (params_end != i) return Invalid(used);            // intermediates: none of ours
  Params p = ParseParams(b.substr(2, params_end - 2));
  if (p.other_bytes) return Invalid(used);
  int mod = p.count >= 2 ? p.p[1] : kModNone;
  int code = 0;
  if (final == '~') {
    code = TildeKey(p.p[0], mod);
  } else if (final == '^') {
    code = TildeKey(p.p[0], kModCtrl);
  } else if (final == 'Z') {
    code = p.count == 0 ? key::kShiftTab : 0;
  } else {
    code = CursorKey(static_cast<char>(final), mod);
  }
  if (code != 0) return Key(code, used);
  // A key without a code of its own (Shift-F5, Ctrl-Up, ...) is still a key.
  return IsKeyFinal(final) ? Key(key::kOtherKey, used) : Invalid(used);
}

DecodedKey DecodeSs3(std::string_view b) {
  if (b.size() < 3) return NeedMore();
  switch (b[2]) {
    case 'A':
      return Key(key::kUp, 3);
    case 'B':
      return Key(key::kDown, 3);
    case 'C':
      return Key(key::kRight, 3);
    case 'D':
      return Key(key::kLeft, 3);
    case 'H':
      return Key(key::kHome, 3);
    case 'F':
      return Key(key::kEnd, 3);
    case 'P':
      return Key(key::kF1, 3);
    case 'Q':
      return Key(key::kF2, 3);
    case 'R':
      return Key(key::kF3, 3);
    case 'S':
      return Key(key::kF4, 3);
    case 'c':
      return Key(key::kCtrlRight, 3);  // rxvt
    case 'd':
      return Key(key::kCtrlLeft, 3);  // rxvt
  }
  // Keypad keys in application mode and the like: keys without a code.
  if (Byte(b, 2) >= 0x40 && Byte(b, 2) <= 0x7E) return Key(key::kOtherKey, 3);
  return Invalid(2);  // Alt-Shift-O followed by something else
}

DecodedKey DecodeEscape(std::string_view b) {
  if (b.size() < 2) return NeedMore();
  std::uint8_t c = Byte(b, 1);
  if (c == '[') return DecodeCsi(b);
  if (c == 'O') return DecodeSs3(b);
  // Esc followed by a control byte or a byte beyond ASCII: the Esc was alone.
  if (c < 0x20 || c >= 0x7F) return Key(key::kEsc, 1);
  if (c >= 'a' && c <= 'z') return Key(key::kAltLetter[c - 'a'], 2);
  if (c >= 'A' && c <= 'Z') return Key(key::kAltLetter[c - 'A'], 2);
  return Key(key::kOtherKey, 2);  // Alt with a digit or a sign: a key without a code
}

DecodedKey DecodeUtf8(std::string_view b) {
  std::uint8_t lead = Byte(b, 0);
  std::size_t len = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return Key(lead, 1);  // not a UTF-8 lead byte: a code page 437 byte as it is
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i == b.size()) return NeedMore();
    std::uint8_t cont = Byte(b, i);
    if ((cont & 0xC0) != 0x80) return Key(lead, 1);
    cp = (cp << 6) | (cont & 0x3F);
  }
  constexpr char32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinForLength[len]) return Key(lead, 1);  // overlong form: not UTF-8
  int byte = Cp437FromCodePoint(cp);
  // A character that code page 437 lacks is a key without a code; so are the symbols of
  // the control bytes, which are characters on screen, never control keys.
  if (byte < 32 || byte == 127) return Key(key::kOtherKey, len);
  return Key(byte, len);
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes) {
  if (bytes.empty()) return NeedMore();
  std::uint8_t c = Byte(bytes, 0);
  if (c == kEscByte) return DecodeEscape(bytes);
  if (c == 0x7F) return Key(key::kBackspace, 1);  // the Backspace key of most terminals
  if (c == '\n') return Key(key::kEnter, 1);      // Ctrl-J, and Enter from a pipe
  if (c == 0) return Key(key::kOtherKey, 1);  // Ctrl-Space (Ctrl-@)
  if (c < 0x80) return Key(c, 1);
  return DecodeUtf8(bytes);
}

DecodedKey DecodeLoneByte(std::string_view bytes) {
  std::uint8_t c = Byte(bytes, 0);
  if (c == kEscByte) return Key(key::kEsc, 1);
  if (c >= 0x80) return Key(c, 1);
  DecodedKey k = DecodeKey(bytes.substr(0, 1));
  return k.status == DecodeStatus::kNeedMore ? Invalid(1) : k;
}

}  // namespace korvane::console
