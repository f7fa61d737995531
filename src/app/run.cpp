// One whole run: the services of a run wired together around the program's procedure.
#include "app/run.h"

#include <new>

#include "app/korvane.h"
#include "procedure/services.h"

namespace korvane::app {
namespace {

// Reports for the error stream go out once the screen is up to date, so that they show
// below what the program left there and never inside an alert box.
class ScreenFirst final : public ErrorStream {
 public:
  explicit ScreenFirst(ErrorStream& out) : out_(out) {}
  bool ShowsOnTerminal() const override { return out_.ShowsOnTerminal(); }
  void Write(std::string_view bytes) override {
    if (console != nullptr) console->FlushForErrorStream();
    out_.Write(bytes);
    if (console != nullptr && out_.ShowsOnTerminal()) console->ErrorStreamWritten(bytes);
  }
  console::Console* console = nullptr;

 private:
  ErrorStream& out_;
};

}  // namespace

RunResult Run(FileSystem& fs, Clock& clock, console::Terminal& terminal, ErrorStream& err,
              std::string program_path) {
  // A run holds its folder from before its first file to its end, so that a second run
  // started there cannot re-create the tables this one is writing. The second one ends
  // at once, before it touches a file or the screen.
  if (!fs.HoldFolder().ok()) {
    err.Write(kFolderHeldMessage);
    return RunResult{1, false};
  }
  struct FolderHold {
    FileSystem& fs;
    ~FolderHold() { fs.ReleaseFolder(); }
  } hold{fs};

  ScreenFirst screen_first(err);
  ErrorSystem errors(screen_first, fs, clock, std::move(program_path));
  Settings settings;
  Context ctx{fs, clock, errors, settings};
  MemoryWatch memory_watch(errors);
  RunResult result;
  try {
    procedure::RunServices services(ctx, terminal);
    console::Console& con = services.con;
    screen_first.console = &con;
    errors.SetHandler(&services.handler);
    table::TableStore& db = services.db;
    textio::ReportChannel& report = services.report;
    procedure::Program& program = services.program;

    try {
      result.exit_code = KORVANE(program);
    } catch (const std::bad_alloc&) {
      // Out of memory: an unrecoverable error, reported while the screen is still there.
      errors.MemoryExhausted();
    } catch (const RunEnd& end) {
      // Quit or cancel: the user has had the one report of this end; what fails while
      // the files are closed below goes to the log file only.
      result.exit_code = end.exit_code;
      errors.EndRun();
    }
    // Every end closes the tables and the report file. After a normal end a failure
    // while closing is reported like any other. A closing that stops on a failure
    // leaves the other tables to the store's quiet close, which still writes them.
    try {
      db.DBCLOSEALL();
    } catch (const RunEnd& end) {
      result.exit_code = end.exit_code;
    } catch (const std::bad_alloc&) {
      errors.MemoryExhausted();
    }
    // The report file gets what was gathered for it; a failure there ends the same way.
    try {
      report.SetFile("");
    } catch (const RunEnd& end) {
      result.exit_code = end.exit_code;
    } catch (const std::bad_alloc&) {
      errors.MemoryExhausted();
    }
    // A failure the run went on past (Default) left an output missing or short.
    if (services.handler.failure_passed() && result.exit_code == 0) result.exit_code = 1;
    // What the quiet close below may still report goes after the screen's last lines.
    con.Flush();
    screen_first.console = nullptr;
  } catch (const FatalEnd&) {
    // Unrecoverable: reported already; nothing more is closed.
    screen_first.console = nullptr;
    result.exit_code = 1;
    result.fatal = true;
    return result;
  } catch (const std::bad_alloc&) {
    // Out of memory before the program's first statement or while the screen was closed.
    screen_first.console = nullptr;
    try {
      errors.MemoryExhausted();
    } catch (const FatalEnd&) {
    }
    result.exit_code = 1;
    result.fatal = true;
    return result;
  }
  // The console has written its last lines. Batch output that could not be written
  // (and was not reported during the run) is reported now, after the files are closed:
  // the run's log is lost, so the run is no success.
  terminal.Flush();
  if (const std::string failure = terminal.TakeOutputFailure(); !failure.empty()) {
    err.Write(console::OutputFailureReport(failure));
    if (result.exit_code == 0) result.exit_code = 1;
  }
  return result;
}

}  // namespace korvane::app
