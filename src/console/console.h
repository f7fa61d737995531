// The character-cell console: a screen of cells (byte and colour) kept in memory and
// brought up to date on a terminal, line output with the console write rules, key
// reading with type-ahead and cancel keys, the numbered settings, the one-field edit
// prompt, the key wait, the alert box and the default error handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/context.h"
#include "value/value.h"

namespace korvane::console {

class Terminal;  // terminal.h

/// Key codes that the console gives.
namespace key {
inline constexpr int kHome = 1, kCtrlRight = 2, kPgDn = 3, kRight = 4, kUp = 5, kEnd = 6,
                     kDel = 7, kBackspace = 8, kTab = 9, kEnter = 13, kPgUp = 18, kLeft = 19,
                     kCtrlT = 20, kCtrlU = 21, kIns = 22, kCtrlEnd = 23, kDown = 24,
                     kCtrlY = 25, kCtrlLeft = 26, kEsc = 27, kF1 = 28, kCtrlHome = 29,
                     kCtrlBackspace = 127, kBreak = 256, kShiftTab = 271, kAltD = 288,
                     kAltC = 302, kMouseLeft = 1002, kMouseDouble = 1006;
}  // namespace key

class Console;

/// An edit field (__GET) bound to a text variable.
class Get {
 public:
  Get(Console& console, Value& variable, std::string name, int row, int col);
  void DISPLAY();
  // Edit state, public for READMODAL and tests.
  Value& variable;
  std::string name;
  int row, col;
};

class Console {
 public:
  /// Takes over the terminal with its present content (nothing is cleared).
  Console(Context& ctx, Terminal& terminal);
  ~Console();

  // Screen operations. Missing arguments are std::nullopt.
  void SCROLL(std::optional<int> top = {}, std::optional<int> left = {},
              std::optional<int> bottom = {}, std::optional<int> right = {},
              std::optional<int> rows = {}, std::optional<int> cols = {});
  int SETPOS(int row, int col);
  void DEVPOS(int row, int col) { SETPOS(row, col); }
  void DEVOUT(const Value& v, std::string_view color = {});
  int ROW() const;
  int COL() const;
  int MAXROW() const;
  int MAXCOL() const;
  int SETCURSOR(std::optional<int> style = {});

  /// Line output: CR LF, then the display texts of the arguments separated by blanks,
  /// to the screen (console switch on) and to the report tap.
  void QOUT(const std::vector<Value>& args);
  void QOUT(std::string_view text) { QOUT(std::vector<Value>{Value::Text(text)}); }
  void QQOUT(const std::vector<Value>& args = {});
  /// Where line output goes besides the screen (the report channel).
  void SetReportTap(std::function<void(std::string_view)> tap);

  /// SET(number[, value[, additive]]): previous value.
  Value SET(int number, std::optional<Value> value = {}, std::optional<Value> additive = {});
  /// How SET(19, name, additive) opens the report file; returns the previous name.
  void SetReportFileHook(std::function<std::string(std::string_view, bool)> hook);

  /// INKEY(0): waits for one keyboard key; Alt-C and the break signal cancel the run.
  int INKEY0();
  /// READMODAL over the pending fields; true when a variable was changed.
  bool READMODAL(std::vector<Get>& getlist);
  /// __WAIT: "Press any key to continue..." and one key; the character (or "\0").
  std::string WAIT();
  /// ALERT(message, buttons): number of the chosen button, 0 for Esc.
  int ALERT(std::string_view message, const std::vector<std::string>& buttons);

  /// Looks at pending input during work (Alt-C / break cancel the run).
  void Poll();
  /// Brings the terminal up to date.
  void Flush();

  Terminal& terminal();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// DEFERROR: the default error handler (silent cases, alert box, Quit report).
class DefaultHandler final : public ErrorHandler {
 public:
  explicit DefaultHandler(Console& console) : console_(console) {}
  HandlerAnswer Handle(ErrorSystem& errors, ErrorRecord& error) override;

 private:
  Console& console_;
};

}  // namespace korvane::console
