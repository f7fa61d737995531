// The overlay on the base map: heading counts added to a copy of korvane.dbf
// (pubmed2.dbf), a size for every map point, and the map files vos.txt (VOSviewer) and
// pajek.vec (Pajek).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/analysis.h"
#include "console/console.h"
#include "console/terminal.h"
#include "core/errors.h"
#include "core/retry.h"
#include "table/table_store.h"
#include "textio/textio.h"
#include "value/number.h"
#include "value/text.h"

namespace korvane::analysis {

using procedure::Block;
using procedure::FieldCache;
using procedure::FieldKey;
using procedure::Program;
namespace area = procedure::area;
namespace setting = procedure::setting;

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

// The phase's steps over the tables it keeps open. Field positions of the base map and
// its copy are looked up where each field is first used, so that a base map without one
// of them is reported at that step.
class Overlay {
 public:
  explicit Overlay(Program& p)
      : p_(p),
        db_(p.db),
        con_(p.con),
        errors_(p.ctx.errors),
        log2_(LOG(errors_, Value::Integer(2))) {}

  // Steps 1-3: the copy pubmed2 of the base map, related to the base map by record
  // number, its counts set to 0, in mesh order. False when there is no base map to copy:
  // in batch mode a missing korvane.dbf is one line on the error stream; interactively
  // its open error is shown, and Default goes on without the overlay.
  bool CopyBaseMap() {
    p_.Line(617);
    db_.DBCLOSEALL();
    p_.Line(619);
    db_.DBSELECTAREA(area::kBaseMap);
    if (con_.terminal().batch() && !p_.ctx.fs.Exists("korvane.dbf")) {
      errors_.err().Write(kNoBaseMapMessage);
      return false;
    }
    p_.Line(620);
    // The base map is only read (its copy takes the counts): a map the user may not
    // write, or one on a read-only share, serves as well.
    if (!OpenBaseMap()) return false;
    ReadMeshYear();
    p_.Line(621);
    p_.files.FERASE("pubmed2.dbf");
    p_.Line(622);
    db_.DBCOPY("pubmed2");
    p_.Line(623);
    db_.DBSELECTAREA(area::kMapCopy);
    p_.Line(624);
    db_.DBUSEAREA("pubmed2");
    p_.Line(625);
    db_.DBCLEARRELATION();
    db_.DBSETRELATION(
        "e", [store = &db_] { return Value::Integer(store->RECNO()); }, "recno()");
    p_.Line(626);
    db_.DBEVAL([&] {
      Block b(p_, 626);
      db_.Put(pos(number_), Value::Integer(0));
    });
    p_.Line(627);
    CheckKind(mesh_);
    db_.DBCREATEINDEX("mesh", "mesh", FieldKey(db_, "mesh"));
    return true;
  }

  int mesh_year() const { return mesh_year_; }

  // Steps 4-5: each heading of mh2 counted and its count added to its map entry and to
  // the entries of its category prefix.
  void CountHeadings() {
    p_.Line(629);
    db_.DBSELECTAREA(area::kHeadings);
    p_.Line(630);
    db_.DBUSEAREA("mh2");
    p_.Line(631);
    db_.DBCREATEINDEX("mh", "mh", FieldKey(db_, "mh"));
    p_.Line(632);
    db_.DBGOTOP();
    std::unordered_map<std::string, std::vector<std::int64_t>> by_category;
    bool categories_listed = false;
    // The heading of the current row is its key in the index: the walk reads the index
    // alone, not the rows, which lie in record order all over the table.
    const auto heading = [&] {
      const std::string_view key = db_.OrderKey();
      return key.empty() ? text(mh_) : key;
    };
    p_.Line(633);
    while (!db_.Eof()) {
      p_.Line(634);
      const std::string vmh(TRIM(heading()));
      std::int64_t n = 0;
      p_.Line(636);
      while (!db_.Eof() && TrimmedEquals(heading(), vmh)) {
        ++n;
        db_.DBSKIP(1);
      }
      const Value count = Value::Integer(n);
      p_.Line(641);
      db_.DBSELECTAREA(area::kMapCopy);
      p_.Line(642);
      db_.DBSEEK(Value::Text(vmh));
      p_.Line(643);
      if (db_.Found() && TrimmedEquals(text(mesh_), vmh)) {
        p_.Line(644);
        db_.Put(pos(number_), Add(errors_, get(number_), count));
        p_.Line(645);
        const std::int64_t level = get(level_).AsDouble() == 1 ? 1 : 0;
        std::string vcat(SUBSTR(text(category_), 1, level == 1 ? 3 : 7));
        // Every record whose category without trailing blanks is exactly vcat gains the
        // count, in index order. The records of each category are listed by one pass over
        // area 1 in its order, made the first time a category is searched: the categories
        // of pubmed2 do not change while it is counted. A prefix that ends in a blank (a
        // category shorter than the prefix length) names no category.
        p_.Line(650);
        if (!categories_listed) {
          categories_listed = true;
          db_.DBEVAL([&] {
            Block b(p_, 650);
            // A prefix has at most 7 characters, so a longer category is never searched.
            const std::string_view category = TRIM(text(category_));
            if (category.size() <= kLongestPrefix) {
              by_category[std::string(category)].push_back(db_.RECNO());
            }
          });
        }
        const auto members = by_category.find(vcat);
        if (members != by_category.end()) {
          for (const std::int64_t record : members->second) {
            p_.Line(651);
            db_.DBGOTO(record);
            p_.Line(652);
            db_.Put(pos(number_), Add(errors_, get(number_), count));
          }
        }
        p_.Line(653);
        db_.DBGOTO(0);  // the search ends past the last record, as a locate does
      }
      p_.Line(656);
      db_.DBSELECTAREA(area::kHeadings);
    }
  }

