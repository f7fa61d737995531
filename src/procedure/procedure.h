// The toolkit every phase of a run is written with: the services of the run and the
// program line that is running (as the reports name it, "KORVANE" with its line), blocks
// that run inside an operation, field positions looked up once, table definitions through
// the structure table, and clearing the run state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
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

namespace procedure {

/// The settings the phases change, by their numbers.
namespace setting {
inline constexpr int kUniqueKeys = 10;
inline constexpr int kDeletedFilter = 11;
inline constexpr int kConsole = 17;
inline constexpr int kReport = 18;
inline constexpr int kReportFile = 19;
}  // namespace setting

/// The work areas, named by the tables the phases keep in them.
namespace area {
// Record import: the four output tables and the work table of the lines.
inline constexpr int kTi = 1;
inline constexpr int kMh = 2;
inline constexpr int kQualif = 3;
inline constexpr int kAu = 4;
inline constexpr int kData = 5;
// The affiliation of each author, written while the reader runs.
inline constexpr int kAd = 6;
// Vocabulary and matrix.
inline constexpr int kWords = 1;
inline constexpr int kHeadings = 2;  // mh, then its copy mh2
inline constexpr int kMatrix = 3;
// Overlay: the copy of the base map, the headings, the base map itself (letter E).
inline constexpr int kMapCopy = 1;
inline constexpr int kBaseMap = 5;
}  // namespace area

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
  /// The program line that is running.
  int CurrentLine() const {
    const auto& frames = ctx.errors.stack().frames();
    return frames.empty() ? 0 : frames.back().line;
  }
};

/// A statement of another program line run in the middle of a step (an import pulled
/// along by a pass): marks `line` while it lives, then the line that was running.
class LineAside {
 public:
  LineAside(Program& p, int line) : p_(p), saved_(p.CurrentLine()) { p.Line(line); }
  ~LineAside() { p_.Line(saved_); }
  LineAside(const LineAside&) = delete;
  LineAside& operator=(const LineAside&) = delete;

 private:
  Program& p_;
  int saved_;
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

/// One row of the structure table: name, type letter and, where given, width and
/// decimals (a row without them keeps the blank of a new record, which reads as 0).
struct FieldRow {
  std::string_view name;
  std::string_view type;
  std::optional<Value> len;
  std::optional<Value> dec;
};

/// Defines table `name` in work area `area` from `rows` through the structure table
/// `temp` (created anew when `first`), leaving it open and empty there. `line` is the
/// program line of the definition.
void DefineTable(Program& p, int area, std::string_view name, const std::vector<FieldRow>& rows,
                 bool first, int line);

/// Clearing the run state: every table closed, the report channel off and its file
/// closed.
void ClearRunState(Program& p);

}  // namespace procedure
}  // namespace korvane
