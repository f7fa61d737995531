// The overlay's rules on a map of four points: a heading adds its count to its own entry
// and to the entry of its category prefix, a prefix of a map heading matches nothing,
// points without count get the small weight and lose their label, and clusters 3, 4, 5,
// 13, 14, 15 name the base map's label in the description.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "analysis/analysis.h"
#include "support/program_fixture.h"

namespace korvane {
namespace {

using test::ProgramFixture;
using test::Rows;

struct Point {
  const char* mesh;
  int level;
  const char* category;
  int id;
  const char* label;
  int cluster;
};

// A map with the field MESHYEAR when `mesh_year` is given.
void MakeBaseMap(ProgramFixture& f, const std::vector<Point>& points,
                 std::optional<int> mesh_year = std::nullopt) {
  auto row = [](const char* name, const char* type, int width, int decimals) {
    return table::StructureRow{Value::Text(name), Value::Text(type), Value::Integer(width),
                               Value::Integer(decimals)};
  };
  std::vector<table::StructureRow> rows = {row("MESH", "C", 40, 0),     row("LEVEL", "N", 2, 0),
                                           row("CATEGORY", "C", 20, 0), row("ID", "N", 5, 0),
                                           row("LABEL", "C", 20, 0),    row("X", "N", 6, 2),
                                           row("Y", "N", 6, 2),         row("WEIGHT", "N", 7, 3),
                                           row("NUMBER", "N", 6, 0),    row("CLUSTER", "N", 3, 0)};
  if (mesh_year) rows.push_back(row("MESHYEAR", "N", 4, 0));
  f.db.DBSELECTAREA(1);
  f.db.DBCREATE("korvane", rows, false);
  for (const Point& pt : points) {
    f.db.DBAPPEND();
    f.db.Put("MESH", Value::Text(pt.mesh));
    f.db.Put("LEVEL", Value::Integer(pt.level));
    f.db.Put("CATEGORY", Value::Text(pt.category));
    f.db.Put("ID", Value::Integer(pt.id));
    f.db.Put("LABEL", Value::Text(pt.label));
    f.db.Put("X", Value::Integer(pt.id));
    f.db.Put("Y", Value::Integer(-pt.id));
    f.db.Put("NUMBER", Value::Integer(99));
    f.db.Put("CLUSTER", Value::Integer(pt.cluster));
    if (mesh_year) f.db.Put("MESHYEAR", Value::Integer(*mesh_year));
  }
  f.db.DBCLOSEALL();
}

void MakeMh2(ProgramFixture& f, const std::vector<std::string>& headings) {
  auto c = [](std::string_view name, int width) {
    return procedure::FieldRow{name, "c", Value::Integer(width), std::nullopt};
  };
  procedure::DefineTable(f.program, 2, "mh2", {c("nr", 8), c("mh", 80), c("mhnr", 4)}, true, 1);
  for (const std::string& heading : headings) {
    f.db.DBAPPEND();
    f.db.Put("NR", Value::Text("n1"));
    f.db.Put("MH", Value::Text(heading));
  }
  f.db.DBCLOSEALL();
}

TEST(Overlay, CountsWeightsAndMapFiles) {
  ProgramFixture f;
  MakeBaseMap(f, {{"Respiratory Tract Diseases", 1, "C08", 1, "Resp", 3},
                  {"Lung Diseases", 2, "C08.381", 2, "Lung", 7},
                  {"Lung Diseases, Obstructive", 3, "C08.381.495", 3, "Obstr", 14},
                  {"Heart", 2, "C14.280", 4, "Heart", 4}});
  MakeMh2(f, {"Lung Diseases", "Lung Diseases", "Lung", "Respiratory Tract Diseases",
              "Lung Diseases, Obstructive", "Lung Diseases"});
  analysis::BuildOverlay(f.program);
  // Lung Diseases (3) on itself and on its 7-character category C08.381, itself again;
  // the obstructive entry (1) on itself and on C08.381; Respiratory (1) on itself twice
  // (its 3-character category is its own); "Lung" matches nothing; Heart has none.
  EXPECT_EQ(f.Rows("pubmed2", {"mesh", "label"}), (Rows{{"Respiratory Tract Diseases", "Resp"},
                                                        {"Lung Diseases", "Lung"},
                                                        {"Lung Diseases, Obstructive", "Obstr"},
                                                        {"Heart", ""}}));
  std::vector<double> numbers;
  f.db.DBUSEAREA("pubmed2");
  while (!f.db.Eof()) {
    numbers.push_back(f.db.Get("NUMBER").AsDouble());
    f.db.DBSKIP(1);
  }
  f.db.DBCLOSEALL();
  EXPECT_EQ(numbers, (std::vector<double>{2, 7, 1, 0}));
  EXPECT_EQ(f.disk.Contents("vos.txt"),
            "id,label,description,x,y,normalized weight,cluster\r\n"
            "1,\"Resp\",\"C08; Resp\",1.00,-1.00,1.585,1\r\n"
            "2,\"Lung\",\"C08.381\",2.00,-2.00,3.000,1000\r\n"
            "3,\"Obstr\",\"C08.381.495; Obstr\",3.00,-3.00,1.000,2\r\n"
            "4,\"\",\"C14.280; Heart\",4.00,-4.00,0.050,2");
  EXPECT_EQ(f.disk.Contents("pajek.vec"), "*Vertices  4\r\n1.58\r\n3.00\r\n1.00\r\n0.4");
}

// What the closing screen says of the map: its MeSH year (MESHYEAR; 0, unknown, without
// the field or with 0) and the newest year of the records' dp, first four digits.
TEST(Overlay, TheMapsYearAndTheNewestRecord) {
  struct Case {
    std::optional<int> field;
    int mesh_year;
    bool newer;
  };
  for (const Case c : {Case{2017, 2017, true}, Case{2019, 2019, false}, Case{0, 0, false},
                       Case{std::nullopt, 0, false}}) {
    SCOPED_TRACE(c.mesh_year);
    ProgramFixture f;
    MakeBaseMap(f, {{"Heart", 1, "C14", 1, "Heart", 4}, {"Lung", 1, "C08", 2, "Lung", 3}}, c.field);
    MakeMh2(f, {"Heart"});
    auto text = [](std::string_view name, int width) {
      return procedure::FieldRow{name, "c", Value::Integer(width), std::nullopt};
    };
    procedure::DefineTable(f.program, 3, "ti", {text("nr", 8), text("dp", 20)}, true, 1);
    for (const char* dp : {"2016 Jan", "2019 Mar 3", "20x5", "9", ""}) {
      f.db.DBAPPEND();
      f.db.Put("DP", Value::Text(dp));
    }
    f.db.DBCLOSEALL();
    const analysis::OverlayOutcome outcome = analysis::BuildOverlay(f.program);
    EXPECT_TRUE(outcome.made);
    EXPECT_EQ(outcome.mesh_year, c.mesh_year);
    EXPECT_EQ(outcome.newest_record_year, 2019);
    EXPECT_EQ(outcome.records_newer(), c.newer);
  }
}

// In batch mode a missing map skips the overlay: nothing of it is made, and the overlay
// files of an earlier run are removed.
TEST(Overlay, NoMapInBatchModeSkipsTheOverlay) {
  ProgramFixture f;
  MakeMh2(f, {"Heart"});
  for (const char* name :
       {"vos.txt", "pajek.vec", "pajek.net", "overlay.svg", "overlay.json", "pubmed2.dbf"}) {
    f.disk.SetFile(name, "from an earlier run");
  }
  const analysis::OverlayOutcome outcome = analysis::BuildOverlay(f.program);
  EXPECT_FALSE(outcome.made);
  EXPECT_FALSE(outcome.records_newer());
  for (const char* name :
       {"vos.txt", "pajek.vec", "pajek.net", "overlay.svg", "overlay.json", "pubmed2.dbf"}) {
    EXPECT_FALSE(f.disk.Exists(name)) << name;
  }
  EXPECT_TRUE(f.disk.Exists("mh2.dbf"));
}

}  // namespace
}  // namespace korvane
