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

#include "core/context.h"
#include "console/key_codes.h"
#include "value/value.h"

namespace korvane::console {

class Terminal;  // terminal.h
class Screen;    // screen.h
class Console;
struct AlertLayout;

/// Attribute of a colour ("W+/R" is 79); the first colour of a list counts. Letters N, B,
/// G, R, W in any order and case ("BG" = "GB" = cyan), "+" adds 8 to the foreground, "*"
/// to the background. An empty side is black.
int ColorAttr(std::string_view color);
/// The index-th (0-based) colour of a comma-separated list; empty when missing.
std::string_view ColorEntry(std::string_view list, int index);

/// How the edit of a field ended: which field the edit goes on with, if any.
enum class GetExit {
  kNone,    ///< still editing
  kUp,      ///< Up, Shift-Tab: the previous field
  kDown,    ///< Down, Tab: the next field
  kTop,     ///< Ctrl-Home: the first field
  kBottom,  ///< the last field
  kEnter,   ///< Enter, or typed full: the next field, after the last one the end
  kWrite,   ///< PgUp, PgDn, Ctrl-W: the end, values kept
  kEscape,  ///< Esc: the end, the field's value put back
};

/// An edit field (__GET) bound to a variable holding a text. Edit state is public for
/// READMODAL and tests.
class Get {
 public:
  /// A field at row, col (for __GET: the cursor, ROW() and COL()), coloured from the colour
  /// setting (unselected and enhanced colours).
  Get(Console& console, Value& variable, std::string name, int row, int col);
  /// Draws the variable's value in the unselected colour and puts the cursor right after it.
  void DISPLAY();

  Console& owner;
  Value& variable;
  std::string name;
  int row;
  int col;
  int unselected_attr;
  int enhanced_attr;
  // While edited.
  std::string buffer;
  int pos = 1;  ///< edit position, 1 = first character
  bool changed = false;
  bool typeout = false;
  GetExit exit = GetExit::kNone;
  Value original;
};

class Console {
 public:
  /// Takes over the terminal with its present content (nothing is cleared; the screen
  /// model starts blank). Installs Poll() as the work ticker's hook of ctx.errors.
  /// `terminal` must outlive the console.
  Console(Context& ctx, Terminal& terminal);
  /// Brings the screen up to date and leaves the cursor at the start of the line below the
  /// last row written (batch: ends an open output line). The terminal's modes are put back
  /// by the TerminalGuard, not here.
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Screen operations. Missing arguments are std::nullopt.
  void SCROLL(std::optional<int> top = {}, std::optional<int> left = {},
              std::optional<int> bottom = {}, std::optional<int> right = {},
              std::optional<int> rows = {}, std::optional<int> cols = {});
  /// Moves the cursor (no clamping); returns row.
  int SETPOS(int row, int col);
  void DEVPOS(int row, int col) { SETPOS(row, col); }
  /// Writes the value's display text (logicals "T"/"F") at the cursor, cut at the right
  /// edge; the cursor column advances by the full length.
  void DEVOUT(const Value& v, std::string_view color = {});
  int ROW() const;
  int COL() const;
  int MAXROW() const;
  int MAXCOL() const;
  /// Sets the cursor style (0 hidden, 1..4 shown) when given; returns the previous one.
  int SETCURSOR(std::optional<int> style = {});

  /// Line output: CR LF, then the display texts of the arguments separated by blanks,
  /// to the screen (console switch on) and to the report tap (report switch on).
  void QOUT(const std::vector<Value>& args);
  /// QOUT of one text.
  void QOUT(std::string_view text);
  void QQOUT(const std::vector<Value>& args = {});
  /// Where line output goes besides the screen while settings.alternate is on (the report
  /// channel): a QOUT's CR LF and the text of its arguments in one piece.
  void SetReportTap(std::function<void(std::string_view)> tap);

