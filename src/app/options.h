// The two options of the command line, --help and --version. The run itself takes no
// arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::app {

/// The text that `korvane <option>` prints before it ends with exit code 0; nothing for
/// any other argument.
std::optional<std::string> OptionText(std::string_view option);

/// What a command line asks for: a run (no argument), or an end before anything is
/// touched, with a text for standard output (--help, --version: exit code 0) or for
/// standard error (any other argument: the usage, exit code 2).
struct CommandLine {
  bool run = true;
  std::string out;
  std::string err;
  int exit_code = 0;
};
CommandLine ReadCommandLine(int argc, const char* const* argv);

}  // namespace korvane::app
