// The terminal behind the console: bytes out, bytes in. The real terminal puts its input
// into raw mode and is drawn with VT/ANSI sequences; the batch terminal (standard output
// is no terminal) takes plain lines; the memory terminal scripts input and records output
// for tests, with a small VT screen that shows what a real terminal would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::console {

enum class ReadStatus {
  kData,     ///< bytes were appended
  kTimeout,  ///< none came in time, or the wait was interrupted by the break signal
  kEnd,      ///< the input has ended (end of file, terminal gone)
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  /// The size at start, which stays for the run.
  virtual int rows() const = 0;
  virtual int cols() const = 0;
  /// True for a line terminal: no screen is drawn; line output and positioned texts go out
  /// as plain text lines.
  virtual bool batch() const = 0;
  /// Sends all the bytes, in one write where the platform allows. Failures are dropped:
  /// there is nowhere left to report them.
  virtual void Write(std::string_view bytes) = 0;
  /// Sends what Write may still hold back (the batch terminal gathers its lines). Called
  /// before a key wait, before text goes to the standard error stream and at the end.
  virtual void Flush() {}
  /// Appends pending input to `in`, waiting up to timeout_ms for some (-1: no limit, 0: just
  /// look). A break signal cuts the wait short (kTimeout).
  virtual ReadStatus Read(std::string& in, int timeout_ms) = 0;
  /// Puts the terminal back as it was found: its input mode, cursor shown, colours reset,
  /// mouse reporting off. The screen content stays. Safe to call more than once.
  virtual void Restore() = 0;
  /// True once after the terminal window changed its size: what it shows may have been
  /// moved or cut (the program's screen keeps its size), so it must be drawn anew.
  virtual bool TakeResized() { return false; }
};

// The break flag: set by the break signals (SIGINT, SIGTERM, SIGHUP), taken by key reading.
// The one global of the program; safe to set from a signal handler.
void SetBreakFlag() noexcept;
bool BreakFlagSet() noexcept;
/// Clears the flag; true when it was set.
bool TakeBreakFlag() noexcept;

/// The size of a screen that has none of its own (batch mode): LINES x COLUMNS from the
/// environment when they hold sensible numbers, else 25 x 80.
int BatchRows();
int BatchCols();

/// Bytes that put a VT terminal's modes back: default colours, the terminal's own cursor
/// shape, cursor shown, mouse reporting off.
inline constexpr std::string_view kRestoreModes =
    "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1006l\x1b[?1000l";
/// SGR mouse reporting of button presses on / off.
inline constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1006h";
inline constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1000l";

/// A terminal in memory. Input is a script of chunks, each arriving at once; output is
/// recorded and, unless it is a batch terminal, run through a small VT screen (the
/// sequences the console sends) so that tests can compare whole screens.
class MemoryTerminal final : public Terminal {
 public:
  /// `fill` is what every cell shows before the program (attribute 7).
  MemoryTerminal(int rows, int cols, bool batch = false, char fill = ' ');

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  bool batch() const override { return batch_; }
  void Write(std::string_view bytes) override;
  ReadStatus Read(std::string& in, int timeout_ms) override;
  void Restore() override;

  // Input script. After the last chunk the input has ended.
  void Type(std::string_view bytes) { script_.emplace_back(std::string(bytes)); }
  /// The next read finds nothing in time (a pause in typing).
  void Pause() { script_.emplace_back(std::nullopt); }
  bool InputLeft() const { return !script_.empty(); }
  /// Called at every read, before the script is consulted: lets a test look at the screen
  /// while the program waits for a key.
  void SetReadHook(std::function<void()> hook) { read_hook_ = std::move(hook); }
  /// The window was resized: its content is left scrambled (every cell a "#"), as a
  /// terminal that rewraps its lines leaves it, and TakeResized reports it once.
  void SimulateResize();
  bool TakeResized() override;

  // Output.
  const std::string& output() const { return output_; }
  std::size_t write_count() const { return write_count_; }
  void ClearOutput() { output_.clear(); }

