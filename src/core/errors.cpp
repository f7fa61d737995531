// Error records, their message text, the launch through the installed handler, and the
// reports written when a run is cancelled or ends on an unrecoverable error.
#include "errors.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "clock.h"
#include "file_system.h"

namespace korvane {
namespace {

// Turns the fields of a failure into a record and puts it to the installed handler, whose answer
// becomes a retry, a default or a substituted value. Launch and RaiseSubstitute both pass through
// LaunchSubstitute, which checks for an ended run, a missing handler and too deep nesting before
// the handler runs. Where there is no way on, control leaves by exception: RunEnd on a cancel or a
// failure after the end of the run, FatalEnd once an unrecoverable error is reported. For
// exhausted memory the new-handler notes the active routines at the moment of failure, and
// MemoryExhausted later reports them.
struct CodeText {
  int code;
  std::string_view text;
};

constexpr CodeText kGenCodeTexts[] = {
    {0, "Unknown error"},
    {1, "Argument error"},
    {2, "Bound error"},
    {3, "String overflow"},
    {4, "Numeric overflow"},
    {5, "Zero divisor"},
    {6, "Numeric error"},
    {7, "Syntax error"},
    {8, "Operation too complex"},
    {11, "Memory low"},
    {12, "Undefined function"},
    {13, "No exported method"},
    {14, "Variable does not exist"},
    {15, "Alias does not exist"},
    {16, "No exported variable"},
    {17, "Illegal characters in alias"},
    {18, "Alias already in use"},
    {20, "Create error"},
    {21, "Open error"},
    {22, "Close error"},
    {23, "Read error"},
    {24, "Write error"},
    {25, "Print error"},
    {30, "Operation not supported"},
    {31, "Limit exceeded"},
    {32, "Corruption detected"},
    {33, "Data type error"},
    {34, "Data width error"},
    {35, "Workarea not in use"},
    {36, "Workarea not indexed"},
    {37, "Exclusive required"},
    {38, "Lock required"},
    {39, "Write not allowed"},
    {40, "Append lock failed"},
    {41, "Lock failure"},
    {45, "Object destructor failure"},
    {46, "array access"},
    {47, "array assign"},
    {48, "array dimension"},
    {49, "not an array"},
    {50, "conditional"},
};

// Name of a frame as the reports show it: "(b)" before the routine a block was written in.
std::string FrameName(const Frame& f) {
  std::string name;
  if (f.block) name = "(b)";
  name += f.name;
  return name;
}

// Counts a launch in for the life of the guard, also when the handler unwinds.
class NestingGuard {
 public:
  explicit NestingGuard(int& nesting) : nesting_(nesting) { ++nesting_; }
  ~NestingGuard() { --nesting_; }