  // Steps 6-7: the points in id order (one per id, deleted ones left out), counted, and
  // a weight for each.
  void Weigh() {
    p_.Line(660);
    con_.SET(setting::kDeletedFilter, Value::Text("on"));
    p_.Line(661);
    db_.DBSELECTAREA(area::kMapCopy);
    p_.Line(662);
    con_.SET(setting::kUniqueKeys, Value::Text("on"));
    p_.Line(663);
    CheckKind(id_);
    db_.DBCREATEINDEX("id", "id", FieldKey(db_, "id"));
    p_.Line(664);
    db_.DBGOTOP();
    p_.Line(665);
    db_.DBEVAL([&] { ++vreccount_; });
    p_.Line(667);
    db_.DBGOTOP();
    p_.Line(668);
    db_.DBEVAL([&] {
      Block b(p_, 668);
      const Value number = get(number_);
      if (number.AsDouble() > 0) {
        db_.Put(pos(weight_), log2_of_count_plus_one(number));
      } else {
        db_.Put(pos(weight_), Value::Real(0.05, 10, 2));
        db_.Put(pos(label_), Value::Text(" "));
      }
    });
  }

  // Step 8: vos.txt for VOSviewer.
  void WriteVosFile() {
    p_.Line(680);
    db_.DBGOTOP();
    p_.Line(681);
    con_.SET(setting::kReportFile, Value::Text("temp.txt"), Value::Logical(false));
    p_.Line(682);
    con_.SET(setting::kReport, Value::Text("on"));
    p_.Line(683);
    con_.QOUT("id,label,description,x,y,normalized weight,cluster");
    p_.Line(684);
    FieldRef cluster{"cluster", kNumber}, x{"x", kNumber}, y{"y", kNumber};
    std::string row;
    while (!db_.Eof()) {
      p_.Line(685);
      // The fields are read from left to right.
      const int out_cluster = OutputCluster(db_.Get(pos(cluster)).AsDouble());
      row.clear();
      row += number_text(id_);
      row += ",\"";
      row += QuotedLineText(text(label_));
      row += "\",\"";
      row += QuotedLineText(text(category_));
      if (out_cluster != 1000) {
        Value base_label = db_.GetAliased("E", "LABEL");
        row += "; ";
        row += QuotedLineText(base_label.text());
      }
      row += "\",";
      row += number_text(x);
      row += ',';
      row += number_text(y);
      row += ',';
      row += number_text(weight_);
      row += ',';
      row += std::to_string(out_cluster);  // a small whole number shows as its digits
      con_.QOUT(row);
      p_.Line(696);
      db_.DBSKIP(1);
    }
    p_.Line(698);
    con_.SET(setting::kReportFile, Value::Text(""));
    p_.Line(699);
    con_.SET(setting::kReport, Value::Text("off"));
    p_.Line(700);
    Finish(p_, "temp.txt", "vos.txt", 10, "");
  }