  /// SET(number[, value[, additive]]): the previous value; NIL for numbers without a
  /// setting. Switches take logicals or "on"/"off" texts in either case.
  Value SET(int number, std::optional<Value> value = {}, std::optional<Value> additive = {});
  /// How SET(19, name, additive) opens (empty name: closes) the report file; returns the
  /// previous name and keeps settings.alternate_file. Without a hook SET(19) only records
  /// the name.
  void SetReportFileHook(std::function<std::string(std::string_view, bool)> hook);

  /// INKEY(0): waits for one keyboard key; Alt-C and the break signal cancel the run.
  /// At the end of the input: Enter.
  int INKEY0();
  /// READMODAL over the pending fields; true when a variable was changed.
  bool READMODAL(std::vector<Get>& getlist);
  /// __WAIT: "Press any key to continue..." and one key; the character (or "\0").
  std::string WAIT();
  /// ALERT(message, buttons): number of the chosen button, 0 for Esc. At the end of the
  /// input: the button "Quit" (else the first).
  int ALERT(std::string_view message, const std::vector<std::string>& buttons);

  /// Looks at pending input without waiting (keys go to the type-ahead buffer; Alt-C and
  /// the break signal cancel the run). Batch output that could not be written ends the
  /// run with OutputFailureReport and exit code 1.
  void Poll();
  /// Brings the terminal up to date.
  void Flush();
  /// Brings the terminal up to date before text goes to the standard error stream: its
  /// cursor is put at the cursor position even while hidden, so that the text shows there
  /// when the stream is the terminal.
  void FlushForErrorStream();
  /// Tells the console that these bytes went to the standard error stream, where they
  /// show at the terminal's cursor.
  void ErrorStreamWritten(std::string_view bytes);

  /// The console write: bytes 7, 8, 10 and 13 act, every other byte is a character; wraps
  /// at the right edge and scrolls at the bottom.
  void Write(std::string_view bytes);
  /// Writes text at row, col in attribute attr without moving the cursor, cut at the edges.
  void PutText(int row, int col, std::string_view text, int attr);
  /// Batch terminals: shows a positioned text as an output line of its own (a text on the
  /// same row right of the previous one continues its line). Nothing on a screen terminal.
  void ShowPositioned(int row, int col, std::string_view text);
  /// Attribute of the index-th colour of the colour setting (0 standard, 1 enhanced, ...
  /// 4 unselected); a missing unselected colour is the enhanced one.
  int SettingAttr(int index) const;

  Terminal& terminal();
  Screen& screen();
  Context& context();

 private:
  /// A line of line output (its CR LF included) to the screen and the report tap.
  void Line(std::string_view line);
  /// The alert in its parts: as a line on a screen too small for a box, the box drawn, the
  /// buttons with one selected, the keys and clicks that choose.
  int AlertLineForm(const std::vector<std::string>& segments,
                    const std::vector<std::string>& buttons);
  void DrawAlert(const AlertLayout& box, const std::vector<std::string>& buttons);
  void DrawButtons(const AlertLayout& box, const std::vector<std::string>& buttons,
                   std::size_t selected);
  int AlertChoice(const AlertLayout& box, const std::vector<std::string>& buttons);
  /// One key of READMODAL in the field being edited; `cursor_style` is the cursor shown
  /// while it waits.
  void EditKey(Get& g, int cursor_style);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// What a batch run whose standard output could not be written reports on the error
/// stream; `failure` is the system's text for the failed write.
std::string OutputFailureReport(std::string_view failure);

/// DEFERROR: the default error handler (silent cases, alert box, Quit report).
class DefaultHandler final : public ErrorHandler {
 public:
  explicit DefaultHandler(Console& console) : console_(console) {}
  HandlerAnswer Handle(ErrorSystem& errors, ErrorRecord& error) override;
  /// NETERR: set when an open or append lock failed because another program holds the file.
  bool neterr() const { return neterr_; }
  /// Set when the user (or the answer of batch input) took Default on an alert: the run
  /// goes on, but an output or work file is missing, short or wrong, so the run must not
  /// end as a success.
  bool failure_passed() const { return failure_passed_; }

 private:
  Console& console_;
  bool neterr_ = false;
  bool failure_passed_ = false;
};

}  // namespace korvane::console
