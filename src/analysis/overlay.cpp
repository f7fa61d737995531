// The overlay on the base map: heading counts added to a copy of korvane.dbf
// (pubmed2.dbf), a size for every map point, and the map files vos.txt (VOSviewer) and
// pajek.vec (Pajek).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/analysis.h"
#include "console/console.h"
#include "table/table_store.h"
#include "textio/textio.h"
#include "value/number.h"
#include "value/text.h"

namespace korvane::analysis {

using procedure::Block;
using procedure::FieldCache;
using procedure::FieldKey;
using procedure::Program;

namespace {

// The base map's clusters that the map files name with their label, and the cluster
// number they get there; every other value, a fraction such as 4.5 included, becomes 1000.
int OutputCluster(double cluster) {
  if (cluster == 3 || cluster == 13) return 1;
  if (cluster == 4 || cluster == 14) return 2;
  if (cluster == 5 || cluster == 15) return 3;
  return 1000;
}

// TRIM(field) == text, without scanning the blanks of every field it is tried on.
bool TrimmedEquals(std::string_view field, std::string_view text) {
  if (field.size() < text.size()) return false;
  if (!text.empty() && field[0] != text[0]) return false;  // the usual answer, cheaply
  if (field.compare(0, text.size(), text) != 0) return false;
  return field.find_first_not_of(' ', text.size()) == std::string_view::npos;
}

}  // namespace

void BuildOverlay(Program& p) {
  table::TableStore& db = p.db;
  console::Console& con = p.con;
  ErrorSystem& errors = p.ctx.errors;
  FieldCache fields;
  auto pos = [&](const char* name) { return fields.Pos(db, db.current_area(), name); };
  auto text = [&](const char* name) { return db.Text(pos(name)); };
  auto get = [&](const char* name) { return db.Get(pos(name)); };
  const Value log2 = LOG(errors, Value::Integer(2));
  auto log2_of_count_plus_one = [&](const Value& count) {
    return Div(errors, LOG(errors, Add(errors, count, Value::Integer(1))), log2);
  };

  // Counting.
  p.Line(617);
  db.DBCLOSEALL();
  p.Line(619);
  db.DBSELECTAREA(5);
  p.Line(620);
  db.DBUSEAREA("korvane");
  p.Line(621);
  p.files.FERASE("pubmed2.dbf");
  p.Line(622);
  db.DBCOPY("pubmed2");
  p.Line(623);
  db.DBSELECTAREA(1);
  p.Line(624);
  db.DBUSEAREA("pubmed2");
  p.Line(625);
  db.DBCLEARRELATION();
  db.DBSETRELATION("e", [store = &db] { return Value::Integer(store->RECNO()); }, "recno()");
  p.Line(626);
  db.DBEVAL([&] {
    Block b(p, 626);
    db.Put(pos("number"), Value::Integer(0));
  });
  p.Line(627);
  db.DBCREATEINDEX("mesh", "mesh", FieldKey(db, "mesh"));

  p.Line(629);
  db.DBSELECTAREA(2);
  p.Line(630);
  db.DBUSEAREA("mh2");
  p.Line(631);
  db.DBCREATEINDEX("mh", "mh", FieldKey(db, "mh"));
  p.Line(632);
  db.DBGOTOP();
  std::unordered_map<std::string, std::vector<std::int64_t>> by_category;
  bool categories_listed = false;
  p.Line(633);
  while (!db.Eof()) {
    p.Line(634);
    const std::string vmh(TRIM(text("mh")));
    std::int64_t n = 0;
    p.Line(636);
    while (!db.Eof() && TrimmedEquals(text("mh"), vmh)) {
      ++n;
      db.DBSKIP(1);
    }
    const Value count = Value::Integer(n);
    p.Line(641);
    db.DBSELECTAREA(1);
    p.Line(642);
    db.DBSEEK(Value::Text(vmh));
    p.Line(643);
    if (db.Found() && TrimmedEquals(text("mesh"), vmh)) {
      p.Line(644);
      db.Put(pos("number"), Add(errors, get("number"), count));
      p.Line(645);
      const std::int64_t level = get("level").AsDouble() == 1 ? 1 : 0;
      std::string vcat(SUBSTR(text("category"), 1, level == 1 ? 3 : 7));
      // Every record whose category without trailing blanks is exactly vcat gains the
      // count, in index order. The records of each category are listed by one pass over
      // area 1 in its order, made the first time a category is searched: the categories
      // of pubmed2 do not change while it is counted. A prefix that ends in a blank (a
      // category shorter than the prefix length) names no category.
      p.Line(650);
      if (!categories_listed) {
        categories_listed = true;
        db.DBEVAL([&] {
          Block b(p, 650);
          by_category[std::string(TRIM(text("category")))].push_back(db.RECNO());
        });
      }
      const auto members = by_category.find(vcat);
      if (members != by_category.end()) {
        for (const std::int64_t record : members->second) {
          p.Line(651);
          db.DBGOTO(record);
          p.Line(652);
          db.Put(pos("number"), Add(errors, get("number"), count));
        }
      }
      p.Line(653);
      db.DBGOTO(0);  // the search ends past the last record, as a locate does
    }
    p.Line(656);
    db.DBSELECTAREA(2);
  }

  // Weights.
  p.Line(660);
  con.SET(11, Value::Text("on"));
  p.Line(661);
  db.DBSELECTAREA(1);
  p.Line(662);
  con.SET(10, Value::Text("on"));
  p.Line(663);
  db.DBCREATEINDEX("id", "id", FieldKey(db, "id"));
  p.Line(664);
  db.DBGOTOP();
  std::int64_t vreccount = 0;
  p.Line(665);
  db.DBEVAL([&] { ++vreccount; });
  p.Line(667);
  db.DBGOTOP();
  p.Line(668);
  db.DBEVAL([&] {
    Block b(p, 668);
    if (get("number").AsDouble() > 0) {
      db.Put(pos("weight"), log2_of_count_plus_one(get("number")));
    } else {
      db.Put(pos("weight"), Value::Real(0.05, 10, 2));
      db.Put(pos("label"), Value::Text(" "));
    }
  });

  // VOSviewer file.
  p.Line(680);
  db.DBGOTOP();
  p.Line(681);
  con.SET(19, Value::Text("temp.txt"), Value::Logical(false));
  p.Line(682);
  con.SET(18, Value::Text("on"));
  p.Line(683);
  con.QOUT("id,label,description,x,y,normalized weight,cluster");
  p.Line(684);
  while (!db.Eof()) {
    p.Line(685);
    const int out_cluster = OutputCluster(get("cluster").AsDouble());
    std::string row = NumStr(get("id")) + ",\"" + std::string(TRIM(text("label"))) + "\",\"" +
                      std::string(TRIM(text("category")));
    if (out_cluster != 1000) {
      Value base_label = db.GetAliased("E", "LABEL");
      row += "; " + std::string(TRIM(base_label.text()));
    }
    row += "\"," + NumStr(get("x")) + "," + NumStr(get("y")) + "," + NumStr(get("weight")) + "," +
           NumStr(Value::Integer(out_cluster));
    con.QOUT(row);
    p.Line(696);
    db.DBSKIP(1);
  }
  p.Line(698);
  con.SET(19, Value::Text(""));
  p.Line(699);
  con.SET(18, Value::Text("off"));
  p.Line(700);
  Finish(p, "temp.txt", "vos.txt", 10, "");

  // Pajek file.
  p.Line(703);
  db.DBGOTOP();
  p.Line(704);
  p.files.FERASE("temp.txt");
  p.Line(705);
  con.SET(19, Value::Text("temp.txt"), Value::Logical(false));
  p.Line(706);
  con.SET(18, Value::Text("on"));
  p.Line(707);
  con.QOUT("*Vertices  " + NumStr(Value::Integer(vreccount)));
  p.Line(708);
  while (!db.Eof()) {
    p.Line(709);
    const Value number = get("number");
    const Value vnumber =
        number.AsDouble() == 0 ? Value::Real(0.4, 10, 1) : log2_of_count_plus_one(number);
    p.Line(711);
    con.QOUT(NumStr(vnumber));
    p.Line(712);
    db.DBSKIP(1);
  }
  p.Line(714);
  con.SET(18, Value::Text("off"));
  p.Line(715);
  con.SET(19, Value::Text(""));
  p.Line(716);
  p.files.FERASE("pajek.vec");
  p.Line(717);
  Finish(p, "temp.txt", "pajek.vec", 10, "");
}

}  // namespace korvane::analysis
