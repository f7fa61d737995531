// What every phase of a run works with: the services of the run and the program line
// that is running, as the reports name it ("KORVANE" with its line).
#pragma once

#include <string_view>
#include <vector>

#include "console/core/context.h"

namespace korvane {
namespace console {
class Console;
}
namespace table {
class TableStore;
}
namespace textio {
class ByteFiles;
class ReportChannel;
}  // namespace textio

inline constexpr std::string_view kProcName = "KORVANE";
inline constexpr std::string_view kModuleName = "korvane";

struct Program {
  Context& ctx;
  table::TableStore& db;
  textio::ByteFiles& files;
  textio::ReportChannel& report;
  console::Console& con;

  /// Marks the program line that is running.
  void Line(int n) { ctx.errors.stack().SetLine(n); }
};

/// A block written in the program's procedure, running inside an operation: shown as
/// "(b)KORVANE" with its line while it runs.
class Block {
 public:
  Block(Program& p, int line) : guard_(p.ctx.errors.stack(), kProcName, line, kModuleName, true) {}

 private:
  ScopedRoutine guard_;
};

/// Field positions of the tables a phase keeps open, looked up at first use (so that a
/// missing field is reported where the program first reads it) and then reused. Keyed by
/// work area and the name literal; valid while those areas hold the same tables.
class FieldCache {
 public:
  int Pos(table::TableStore& db, int area, std::string_view name);
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    int area;
    const char* name;
    int pos;
  };
  std::vector<Entry> entries_;
};

/// Clearing the run state: every table closed, the report channel off and its file
/// closed.
void ClearRunState(Program& p);

}  // namespace korvane
