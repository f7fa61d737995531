// Every table of a run is defined the same way: rows of the structure table temp.dbf,
// one per field, and the table created from them.
#include "procedure/procedure.h"

#include "console/console.h"
#include "table/table_store.h"

namespace korvane::procedure {

int FieldCache::Pos(table::TableStore& db, int area, std::string_view name) {
  for (const Entry& e : entries_) {
    if (e.area == area && e.name == name) return e.pos;
  }
  const int pos = db.Field(name);
  entries_.push_back({area, std::string(name), pos});
  return pos;
}

std::function<Value()> FieldKey(table::TableStore& db, std::string_view name) {
  return [store = &db, name = std::string(name), pos = -1]() mutable {
    if (pos < 0) pos = store->Field(name);
    return store->Get(pos);
  };
}

void ClearRunState(Program& p) {
  p.db.DBCLOSEALL();
  p.con.SET(setting::kReport, Value::Text("off"));
  p.con.SET(setting::kReportFile, Value::Text(""));
}

void DefineTable(Program& p, int area, std::string_view name, const std::vector<FieldRow>& rows,
                 bool first, int line) {
  table::TableStore& db = p.db;
  p.Line(line);
  db.DBSELECTAREA(area);
  if (first) {
    p.Line(line + 1);
    db.DBCREATE_STRUCT("temp");
  } else {
    p.Line(line + 1);
    db.DBUSEAREA("temp");
    p.Line(line + 2);
    db.DBEVAL([&] {
      Block b(p, line + 2);
      db.DBDELETE();
    });
    p.Line(line + 3);
    db.DBPACK();
  }
  for (const FieldRow& row : rows) {
    p.Line(line + 4);
    db.DBAPPEND();
    db.Put("FIELD_NAME", Value::Text(row.name));
    db.Put("FIELD_TYPE", Value::Text(row.type));
    if (row.len) db.Put("FIELD_LEN", *row.len);
    if (row.dec) db.Put("FIELD_DEC", *row.dec);
  }
  p.Line(line + 5);
  db.DBCREATE_FROM(name, "temp");
}

}  // namespace korvane::procedure
