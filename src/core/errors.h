// The error core: the error record, the launch through the one installed handler, the
// stack of active routines behind the "Called from" lines, and the ends of a run
// (Quit and cancel unwind with RunEnd; unrecoverable errors with FatalEnd).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class FileSystem;
class Clock;

/// General codes of error records.
namespace gen {
inline constexpr int kUnknown = 0;
inline constexpr int kArgument = 1;
inline constexpr int kStringOverflow = 3;
inline constexpr int kZeroDivisor = 5;
inline constexpr int kVariableNotExist = 14;
inline constexpr int kAliasNotExist = 15;
inline constexpr int kIllegalAlias = 17;
inline constexpr int kAliasInUse = 18;
inline constexpr int kCreate = 20;
inline constexpr int kOpen = 21;
inline constexpr int kClose = 22;
inline constexpr int kRead = 23;
inline constexpr int kWrite = 24;
inline constexpr int kLimitExceeded = 31;
inline constexpr int kCorruption = 32;
inline constexpr int kDataType = 33;
inline constexpr int kDataWidth = 34;
inline constexpr int kNoTable = 35;
inline constexpr int kNotIndexed = 36;
inline constexpr int kExclusiveRequired = 37;
inline constexpr int kAppendLock = 40;
inline constexpr int kLockFailure = 41;
}  // namespace gen

/// Description of a general code; empty for codes without one.
std::string_view GenCodeDescription(int gencode);

struct ErrorRecord {
  std::vector<std::string> args;  ///< display texts of the failing operation's arguments
  bool can_retry = false;
  bool can_substitute = false;
  bool can_default = false;
  std::string description;  ///< empty: the general code's description is used
  std::string filename;
  int gencode = gen::kUnknown;
  std::string operation;
  int oscode = 0;
  int severity = 2;
  bool has_subcode = true;  ///< false shows "/???" in the message
  int subcode = 0;
  std::string subsystem = "BASE";
  int tries = 0;

  /// The description as shown: `description`, or the general code's text.
  std::string_view Description() const;
};

/// A record of `subsystem` with its general code and subcode, severity 2, nothing
/// allowed yet; the caller sets what else the failure needs.
ErrorRecord MakeError(std::string_view subsystem, int gencode, int subcode);

/// The message text of a record ("Error SDF/1001  Open error: data.txt").
std::string ERRORMESSAGE(const ErrorRecord& error);

/// "(DOS Error 2)", or "" when the record has no OS code.
std::string OsText(const ErrorRecord& error);

/// Unwinds to main: the run ends with this exit code after tables and files are closed.
struct RunEnd {
  int exit_code = 0;
};

/// Unwinds to main after an unrecoverable error was reported: the process ends with exit
/// code 1 and no table is closed.
struct FatalEnd {
  int number = 0;
};

/// One active routine: a service operation (line 0), the program's procedure with its
/// running line, or a block shown as "(b)" + the routine it was written in.
struct Frame {
  std::string_view name;
  int line = 0;
  std::string_view module;  ///< empty when unknown
  bool block = false;
};

class CallStack {
 public:
  void Push(Frame f) { frames_.push_back(f); }
  void Pop() { frames_.pop_back(); }
  /// Sets the running line of the innermost frame.
  void SetLine(int line) {
    if (!frames_.empty()) frames_.back().line = line;
  }
  /// Innermost last.
  const std::vector<Frame>& frames() const { return frames_; }

 private:
  std::vector<Frame> frames_;
};

/// Keeps a routine on the stack for the life of the guard.
class ScopedRoutine {
 public:
  ScopedRoutine(CallStack& stack, std::string_view name, int line = 0,
                std::string_view module = {}, bool block = false)
      : stack_(stack) {
    stack_.Push({name, line, module, block});
  }
  ~ScopedRoutine() { stack_.Pop(); }
  ScopedRoutine(const ScopedRoutine&) = delete;
  ScopedRoutine& operator=(const ScopedRoutine&) = delete;

 private:
  CallStack& stack_;
};

/// The handler's answer for one record. Quit never comes back: the handler throws RunEnd.
enum class HandlerAnswer {
  kTrue,   ///< retry
  kFalse,  ///< default
  kZero,   ///< the number 0 (zero divisor)
  kNil,    ///< no value
};

class ErrorSystem;

class ErrorHandler {
 public:
  virtual ~ErrorHandler() = default;
  virtual HandlerAnswer Handle(ErrorSystem& errors, ErrorRecord& error) = 0;
};

enum class LaunchResult { kRetry, kDefault };