  /// Rows of cell bytes (code page 437), each exactly cols long.
  std::vector<std::string> ScreenRows() const;
  /// The screen as text: rows without trailing blanks, joined by '\n', empty rows at the
  /// end dropped.
  std::string ScreenText() const;
  std::uint8_t CharAt(int row, int col) const { return cells_[Index(row, col)].ch; }
  std::uint8_t AttrAt(int row, int col) const { return cells_[Index(row, col)].attr; }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  bool cursor_shown() const { return cursor_shown_; }
  /// The last cursor shape set (DECSCUSR: 0 the terminal's own, 1 block, 3 underline...).
  int cursor_shape() const { return cursor_shape_; }
  bool mouse_reporting() const { return mouse_; }
  int bells() const { return bells_; }
  int restores() const { return restores_; }
  /// Escape sequences or characters the VT screen did not understand (should stay empty).
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  struct VtCell {
    std::uint8_t ch;
    std::uint8_t attr;
  };
  std::size_t Index(int row, int col) const { return static_cast<std::size_t>(row) * cols_ + col; }
  void Feed(unsigned char byte);
  void Print(std::uint8_t ch);
  void LineFeed();
  void Csi(std::string_view params, char final);

  int rows_;
  int cols_;
  bool batch_;
  std::deque<std::optional<std::string>> script_;
  std::function<void()> read_hook_;
  std::string output_;
  std::size_t write_count_ = 0;
  // VT screen state.
  std::vector<VtCell> cells_;
  int row_ = 0;
  int col_ = 0;
  bool wrap_pending_ = false;
  bool autowrap_ = true;
  bool resized_ = false;
  int attr_ = 7;
  bool cursor_shown_ = true;
  int cursor_shape_ = 0;
  bool mouse_ = false;
  int bells_ = 0;
  int restores_ = 0;
  std::string seq_;   // escape sequence being read
  std::string utf8_;  // UTF-8 character being read
  std::size_t utf8_need_ = 0;
  std::vector<std::string> unknown_;
};

/// The real terminal (raw keyboard, VT/ANSI screen) or the batch terminal over two file
/// descriptors.
class PosixTerminal final : public Terminal {
 public:
  /// Takes over the terminal: when not batch and in_fd is a terminal its input goes into
  /// raw mode (keys, control keys and Ctrl-C arrive as bytes; no signals). The size comes
  /// from out_fd's window size (batch: COLUMNS and LINES when set, else 80 × 25).
  /// Returns nullptr with the text of the unrecoverable error 10001 in *error on failure.
  static std::unique_ptr<PosixTerminal> Open(int in_fd, int out_fd, bool batch, std::string* error);
  ~PosixTerminal() override;

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  bool batch() const override { return batch_; }
  /// Batch: the bytes are gathered and sent in large writes (Flush, Read, Restore and a
  /// full buffer send them); the screen terminal sends them at once.
  void Write(std::string_view bytes) override;
  void Flush() override;
  ReadStatus Read(std::string& in, int timeout_ms) override;
  void Restore() override;
  bool TakeResized() override;

 private:
  void Send(std::string_view bytes);
  PosixTerminal(int in_fd, int out_fd, bool batch, int rows, int cols)
      : in_fd_(in_fd), out_fd_(out_fd), batch_(batch), rows_(rows), cols_(cols) {}
  int in_fd_;
  int out_fd_;
  bool batch_;
  int rows_;
  int cols_;
  bool raw_ = false;
  bool ended_ = false;
  bool restored_ = false;
  std::string held_;  // batch output not sent yet
};

struct OpenedTerminal {
  std::unique_ptr<Terminal> terminal;  ///< empty on failure
  std::string error;                   ///< the text of unrecoverable error 10001
};

/// The terminal of the process: the real one when standard output is a terminal, else the
/// batch terminal. Keys come from standard input in both.
OpenedTerminal OpenTerminal();

/// Made in main right after the terminal is opened. Installs the signal handlers: the break
/// signals (SIGINT, SIGTERM, SIGHUP) only set the break flag; the fatal ones (SIGSEGV,
/// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT) put the terminal back and then end the process
/// by the same signal. SIGPIPE is ignored (a closed output pipe must not cut a table write
/// short). Going out of scope (normal end, RunEnd, FatalEnd, any exception) and exit() put
/// the terminal back as well.
class TerminalGuard {
 public:
  explicit TerminalGuard(Terminal& terminal);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

 private:
  Terminal& terminal_;
};

}  // namespace korvane::console
