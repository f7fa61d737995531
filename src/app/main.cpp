// Entry point: the real terminal, file system and clock, and one run of the program.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/options.h"
#include "app/run.h"
#include "console/terminal.h"

namespace {

using namespace korvane;

class StandardError final : public ErrorStream {
 public:
  bool ShowsOnTerminal() const override { return on_terminal_; }
  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t put = ::write(STDERR_FILENO, bytes.data(), bytes.size());
      if (put <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }

 private:
  bool on_terminal_ = isatty(STDERR_FILENO) == 1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    if (std::optional<std::string> text = app::OptionText(argv[1])) {
      std::fputs(text->c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  // A write past the file-size limit (ulimit -f) fails with EFBIG and is reported as a
  // write error with the file's name, like a full disk, instead of the signal ending the
  // process silently with a cut file.
  std::signal(SIGXFSZ, SIG_IGN);
  PosixFileSystem fs;
  PosixClock clock;
  StandardError err;
  std::string path = argv[0] != nullptr ? argv[0] : "korvane";

  console::OpenedTerminal opened = console::OpenTerminal();
  if (!opened.terminal) {
    ErrorSystem errors(err, fs, clock, path);
    try {
      errors.Unrecoverable(10001, opened.error);
    } catch (const FatalEnd&) {
    }
    return 1;
  }
  console::TerminalGuard guard(*opened.terminal);
  app::RunResult result = app::Run(fs, clock, *opened.terminal, err, path);
  if (result.fatal) {
    // An unrecoverable error ends the process at once: the terminal is put back, nothing
    // else is closed.
    opened.terminal->Restore();
    std::_Exit(1);
  }
  return result.exit_code;
}