/// Where reports for the standard error stream go.
class ErrorStream {
 public:
  virtual ~ErrorStream() = default;
  virtual void Write(std::string_view bytes) = 0;
  /// True when the stream shows on the program's terminal (its text lands at the cursor).
  virtual bool ShowsOnTerminal() const { return false; }
};

/// Looks at pending input every 65,536 steps of work; the hook may cancel the run.
class WorkTicker {
 public:
  static constexpr std::uint32_t kStepsPerPoll = 65536;
  void Step() {
    if (++steps_ == kStepsPerPoll) {
      steps_ = 0;
      if (hook_) hook_();
    }
  }
  void SetHook(std::function<void()> hook) { hook_ = std::move(hook); }
  /// The next step looks at the input (a cancel key is waiting).
  void PollAtNextStep() { steps_ = kStepsPerPoll - 1; }

 private:
  std::uint32_t steps_ = 0;
  std::function<void()> hook_;
};

class ErrorSystem {
 public:
  ErrorSystem(ErrorStream& stderr_stream, FileSystem& fs, Clock& clock,
              std::string program_path = "korvane");

  /// Installs the handler of the run (not owned).
  void SetHandler(ErrorHandler* handler) { handler_ = handler; }
  ErrorHandler* handler() const { return handler_; }

  /// Launches a record without substitution: retry or default. Quit and cancel throw
  /// RunEnd; a handler answer the record does not allow ends with error 9001 (FatalEnd).
  LaunchResult Launch(ErrorRecord& error);
  /// Launches a record with substitution: the handler's answer is the operation's result.
  HandlerAnswer LaunchSubstitute(ErrorRecord& error);

  CallStack& stack() { return stack_; }
  WorkTicker& ticker() { return ticker_; }
  ErrorStream& err() { return err_; }

  int ERRORLEVEL() const { return exit_code_; }
  /// Sets the exit code setting; returns the previous one.
  int ERRORLEVEL(int code);

  /// The Quit report: CR LF, message (+ blank + OS text), "Called from" lines.
  std::string QuitReport(const ErrorRecord& error) const;
  /// The "Cancelled at: " report.
  std::string CancelReport() const;
  /// Writes the cancel report and throws RunEnd with the exit code setting.
  [[noreturn]] void Cancel();
  /// Reports an unrecoverable error (standard error and the log file) and throws FatalEnd.
  [[noreturn]] void Unrecoverable(int number, std::string_view text);

  /// Number and text of the unrecoverable error for exhausted memory.
  static constexpr int kMemoryExhausted = 9004;
  static constexpr std::string_view kMemoryExhaustedText = "Memory exhausted";
  /// Called when an allocation fails (the run's new-handler): notes the active routines
  /// of the failing allocation, without allocating, for MemoryExhausted.
  void NoteMemoryFailure() noexcept;
  /// Reports exhausted memory as an unrecoverable error and throws FatalEnd; the routines
  /// named are those that NoteMemoryFailure noted, else the active ones. The report is
  /// written in any case: when even that cannot allocate, a fixed text goes out.
  [[noreturn]] void MemoryExhausted();

  /// The run has ended (Quit or cancel, already reported) and is closing its files. A
  /// failure raised from now on is not put to the user a second time: it is appended to
  /// the log file, and the failing operation stops as on Quit (RunEnd with the exit code
  /// setting).
  void EndRun() { ended_ = true; }
  bool ended() const { return ended_; }

  /// Name of the fatal-error log file.
  static constexpr std::string_view kLogName = "error.log";

 private:
  [[noreturn]] void ReportUnrecoverable(int number, std::string_view text, std::string calls);
  /// Appends an entry to the log file, when it can be opened: a first line naming what
  /// happened and the program, the time, then `body` and a closing rule.
  void AppendLog(std::string_view what, std::string_view body);

  ErrorStream& err_;
  FileSystem& fs_;
  Clock& clock_;
  std::string program_path_;
  ErrorHandler* handler_ = nullptr;
  int nesting_ = 0;
  int exit_code_ = 0;
  bool ended_ = false;
  // The "Called from" lines of the last failed allocation, formatted in place.
  char memory_calls_[4096] = {};
  std::size_t memory_calls_size_ = 0;
  bool memory_noted_ = false;
  CallStack stack_;
  WorkTicker ticker_;
};

/// For the life of a run: a failed allocation is noted by the run's error system (the
/// active routines) before std::bad_alloc is thrown, and a reserve held from the start is
/// given back then so that the report of the unrecoverable error finds memory. The
/// new-handler in force before is put back at the end.
class MemoryWatch {
 public:
  explicit MemoryWatch(ErrorSystem& errors);
  ~MemoryWatch();
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;

 private:
  void (*previous_)() = nullptr;
  ErrorSystem* previous_errors_ = nullptr;
};

}  // namespace korvane