 private:
  int& nesting_;
};

}  // namespace

// A linear search, so the table needs no order. A code without an entry, such as 9, gives an empty
// text.
std::string_view GenCodeDescription(int gencode) {
  for (const CodeText& c : kGenCodeTexts) {
    if (c.code == gencode) return c.text;
  }
  return {};
}

// The view may point into the record's own string, so it must not outlive the record or a change
// to its description.
std::string_view ErrorRecord::Description() const {
  if (!description.empty()) return description;
  return GenCodeDescription(gencode);
}

std::string ERRORMESSAGE(const ErrorRecord& error) {
  std::string msg(error.severity > 1 ? "Error " : "Warning ");
  msg.append(error.subsystem.empty() ? std::string_view("???") : std::string_view(error.subsystem));
  msg.push_back('/');
  msg.append(error.has_subcode ? std::to_string(error.subcode) : std::string("???"));
  msg.append("  ");
  msg.append(error.Description());
  // Only one detail is shown: the file name goes before the operation when a record has both.
  if (!error.filename.empty()) {
    msg.append(": ").append(error.filename);
  } else if (!error.operation.empty()) {
    msg.append(": ").append(error.operation);
  }
  return msg;
}

std::string OsText(const ErrorRecord& error) {
  if (error.oscode == 0) return {};
  return "(DOS Error " + std::to_string(error.oscode) + ")";
}

ErrorSystem::ErrorSystem(ErrorStream& stderr_stream, FileSystem& fs, Clock& clock,
                         std::string program_path)
    : err_(stderr_stream), fs_(fs), clock_(clock), program_path_(std::move(program_path)) {}

int ErrorSystem::ERRORLEVEL(int code) {
  int previous = exit_code_;
  exit_code_ = code;
  return previous;
}

ErrorRecord MakeError(ErrorFields fields) {
  ErrorRecord e;
  e.args = std::move(fields.args);
  e.can_retry = fields.can_retry;
  e.can_substitute = fields.can_substitute;
  e.can_default = fields.can_default;
  e.description = std::move(fields.description);
  e.filename = std::move(fields.filename);
  e.gencode = fields.gencode;
  e.operation = std::move(fields.operation);
  e.oscode = fields.oscode;
  e.severity = 2;
  e.subcode = fields.subcode;
  e.subsystem = std::string(fields.subsystem);
  return e;
}

LaunchResult Raise(ErrorSystem& errors, ErrorFields fields) {
  ErrorRecord e = MakeError(std::move(fields));
  return errors.Launch(e);
}

HandlerAnswer RaiseSubstitute(ErrorSystem& errors, ErrorFields fields) {
  // Set before the record is built, so the handler sees that substitution is allowed whatever the
  // caller passed.
  fields.can_substitute = true;
  ErrorRecord e = MakeError(std::move(fields));
  return errors.LaunchSubstitute(e);
}

// An answer counts only when the record allows it: kTrue needs can_retry and kFalse needs
// can_default. Everything else, including kZero and kNil, ends with error 9001. The flags are read
// after the handler has run, so a change it makes to them takes effect.
LaunchResult ErrorSystem::Launch(ErrorRecord& error) {
  HandlerAnswer answer = LaunchSubstitute(error);
  if (answer == HandlerAnswer::kTrue && error.can_retry) return LaunchResult::kRetry;
  if (answer == HandlerAnswer::kFalse && error.can_default) return LaunchResult::kDefault;
  Unrecoverable(fatal::kRecoveryFailure, "Error recovery failure");
}

HandlerAnswer ErrorSystem::LaunchSubstitute(ErrorRecord& error) {
  // Tested before the handler checks, so a failure during closing never reaches the handler, nor
  // the fatal error for a missing one.
  if (ended_) {
    // The user has had the report the run ended on; this one goes to the log only.
    std::string body = ERRORMESSAGE(error);
    std::string os = OsText(error);
    if (!os.empty()) body += " " + os;
    body += "\n";
    const auto& frames = stack_.frames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      body += "Called from " + FrameName(*it) + "(" + std::to_string(it->line) + ")\n";
    }
    AppendLog("Error while closing after the end of the run", body);
    throw RunEnd{exit_code_};
  }
  if (handler_ == nullptr) Unrecoverable(fatal::kNoHandler, "No ERRORBLOCK() for error");
  // nesting_ counts the handler calls still running. With eight of them active, a ninth launch is
  // refused.
  if (nesting_ >= 8)
    Unrecoverable(fatal::kHandlerNesting, "Too many recursive error handler calls");
  NestingGuard guard(nesting_);
  // Counted before the call, so the handler sees 1 on the first launch of a record. Raise builds a
  // new record each time, so its count starts over.
  if (error.can_retry) ++error.tries;
  // The answer goes back unchecked; Launch does the checking for the callers that only know retry
  // and default.
  return handler_->Handle(*this, error);
}

std::string ErrorSystem::QuitReport(const ErrorRecord& error) const {
  std::string report = "\r\n" + ERRORMESSAGE(error);
  std::string os = OsText(error);
  if (!os.empty()) report += " " + os;
  const auto& frames = stack_.frames();
  // The stack keeps the innermost routine last, so it is walked backwards to name that one first.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    report += "\r\nCalled from " + FrameName(*it) + "(" + std::to_string(it->line) + ")  ";
  }
  return report;
}

std::string ErrorSystem::CancelReport() const {
  std::string report = "\r\nCancelled at: ";
  const auto& frames = stack_.frames();
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    report += FrameName(*it) + " (" + std::to_string(it->line) + ")";
    if (!it->module.empty()) {
      report += " in ";
      report += it->module;
    }
    report += "\r\n";
  }
  return report;
}

void ErrorSystem::Cancel() {
  err_.Write(CancelReport());
  throw RunEnd{exit_code_};
}

namespace {

// "Called from NAME(LINE) in MODULE", one line each, innermost first.
std::string CallLines(const std::vector<Frame>& frames) {
  std::string calls;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    calls += "Called from " + FrameName(*it) + "(" + std::to_string(it->line) + ")";
    if (!it->module.empty()) {
      calls += " in ";
      calls += it->module;
    }
    calls += "\n";
  }
  return calls;
}

}  // namespace

void ErrorSystem::Unrecoverable(int number, std::string_view text) {
  ReportUnrecoverable(number, text, CallLines(stack_.frames()));
}

// The call lines come in as text because MemoryExhausted may pass lines noted earlier instead of
// those of the current stack.
void ErrorSystem::ReportUnrecoverable(int number, std::string_view text, std::string calls) {
  std::string head = "Unrecoverable error " + std::to_string(number) + ": " + std::string(text);
  err_.Write("\r\n" + head + "\r\n" + calls);

  // The log is written only when it can be opened; the report above is written anyway.
  AppendLog("Application Internal Error", head + "\n" + calls);
  throw FatalEnd{number};
}

