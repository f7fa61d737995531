// Every table of a run is defined the same way: rows of the structure table temp.dbf,
// one per field, and the table created from them.
#include "procedure/procedure.h"

#include "console/console.h"
#include "table/table_store.h"
#include "value/utf8.h"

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

void RecordsRead::NoteText(std::string_view tag, std::string_view value, bool tag_cut,
                           bool value_cut) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (lines_noted++ == 0 && tag.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    tag.remove_prefix(kByteOrderMark.size());
  }
  const Utf8Scan a = ScanUtf8(tag, tag_cut);
  const Utf8Scan b = ScanUtf8(value, value_cut);
  if (a.non_ascii || b.non_ascii) ++lines_non_ascii;
  if (a.invalid || b.invalid) ++lines_not_utf8;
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
