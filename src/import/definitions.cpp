// The output tables of a run, defined through the structure table.
#include "import/import.h"

#include "table/table_store.h"

namespace korvane::import {

using procedure::DefineTable;
using procedure::FieldRow;
using procedure::Program;
namespace area = procedure::area;

void DefineOutputTables(Program& p) {
  auto c = [](std::string_view name, int width) {
    return FieldRow{name, "c", Value::Integer(width), std::nullopt};
  };
  DefineTable(p, area::kTi, "ti",
              {c("nr", 8), c("pmid", 10), c("dp", 20), c("ti", 254),
               FieldRow{"abs", "m", std::nullopt, std::nullopt}, c("ad", 254), c("ta", 80),
               c("jt", 160), c("so", 160), c("cr", 190),
               FieldRow{"tc", "n", Value::Integer(6), std::nullopt}},
              true, 50);
  DefineTable(p, area::kMh, "mh", {c("nr", 8), c("mh", 80), c("mhnr", 4)}, false, 60);
  DefineTable(p, area::kQualif, "qualif", {c("nr", 8), c("qualif", 80), c("mhnr", 4)}, false, 70);
  DefineTable(p, area::kAu, "au", {c("nr", 8), c("au", 80), c("aunr", 4)}, false, 80);
  DefineAddressTable(p);
}

void DefineAddressTable(Program& p) {
  // Made directly, not through the structure table, which keeps the rows of the
  // definitions above.
  auto c = [](std::string_view name, int width) {
    return table::StructureRow{Value::Text(name), Value::Text("C"), Value::Integer(width),
                               Value::Integer(0)};
  };
  const int current = p.db.current_area();
  p.db.DBSELECTAREA(area::kAd);
  p.db.DBCREATE("ad", {c("nr", 8), c("aunr", 4), c("ad", 254)}, false);
  p.db.DBSELECTAREA(current);
}

void OpenAddressTable(Program& p) {
  const int current = p.db.current_area();
  p.db.DBSELECTAREA(area::kAd);
  if (p.ctx.fs.Exists("ad.dbf")) p.db.DBUSEAREA("ad");
  p.db.DBSELECTAREA(current);
}

}  // namespace korvane::import
