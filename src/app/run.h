// One whole run of the program over given platform services: the terminal, the error
// stream, the file system and the clock. main uses the real ones; tests use memory ones.
#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/errors.h"
#include "core/file_system.h"

namespace korvane {
namespace console {
class Terminal;
}

namespace app {

struct RunResult {
  int exit_code = 0;
  bool fatal = false;  ///< ended by an unrecoverable error (tables were not closed)
};

/// What a run started in a folder that another run holds writes to the error stream.
inline constexpr std::string_view kFolderHeldMessage =
    "\r\nAnother run of korvane is working in this folder. Start again when it has "
    "ended.\r\n";

/// Runs KORVANE from the introductory screen to the end, closing tables and the report
/// file on every end but an unrecoverable error. Never throws RunEnd or FatalEnd. The
/// folder is held for the whole run; when another run holds it, the run writes
/// kFolderHeldMessage and ends with exit code 1 at once.
RunResult Run(FileSystem& fs, Clock& clock, console::Terminal& terminal, ErrorStream& err,
              std::string program_path);

}  // namespace app
}  // namespace korvane
