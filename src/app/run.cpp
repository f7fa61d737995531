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

// The program's procedure from the introductory screen to its end. Quit or cancel ends
// it with the exit code they give; running out of memory is an unrecoverable error,
// reported while the screen is still there.
void RunProcedure(procedure::Program& program, ErrorSystem& errors, RunResult& result) {
  try {
    result.exit_code = KORVANE(program);
  } catch (const std::bad_alloc&) {
    errors.MemoryExhausted();
  } catch (const RunEnd& end) {
    // The user has had the one report of this end; what fails while the files are
    // closed goes to the log file only.
    result.exit_code = end.exit_code;
    errors.EndRun();
  }
}

// One step of closing the run: a failure there ends the run like any other.
template <typename Step>
void CloseStep(ErrorSystem& errors, RunResult& result, Step step) {
  try {
    step();
  } catch (const RunEnd& end) {
    result.exit_code = end.exit_code;
  } catch (const std::bad_alloc&) {
    errors.MemoryExhausted();
  }
}

// Every end closes the tables and the report file. After a normal end a failure while
// closing is reported like any other. A closing that stops on a failure leaves the other
// tables to the store's quiet close, which still writes them; the report file gets what
// was gathered for it.
void CloseTheRun(procedure::RunServices& services, ErrorSystem& errors, RunResult& result) {
  CloseStep(errors, result, [&] { services.db.DBCLOSEALL(); });
  CloseStep(errors, result, [&] { services.report.SetFile(""); });
}

// An unrecoverable end: reported already (or now, for memory exhausted before the
// program's first statement or while the screen was closed); nothing more is closed.
RunResult FatalResult(ScreenFirst& screen_first, ErrorSystem* report_memory_to) {
  screen_first.console = nullptr;
  if (report_memory_to != nullptr) {
    try {
      report_memory_to->MemoryExhausted();
    } catch (const FatalEnd&) {
    }
  }
  return RunResult{1, true};
}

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
    screen_first.console = &services.con;
    errors.SetHandler(&services.handler);
    RunProcedure(services.program, errors, result);
    CloseTheRun(services, errors, result);
    // A failure the run went on past (Default) left an output missing or short.
    if (services.handler.failure_passed() && result.exit_code == 0) result.exit_code = 1;
    // What the quiet close below may still report goes after the screen's last lines.
    services.con.Flush();
    screen_first.console = nullptr;
  } catch (const FatalEnd&) {
    return FatalResult(screen_first, nullptr);
  } catch (const std::bad_alloc&) {
    return FatalResult(screen_first, &errors);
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
