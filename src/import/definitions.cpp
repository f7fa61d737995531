// Every table of a run is defined the same way: rows of the structure table temp.dbf,
// one per field, and the table created from them.
#include "console/console.h"
#include "import/import.h"
#include "table/table_store.h"
#include "textio/textio.h"

namespace korvane {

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
  p.con.SET(18, Value::Text("off"));
  p.con.SET(19, Value::Text(""));
}

namespace import {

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

void DefineOutputTables(Program& p) {
  auto c = [](std::string_view name, int width) {
    return FieldRow{name, "c", Value::Integer(width), std::nullopt};
  };
  DefineTable(p, 1, "ti",
              {c("nr", 8), c("pmid", 10), c("dp", 20), c("ti", 254),
               FieldRow{"abs", "m", std::nullopt, std::nullopt}, c("ad", 254), c("ta", 80),
               c("jt", 160), c("so", 160), c("cr", 190),
               FieldRow{"tc", "n", Value::Integer(6), std::nullopt}},
              true, 50);
  DefineTable(p, 2, "mh", {c("nr", 8), c("mh", 80), c("mhnr", 4)}, false, 60);
  DefineTable(p, 3, "qualif", {c("nr", 8), c("qualif", 80), c("mhnr", 4)}, false, 70);
  DefineTable(p, 4, "au", {c("nr", 8), c("au", 80), c("aunr", 4)}, false, 80);
}

}  // namespace import
}  // namespace korvane
