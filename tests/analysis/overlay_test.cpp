// The overlay's rules on a map of four points: a heading adds its count to its own entry
// and to the entry of its category prefix, a prefix of a map heading matches nothing,
// points without count get the small weight and lose their label, and clusters 3, 4, 5,
// 13, 14, 15 name the base map's label in the description.
#include <gtest/gtest.h>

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

void MakeBaseMap(ProgramFixture& f, const std::vector<Point>& points) {
  auto row = [](const char* name, const char* type, int width, int decimals) {
    return table::StructureRow{Value::Text(name), Value::Text(type), Value::Integer(width),
                               Value::Integer(decimals)};
  };
  f.db.DBSELECTAREA(1);
  f.db.DBCREATE(
      "korvane",
      {row("MESH", "C", 40, 0), row("LEVEL", "N", 2, 0), row("CATEGORY", "C", 20, 0),
       row("ID", "N", 5, 0), row("LABEL", "C", 20, 0), row("X", "N", 6, 2), row("Y", "N", 6, 2),
       row("WEIGHT", "N", 7, 3), row("NUMBER", "N", 6, 0), row("CLUSTER", "N", 3, 0)},
      false);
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

}  // namespace
}  // namespace korvane
