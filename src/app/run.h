// One whole run of the program over given platform services: the terminal, the error
// stream, the file system and the clock. main uses the real ones; tests use memory ones.
#pragma once

#include <string>

#include "console/core/clock.h"
#include "console/core/errors.h"
#include "console/core/file_system.h"

namespace korvane {
namespace console {
class Terminal;
}

namespace app {

struct RunResult {
  int exit_code = 0;
  bool fatal = false;  ///< ended by an unrecoverable error (tables were not closed)
};

/// Runs KORVANE from the introductory screen to the end, closing tables and the report
/// file on every end but an unrecoverable error. Never throws RunEnd or FatalEnd.
RunResult Run(FileSystem& fs, Clock& clock, console::Terminal& terminal, ErrorStream& err,
              std::string program_path);

}  // namespace app
}  // namespace korvane