void ErrorSystem::NoteMemoryFailure() noexcept {
  // Formatted into a fixed buffer: nothing may be allocated here. Lines that do not fit
  // whole are left out.
  std::size_t size = 0;
  // Copies a part at `at` and moves it on, or changes nothing when the part does not fit.
  auto put = [&](std::string_view part, std::size_t& at) {
    if (at + part.size() > sizeof memory_calls_) return false;
    std::memcpy(memory_calls_ + at, part.data(), part.size());
    at += part.size();
    return true;
  };
  const auto& frames = stack_.frames();
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    // Room for any 32-bit line number: the longest, -2147483648, takes 11 characters.
    char number[16];
    auto [end, ec] = std::to_chars(number, number + sizeof number, it->line);
    // The line is built from a trial position, and `size` follows only when all of it fits. A line
    // cut short lies beyond `size` and is never read.
    std::size_t at = size;
    bool fits = put("Called from ", at) && (!it->block || put("(b)", at)) && put(it->name, at) &&
                put("(", at) && ec == std::errc{} &&
                put(std::string_view(number, static_cast<std::size_t>(end - number)), at) &&
                put(")", at) && (it->module.empty() || (put(" in ", at) && put(it->module, at))) &&
                put("\n", at);
    // Stops at the first line that does not fit, so the innermost routines are kept and the outer
    // ones dropped.
    if (!fits) break;
    size = at;
  }
  memory_calls_size_ = size;
  // Set even when no line was stored, so MemoryExhausted then reports the noted, empty list and
  // not the stack of a later moment.
  memory_noted_ = true;
}

void ErrorSystem::MemoryExhausted() {
  try {
    std::string calls = memory_noted_ ? std::string(memory_calls_, memory_calls_size_)
                                      : CallLines(stack_.frames());
    // The FatalEnd thrown in here passes the handler below, which catches only std::bad_alloc. The
    // throw at the end is reached only when the report ran out of memory.
    ReportUnrecoverable(fatal::kMemoryExhausted, kMemoryExhaustedText, std::move(calls));
  } catch (const std::bad_alloc&) {
    // Not even the report could be built: the fixed text alone, without the log.
    try {
      err_.Write(kMemoryExhaustedReport);
    } catch (...) {
    }
  }
  throw FatalEnd{fatal::kMemoryExhausted};
}

namespace {

// Kept outside any object because a new-handler takes no arguments.
ErrorSystem* g_watched = nullptr;
char* g_reserve = nullptr;
constexpr std::size_t kReserveBytes = 256 * 1024;

// The reserve is freed first, so that memory is there for the report. The handler must then throw:
// on a return, operator new would try the failed allocation again and could use up the freed
// reserve.
void OnAllocationFailure() {
  delete[] g_reserve;
  // Makes a second failure's delete[] do nothing and tells the next MemoryWatch to allocate a new
  // reserve.
  g_reserve = nullptr;
  if (g_watched != nullptr) g_watched->NoteMemoryFailure();
  throw std::bad_alloc();
}

}  // namespace

MemoryWatch::MemoryWatch(ErrorSystem& errors) : previous_errors_(g_watched) {
  // Allocated before anything is switched over: if this throws, the watched system and the
  // new-handler are still the previous ones.
  if (g_reserve == nullptr) g_reserve = new char[kReserveBytes];
  g_watched = &errors;
  previous_ = std::set_new_handler(&OnAllocationFailure);
}

// The reserve stays for the next run of the process (tests run many).
MemoryWatch::~MemoryWatch() {
  // Each watch puts back what it found, so nested watches have to end in the reverse order of
  // their start.
  std::set_new_handler(previous_);
  g_watched = previous_errors_;
}

// Failures in here are dropped and not raised, since the callers are already ending the run and
// throw right after.
void ErrorSystem::AppendLog(std::string_view what, std::string_view body) {
  auto log = fs_.Open(kLogName, OpenMode::kAppendOrCreate);
  if (!log.ok()) return;
  LocalTime t = clock_.Now();
  char stamp[64];
  // Zero-padded to fixed widths, as in "2024.03.05 09:07:02".
  std::snprintf(stamp, sizeof stamp, "%04d.%02d.%02d %02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  std::string text = std::string(what) + " - " + program_path_ + "\n";
  text += "Terminated at: " + std::string(stamp) + "\n";
  text += body;
  text += std::string(72, '-') + "\n";
  // The size serves twice: as the offset that appends the entry, and as the sign, when 0, that the
  // log held nothing before. If it cannot be read, nothing is written or removed.
  auto size = log.value->Size();
  bool written = false;
  if (size.ok()) {
    auto put = log.value->WriteAt(size.value, text.data(), text.size());
    // A short write counts as a failure too.
    written = put.ok() && put.value == text.size();
  }
  // Closed before the possible removal, and a failed close counts like a failed write.
  const bool closed = log.value->Close().ok();
  // A log that this entry would have started but could not be written (a full disk) is
  // not left behind empty.
  if ((!written || !closed) && size.ok() && size.value == 0) fs_.Remove(kLogName);
}

}  // namespace korvane
