// The services of one run over a memory disk and a memory terminal, for tests that run
// one phase of the program on small inputs and read back the tables it wrote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "procedure/procedure.h"
#include "procedure/services.h"
#include "table/table_store.h"
#include "textio/textio.h"
#include "value/text.h"

namespace korvane::test {

struct NullStream final : ErrorStream {
  void Write(std::string_view) override {}
};

struct ProgramFixture {
  MemoryFileSystem disk;
  FixedClock clock{{2026, 1, 2, 3, 4, 5}};
  NullStream err;
  ErrorSystem errors{err, disk, clock};
  Settings settings;
  Context ctx{disk, clock, errors, settings};
  console::MemoryTerminal term{25, 80, true};
  procedure::RunServices services{ctx, term};
  console::Console& con = services.con;
  table::TableStore& db = services.db;
  textio::ReportChannel& report = services.report;
  textio::ByteFiles& files = services.files;
  procedure::Program& program = services.program;
  ScopedRoutine proc{errors.stack(), procedure::kProcName, 0, procedure::kModuleName};

  ProgramFixture() = default;
  ProgramFixture(const ProgramFixture&) = delete;
  ProgramFixture& operator=(const ProgramFixture&) = delete;

  /// Lines joined with CR LF, each ended by one.
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
  }

  /// The listed fields of every record of table `name`, in record order, without
  /// trailing blanks. Closes every table first.
  std::vector<std::vector<std::string>> Rows(std::string_view name,
                                             const std::vector<std::string>& fields) {
    db.DBCLOSEALL();
    db.DBSELECTAREA(1);
    db.DBUSEAREA(name);
    std::vector<std::vector<std::string>> rows;
    while (!db.Eof()) {
      std::vector<std::string> row;
      for (const std::string& field : fields) {
        const Value v = db.Get(field);
        row.emplace_back(v.IsText() ? std::string(TRIM(v.text())) : "?");
      }
      rows.push_back(std::move(row));
      db.DBSKIP(1);
    }
    db.DBCLOSEALL();
    return rows;
  }
};

using Rows = std::vector<std::vector<std::string>>;

}  // namespace korvane::test
