// What every phase of a run works with: the services of the run and the program line
// that is running, as the reports name it ("KORVANE" with its line).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/context.h"
#include "value/value.h"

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
/// work area and field name (its text); valid while those areas hold the same tables.
class FieldCache {
 public:
  int Pos(table::TableStore& db, int area, std::string_view name);
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    int area;
    std::string name;
    int pos;
  };
  std::vector<Entry> entries_;
};

/// An index key block that reads one field of the indexed table. The table keeps its key
/// block after the phase has ended (the index is brought up to date when the table is
/// closed, perhaps only at the end of the run), so the block owns all it uses: the store
/// and the field's name, its position looked up at first use.
std::function<Value()> FieldKey(table::TableStore& db, std::string_view name);

/// Clearing the run state: every table closed, the report channel off and its file
/// closed.
void ClearRunState(Program& p);

}  // namespace korvane
