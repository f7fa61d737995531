// Inside of the console, shared by its source files: the screen model, the input state
// (undecoded bytes and the type-ahead buffer) and the batch output line.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace korvane::console {

/// One key of the type-ahead buffer.
struct KeyEvent {
  int code = 0;
  int mouse_row = 0;
  int mouse_col = 0;
};

/// Waiting for the rest of an escape sequence before taking its Esc alone.
inline constexpr int kEscapeDelayMs = 40;

struct Console::Impl {
  Impl(Context& c, Terminal& t) : ctx(c), term(t), screen(t.rows(), t.cols()) {}

  /// The next key of the type-ahead buffer (mouse events only when accepted), waiting as
  /// long as it takes; nullopt when the input has ended. Brings the screen up to date first.
  std::optional<KeyEvent> NextKey(bool accept_mouse);
  /// Reads what the terminal has (waiting up to timeout_ms) and decodes it into the buffer.
  void Pump(int timeout_ms);
  void Accept(int code, int mouse_row, int mouse_col);
  /// Alt-C or the break signal while the cancel keys are active.
  bool IsCancelKey(int code) const;
  /// An Alt-C waits in the type-ahead buffer.
  bool CancelWaiting() const;
  void CheckBreak();
  /// Batch output that could not be written: reported, and the run ends (RunEnd 1).
  void CheckOutput();
  [[noreturn]] void Cancel();
  int StandardAttr() const;
  void Present(bool place_cursor = false);
  /// Batch output: plain bytes; `line_open` tracks whether the last line is unfinished.
  void BatchWrite(std::string_view bytes);

  Context& ctx;
  Terminal& term;
  Screen screen;
  std::function<void(std::string_view)> tap;
  std::function<std::string(std::string_view, bool)> report_hook;
  std::string pending;  // bytes read but not decoded yet
  bool input_ended = false;
  std::deque<KeyEvent> typeahead;
  bool mouse_on = false;
  // Batch output state.
  bool line_open = false;     // the last output line has text and no line end yet
  bool line_claimed = false;  // something was written since the start (a line is begun)
  int positioned_row = -1;    // row of the positioned text that ends the open line, or -1
  int positioned_end = 0;     // its end column
  /// What came last on the terminal: -1 the screen, 0 error-stream text ending inside a
  /// line, 1 error-stream text ending with a line break.
  int error_tail = -1;
  /// The colour setting whose standard colour was last worked out, and its attribute.
  mutable std::string standard_color;
  mutable int standard_attr = -1;

  /// The bytes that leave the terminal's cursor at the start of the line below the last
  /// row written, so that what runs next starts on a clean line.
  std::string LeaveScreen() const;
};

}  // namespace korvane::console