  // Step 9: pajek.vec for Pajek.
  void WritePajekFile() {
    p_.Line(703);
    db_.DBGOTOP();
    p_.Line(704);
    p_.files.FERASE("temp.txt");
    p_.Line(705);
    con_.SET(setting::kReportFile, Value::Text("temp.txt"), Value::Logical(false));
    p_.Line(706);
    con_.SET(setting::kReport, Value::Text("on"));
    p_.Line(707);
    con_.QOUT("*Vertices  " + NumStr(Value::Integer(vreccount_)));
    p_.Line(708);
    const std::string no_count_text = NumStr(Value::Real(0.4, 10, 1));
    while (!db_.Eof()) {
      p_.Line(709);
      const Value number = get(number_);
      const bool no_count = number.AsDouble() == 0;
      const Value vnumber = no_count ? Value() : log2_of_count_plus_one(number);
      p_.Line(711);
      con_.QOUT(no_count ? no_count_text : NumStr(vnumber));
      p_.Line(712);
      db_.DBSKIP(1);
    }
    p_.Line(714);
    con_.SET(setting::kReport, Value::Text("off"));
    p_.Line(715);
    con_.SET(setting::kReportFile, Value::Text(""));
    p_.Line(716);
    p_.files.FERASE("pajek.vec");
    p_.Line(717);
    Finish(p_, "temp.txt", "pajek.vec", 10, "");
  }

 private:
  static constexpr std::size_t kLongestPrefix = 7;
  static constexpr int kNotLookedUp = -2;

  // What a field is read and written as: text (type C) or a number (type N or F).
  static constexpr char kText = 'C';
  static constexpr char kNumber = 'N';

  // A field of the current table whose position is kept once it was looked up.
  struct FieldRef {
    const char* name;
    char kind;
    int pos = kNotLookedUp;
  };

  int pos(const char* name) { return fields_.Pos(db_, db_.current_area(), name); }
  int pos(FieldRef& field) {
    if (field.pos == kNotLookedUp) {
      field.pos = pos(field.name);
      CheckKind(field);
    }
    return field.pos;
  }
  // A base-map field of another type than the overlay reads it as (a date, a logical, a
  // memo, a timestamp x) would give empty or wrong texts in the map files: it is an error
  // that names the field, with Quit alone. A field that is missing is left to the lookup,
  // which reports it.
  void CheckKind(const FieldRef& field) {
    const int at = db_.FieldPos(field.name);
    const std::vector<table::FieldDef>& defs = db_.Fields();
    if (at < 0 || static_cast<std::size_t>(at) >= defs.size()) return;
    const table::FieldDef& def = defs[static_cast<std::size_t>(at)];
    const bool usable =
        field.kind == kText ? def.type == 'C' : (def.type == 'N' || def.type == 'F');
    if (usable) return;
    Raise(p_.ctx, {.subsystem = subsystem::kDbfntx,
                   .gencode = gen::kDataType,
                   .subcode = sub::kDataType,
                   .operation = def.name});
  }
  // LTRIM(STR(field)): a numeric field's own digits when they are already the text its
  // value is written as.
  std::string number_text(FieldRef& field) {
    const int at = pos(field);
    const std::vector<table::FieldDef>& defs = db_.Fields();
    if (at >= 0 && static_cast<std::size_t>(at) < defs.size()) {
      const table::FieldDef& def = defs[static_cast<std::size_t>(at)];
      if (def.type == 'N' || def.type == 'F') return FieldNumStr(db_.Text(at), def.decimals);
    }
    return NumStr(db_.Get(at));
  }
  std::string_view text(FieldRef& field) { return db_.Text(pos(field)); }
  Value get(FieldRef& field) { return db_.Get(pos(field)); }
  Value log2_of_count_plus_one(const Value& count) {
    return Div(errors_, LOG(errors_, Add(errors_, count, Value::Integer(1))), log2_);
  }

  Program& p_;
  table::TableStore& db_;
  console::Console& con_;
  ErrorSystem& errors_;
  FieldCache fields_;
  // The fields used record by record: mh of mh2 in area 2, the others of pubmed2 in
  // area 1.
  FieldRef mh_{"mh", kText};
  FieldRef mesh_{"mesh", kText};
  FieldRef level_{"level", kNumber};
  FieldRef category_{"category", kText};
  FieldRef number_{"number", kNumber};
  FieldRef weight_{"weight", kNumber};
  FieldRef label_{"label", kText};
  FieldRef id_{"id", kNumber};
  // Opens the base map in the current area. False when the run goes on without it: a
  // missing map whose open error was answered Default. A map that another program holds
  // fails its open quietly, as a table does; it is not missing, so its open error is
  // shown with Quit and Retry.
  bool OpenBaseMap() {
    if (db_.DBUSEAREA("korvane", /*read_only=*/true)) return true;
    const auto held = [&] {
      const IoResult<std::unique_ptr<File>> file =
          p_.ctx.fs.Open("korvane.dbf", OpenMode::kReadDenyWrite);
      return !file.ok() && file.oscode == kOsSharingViolation;
    };
    if (!held()) return false;
    ErrorRecord e = MakeError({.subsystem = subsystem::kDbfntx,
                               .gencode = gen::kOpen,
                               .subcode = sub::kOpenData,
                               .filename = "korvane.dbf",
                               .can_retry = true});
    // A map that is gone by the retry is missing: its own open error comes next.
    RetryAfterFailure(errors_, e, kOsSharingViolation, [&](int& oscode) {
      if (db_.DBUSEAREA("korvane", /*read_only=*/true) || !p_.ctx.fs.Exists("korvane.dbf"))
        return true;
      oscode = held() ? kOsSharingViolation : 0;
      return false;
    });
    return db_.Used();
  }

