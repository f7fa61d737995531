// Entry point: sets up the terminal, the error system and the services of a run, runs
// the program's procedure, and closes tables and files on every way out.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/korvane.h"
#include "console/console.h"
#include "console/terminal.h"
#include "table/table_store.h"
#include "textio/textio.h"

namespace {

using namespace korvane;

// The standard error stream. The screen is brought up to date before a report is written,
// so that a report on the same terminal shows below what the program left there.
class StandardError final : public ErrorStream {
 public:
  void Write(std::string_view bytes) override {
    if (console != nullptr) console->FlushForErrorStream();
    while (!bytes.empty()) {
      ssize_t put = ::write(STDERR_FILENO, bytes.data(), bytes.size());
      if (put <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }
  console::Console* console = nullptr;
};

}  // namespace

int main(int /*argc*/, char** argv) {
  PosixFileSystem fs;
  PosixClock clock;
  StandardError err;
  ErrorSystem errors(err, fs, clock, argv[0] != nullptr ? argv[0] : "korvane");
  Settings settings;
  Context ctx{fs, clock, errors, settings};

  console::OpenedTerminal opened = console::OpenTerminal();
  if (!opened.terminal) {
    try {
      errors.Unrecoverable(10001, opened.error);
    } catch (const FatalEnd&) {
    }
    return 1;
  }
  console::TerminalGuard guard(*opened.terminal);

  int exit_code = 0;
  try {
    console::Console con(ctx, *opened.terminal);
    err.console = &con;
    console::DefaultHandler handler(con);
    errors.SetHandler(&handler);

    table::TableStore db(ctx);
    textio::ReportChannel report(ctx);
    textio::ByteFiles files(ctx);
    con.SetReportTap([&](std::string_view bytes) { report.Write(bytes); });
    con.SetReportFileHook(
        [&](std::string_view name, bool additive) { return report.SetFile(name, additive); });

    Program program{ctx, db, files, report, con};
    try {
      exit_code = app::KORVANE(program);
    } catch (const RunEnd& end) {
      exit_code = end.exit_code;
    }
    // Every end closes the tables and the report file; a failure while closing is
    // reported like any other.
    try {
      db.DBCLOSEALL();
      report.SetFile("");
    } catch (const RunEnd& end) {
      exit_code = end.exit_code;
    }
    err.console = nullptr;
  } catch (const FatalEnd&) {
    // Unrecoverable: reported already; nothing more is closed.
    opened.terminal->Restore();
    std::_Exit(1);
  }
  return exit_code;
}
