// The Windows console's input records (keys, mouse, window size) turned into the bytes an
// xterm sends, so that one key decoder serves both platforms. The records are mirrored in
// a plain struct with the console's own codes, so the translation builds and is tested on
// every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvane::console {

/// The console's virtual-key codes, control-key state bits and mouse bits used here (the
/// values of the Windows headers).
namespace vk {
inline constexpr std::uint16_t kBack = 0x08;
inline constexpr std::uint16_t kTab = 0x09;
inline constexpr std::uint16_t kReturn = 0x0D;
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kPrior = 0x21;
inline constexpr std::uint16_t kNext = 0x22;
inline constexpr std::uint16_t kEnd = 0x23;
inline constexpr std::uint16_t kHome = 0x24;
inline constexpr std::uint16_t kLeft = 0x25;
inline constexpr std::uint16_t kUp = 0x26;
inline constexpr std::uint16_t kRight = 0x27;
inline constexpr std::uint16_t kDown = 0x28;
inline constexpr std::uint16_t kInsert = 0x2D;
inline constexpr std::uint16_t kDelete = 0x2E;
inline constexpr std::uint16_t kF1 = 0x70;
inline constexpr std::uint16_t kF4 = 0x73;
inline constexpr std::uint16_t kF5 = 0x74;
inline constexpr std::uint16_t kF12 = 0x7B;
inline constexpr std::uint32_t kRightAlt = 0x0001;
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;
inline constexpr std::uint32_t kLeftButton = 0x0001;   ///< button state: left button down
inline constexpr std::uint32_t kDoubleClick = 0x0002;  ///< event flags
}  // namespace vk

/// One console input record, as far as the console looks at it.
struct InputRecord {
  enum class Kind { kKey, kMouse, kResize, kOther };
  Kind kind = Kind::kOther;
  // Key records.
  bool key_down = false;
  std::uint16_t repeat = 1;
  std::uint16_t key_code = 0;  ///< virtual-key code
  char16_t ch = 0;             ///< the character typed, 0 for none
  std::uint32_t state = 0;     ///< control-key state bits
  // Mouse records.
  std::uint32_t buttons = 0;
  std::uint32_t mouse_flags = 0;  ///< 0 for a press or release, else a move, double click...
  int x = 0;                      ///< cell column, 0-based
  int y = 0;                      ///< cell row, 0-based
};

/// What TakeRecords made of a run of records.
struct RecordsTaken {
  std::size_t used = 0;   ///< records done with; the rest stay in the console for later
  bool esc_held = false;  ///< a lone Esc ended the run: the next read must bring nothing
  bool resized = false;   ///< the window or its buffer changed size
};

/// Appends to `out` the bytes of the key presses and left-button presses among `records`
/// (a press as xterm's SGR mouse report "ESC [ < 0 ; col ; row M", 1-based), and notes
/// window size records. Stops after a lone Esc, so that what follows it is not read as
/// Alt with that key. `left_down` carries the left button's state from one call to the
/// next: a press is a record that finds it up.
RecordsTaken TakeRecords(std::span<const InputRecord> records, bool& left_down, std::string& out);

}  // namespace korvane::console