  // The MeSH year of the tree the map was made from: its MESHYEAR field (the same on
  // every point), 0 when the map has none or it is not a plausible year.
  void ReadMeshYear() {
    const int at = db_.FieldPos("MESHYEAR");
    const std::vector<table::FieldDef>& defs = db_.Fields();
    if (at < 0 || static_cast<std::size_t>(at) >= defs.size()) return;
    const char type = defs[static_cast<std::size_t>(at)].type;
    if ((type != 'N' && type != 'F') || db_.Eof()) return;
    const double year = db_.Get(at).AsDouble();
    if (year >= kFirstMeshYear && year <= kLastYear) mesh_year_ = static_cast<int>(year);
  }

  static constexpr int kFirstMeshYear = 1960;
  static constexpr int kLastYear = 9999;

  const Value log2_;
  std::int64_t vreccount_ = 0;
  int mesh_year_ = 0;
};

// The overlay outputs, and the work copy of the map: a run without a base map leaves
// none of them from an earlier run. A file that cannot be removed is an error with retry
// and default.
void RemoveOverlayOutputs(Program& p) {
  for (const char* name :
       {"vos.txt", "pajek.vec", "pajek.net", "overlay.svg", "overlay.json", "pubmed2.dbf"}) {
    FileSystem& fs = p.ctx.fs;
    if (!fs.Exists(name)) continue;
    const IoStatus removed = fs.Remove(name);
    if (removed.ok()) continue;
    ErrorRecord e = MakeError({.subsystem = subsystem::kTerm,
                               .gencode = gen::kCreate,
                               .subcode = sub::kOutputFile,
                               .filename = name,
                               .can_retry = true,
                               .can_default = true});
    RetryAfterFailure(p.ctx.errors, e, removed.oscode, [&](int& oscode) {
      const IoStatus again = fs.Remove(name);
      oscode = again.oscode;
      return again.ok() || !fs.Exists(name);
    });
  }
}

// The year of a dp value: its first four characters when they are digits; 0 otherwise.
int YearOf(std::string_view dp) {
  if (dp.size() < 4) return 0;
  int year = 0;
  for (const char c : dp.substr(0, 4)) {
    if (c < '0' || c > '9') return 0;
    year = year * 10 + (c - '0');
  }
  return year;
}

// The latest publication year of the records (dp of ti), read in a free work area; the
// areas of the overlay stay as they are.
int NewestRecordYear(Program& p) {
  table::TableStore& db = p.db;
  if (!p.ctx.fs.Exists("ti.dbf")) return 0;
  const int current = db.current_area();
  db.DBSELECTAREA(0);
  int newest = 0;
  if (db.DBUSEAREA("ti", /*read_only=*/true)) {
    db.PassOnce();  // read once: its pages do not push out those of the overlay's tables
    const int dp = db.FieldPos("dp");
    for (db.DBGOTOP(); dp >= 0 && !db.Eof(); db.DBSKIP(1)) {
      newest = std::max(newest, YearOf(db.Text(dp)));
      p.ctx.errors.ticker().Step();
    }
    db.DBCLOSEAREA();
  }
  db.DBSELECTAREA(current);
  return newest;
}

}  // namespace

OverlayOutcome BuildOverlay(Program& p) {
  Overlay overlay(p);
  OverlayOutcome outcome;
  if (!overlay.CopyBaseMap()) {
    RemoveOverlayOutputs(p);
    return outcome;
  }
  overlay.CountHeadings();
  overlay.Weigh();
  overlay.WriteVosFile();
  overlay.WritePajekFile();
  outcome.made = true;
  outcome.mesh_year = overlay.mesh_year();
  outcome.newest_record_year = NewestRecordYear(p);
  return outcome;
}

}  // namespace korvane::analysis
