// Entry point: the real terminal, file system and clock, and one run of the program.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "app/options.h"
#include "app/run.h"
#include "console/terminal.h"

namespace {

using namespace korvane;

#ifdef _WIN32
using NativeFileSystem = WindowsFileSystem;
using NativeClock = WindowsClock;

class StandardError final : public ErrorStream {
 public:
  bool ShowsOnTerminal() const override { return on_console_; }
  void Write(std::string_view bytes) override {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (on_console_) {
      // On the console a line feed alone starts its line at the left edge, as a terminal
      // does; redirected, the bytes go out as they are.
      std::string text;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) text += '\r';
        text += bytes[i];
      }
      Put(h, text);
    } else {
      Put(h, bytes);
    }
  }

 private:
  static void Put(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD put = 0;
      if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) || put == 0)
        return;
      bytes.remove_prefix(put);
    }
  }

  static bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    return GetConsoleMode(h, &mode) != 0;
  }

  bool on_console_ = IsConsole(GetStdHandle(STD_ERROR_HANDLE));
};
#else
using NativeFileSystem = PosixFileSystem;
using NativeClock = PosixClock;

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
#endif

}  // namespace

namespace {

int Main(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory ran out before the run or after it (the run itself reports its own). The
    // terminal guard has put the terminal back while this unwound.
    static constexpr char kText[] = "\r\nUnrecoverable error 9004: Memory exhausted\r\n";
#ifdef _WIN32
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, sizeof kText - 1, &put, nullptr);
#else
    [[maybe_unused]] ssize_t put = ::write(STDERR_FILENO, kText, sizeof kText - 1);
#endif
    std::_Exit(1);
  }
}

namespace {

int Main(int argc, char** argv) {
  const app::CommandLine line = app::ReadCommandLine(argc, argv);
  if (!line.run) {
    if (!line.err.empty()) {
      std::fputs(line.err.c_str(), stderr);
      return line.exit_code;
    }
    std::fputs(line.out.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
#ifndef _WIN32
  // A write past the file-size limit (ulimit -f) fails with EFBIG and is reported as a
  // write error with the file's name, like a full disk, instead of the signal ending the
  // process silently with a cut file.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  NativeFileSystem fs;
  NativeClock clock;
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

}  // namespace
