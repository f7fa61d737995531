// The map's points, their layout, and the table written through the store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "basemap/basemap.h"
#include "table/table_fixture.h"

namespace korvane::basemap {
namespace {

using ::testing::ElementsAre;

// "Skin Diseases" stands under two categories of depth 2; "Breast Neoplasms" under a
// category and deeper elsewhere.
constexpr std::string_view kTree =
    "Body Regions;A01\n"
    "Breast;A01.236\n"
    "Neoplasms;C04\n"
    "Neoplasms by Site;C04.588\n"
    "Breast Neoplasms;C04.588.180\n"
    "Skin Diseases;C04.700\n"
    "Skin and Connective Tissue Diseases;C17\n"
    "Skin Diseases;C17.800\n"
    "Breast Neoplasms;C17.800.090\n"
    "Chemical Actions and Uses;D27\n";

struct Shown {
  std::int64_t id;
  std::string mesh;
  std::string category;
  int level;
  int cluster;
  bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& s, std::ostream* os) {
  *os << s.id << " " << s.mesh << " " << s.category << " L" << s.level << " c" << s.cluster;
}

std::vector<Shown> Show(const std::vector<MapPoint>& points) {
  std::vector<Shown> out;
  for (const MapPoint& p : points) {
    EXPECT_EQ(p.label, p.mesh);
    out.push_back({p.id, p.mesh, p.category, p.level, p.cluster});
  }
  return out;
}

TEST(BaseMap, OnePointPerHeadingThenOnePerFurtherCategory) {
  const std::vector<MapPoint> points = BuildMap(ParseMeshTree(kTree), MapOptions{});
  EXPECT_THAT(Show(points),
              ElementsAre(Shown{1, "Body Regions", "A01", 1, 0}, Shown{2, "Breast", "A01.236", 2, 0},
                          Shown{3, "Neoplasms", "C04", 1, 3}, Shown{4, "Neoplasms by Site", "C04.588", 2, 3},
                          Shown{5, "Breast Neoplasms", "C04.588.180", 3, 3},
                          Shown{6, "Skin Diseases", "C04.700", 2, 3},
                          Shown{7, "Skin and Connective Tissue Diseases", "C17", 1, 3},
                          Shown{8, "Chemical Actions and Uses", "D27", 1, 4},
                          // The further category of a heading that has its point already.
                          Shown{9, "Skin Diseases", "C17.800", 2, 3}));
}

TEST(BaseMap, ClusterPrefixesPickBranchesOrSubtrees) {
  MapOptions options;
  options.cluster_prefixes = ParseClusterPrefixes(" c04 ,D27,A");
  EXPECT_THAT(options.cluster_prefixes, ElementsAre("C04", "D27", "A"));
  std::map<std::string, int> cluster;
  for (const MapPoint& p : BuildMap(ParseMeshTree(kTree), options)) cluster[p.category] = p.cluster;
  EXPECT_EQ(cluster["C04"], 3);
  EXPECT_EQ(cluster["C04.588.180"], 3);
  EXPECT_EQ(cluster["C17"], 0);
  EXPECT_EQ(cluster["C17.800"], 0);
  EXPECT_EQ(cluster["D27"], 4);
  EXPECT_EQ(cluster["A01.236"], 5);

  for (const char* bad : {"", "C,,D", "CX", "C04.5", "C,D,E,F", "1"}) {
    EXPECT_THROW(ParseClusterPrefixes(bad), std::invalid_argument) << bad;
  }
}

// A tree of several branches, categories and depths, with gaps in it.
std::vector<TreeEntry> GeneratedTree() {
  std::string text;
  int n = 0;
  auto add = [&](const std::string& t) { text += "H" + std::to_string(n++) + ";" + t + "\n"; };
  for (char letter : {'A', 'C', 'D', 'Z'}) {
    for (int c = 1; c <= (letter == 'D' ? 12 : 3); ++c) {
      const std::string cat = std::string(1, letter) + (c < 10 ? "0" : "") + std::to_string(c);
      if (!(letter == 'Z' && c == 2)) add(cat);  // Z02's own entry is missing
      for (int k = 0; k < 2 + (c * 7) % 13; ++k) {
        const std::string child = cat + "." + std::to_string(100 + k);
        add(child);
        for (int j = 0; j < (k * c) % 5; ++j) {
          const std::string grandchild = child + "." + std::to_string(200 + j);
          if (!(j == 1 && k == 1)) add(grandchild + ".300");  // parent missing: hangs from child
          add(grandchild);
        }
      }
    }
  }
  return ParseMeshTree(text);
}

double Angle(Position p) {
  const double a = std::atan2(p.y, p.x);
  return a < 0 ? a + 6.283185307179586 : a;
}

TEST(BaseMap, LayoutKeepsBranchesInSectorsAndSubtreesBeyondTheirParents) {
  const std::vector<TreeEntry> entries = GeneratedTree();
  std::vector<std::string> tree;
  for (const TreeEntry& e : entries) tree.push_back(e.tree_number);
  const std::vector<Position> at = LayoutTree(tree);
  ASSERT_EQ(at.size(), tree.size());

  std::set<std::pair<long long, long long>> spots;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    EXPECT_LE(std::hypot(at[i].x, at[i].y), kMapRadius + 1e-9) << tree[i];
    // Distinct at the decimals the table keeps.
    spots.insert({std::llround(at[i].x * 1e5), std::llround(at[i].y * 1e5)});
  }
  EXPECT_EQ(spots.size(), tree.size()) << "two tree numbers share a spot";

  // Going round the circle, each branch letter and each category is met in one run.
  std::vector<std::size_t> order(tree.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return Angle(at[a]) < Angle(at[b]); });
  auto runs = [&](std::size_t prefix) {
    std::size_t changes = 0;
    std::set<std::string> groups;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::string g = tree[order[k]].substr(0, prefix);
      groups.insert(g);
      if (tree[order[(k + 1) % order.size()]].substr(0, prefix) != g) ++changes;
    }
    return std::make_pair(changes, groups.size());
  };
  const auto [letter_changes, letters] = runs(1);
  EXPECT_EQ(letter_changes, letters);
  const auto [category_changes, categories] = runs(3);
  EXPECT_EQ(category_changes, categories);

  // A tree number lies one ring beyond its nearest listed ancestor, within a small angle.
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < tree.size(); ++i) index[tree[i]] = i;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    std::string parent = tree[i];
    while (parent.size() > 3) {
      parent.resize(parent.size() - 4);
      if (index.count(parent)) break;
    }
    if (parent == tree[i] || !index.count(parent)) continue;
    const Position p = at[index[parent]];
    EXPECT_GT(std::hypot(at[i].x, at[i].y), std::hypot(p.x, p.y) + 0.5) << tree[i];
    EXPECT_LT(std::fabs(Angle(at[i]) - Angle(p)), 0.5) << tree[i];
  }
}

TEST(BaseMap, TheSameTreeGivesTheSameMapWhateverTheLineOrder) {
  std::string forward(kTree);
  std::string backward;
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < forward.size();) {
    const std::size_t end = forward.find('\n', pos);
    lines.push_back(forward.substr(pos, end - pos + 1));
    pos = end + 1;
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) backward += *it;
  const std::vector<MapPoint> a = BuildMap(ParseMeshTree(forward), MapOptions{});
  const std::vector<MapPoint> b = BuildMap(ParseMeshTree(backward), MapOptions{});
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].category, b[i].category);
    EXPECT_EQ(a[i].at.x, b[i].at.x);
    EXPECT_EQ(a[i].at.y, b[i].at.y);
  }
}

class WrittenMap : public table::TableTest {};

TEST_F(WrittenMap, TheStoreReadsBackEveryFieldAtWidthsThatHoldTheData) {
  const std::string long_heading = "Long heading " + std::string(100, 'x');
  std::vector<MapPoint> points = BuildMap(ParseMeshTree(std::string(kTree) + long_heading + ";D27.505\n"), MapOptions{});
  ASSERT_TRUE(WriteMap(store, "korvane.dbf", points, 2017));
  EXPECT_TRUE(handler().records.empty());

  ASSERT_TRUE(store.DBUSEAREA("korvane.dbf"));
  std::vector<std::string> fields;
  for (const table::FieldDef& f : store.Fields()) {
    fields.push_back(f.name + " " + f.type + std::to_string(f.width) + "." + std::to_string(f.decimals));
  }
  EXPECT_THAT(fields, ElementsAre("MESH C113.0", "LEVEL N2.0", "CATEGORY C11.0", "ID N6.0", "LABEL C113.0",
                                  "X N10.5", "Y N10.5", "WEIGHT N8.2", "NUMBER N8.0", "CLUSTER N3.0",
                                  "CLNAME C1.0", "MESHYEAR N4.0"));
  ASSERT_EQ(store.RECCOUNT(), static_cast<std::int64_t>(points.size()));
  for (const MapPoint& p : points) {
    SCOPED_TRACE(p.category);
    EXPECT_EQ(store.RECNO(), p.id);
    EXPECT_EQ(std::string(store.Text(store.Field("MESH"))).substr(0, p.mesh.size()), p.mesh);
    EXPECT_EQ(std::string(store.Text(store.Field("LABEL"))).substr(0, p.label.size()), p.label);
    EXPECT_EQ(std::string(store.Text(store.Field("CATEGORY"))).substr(0, p.category.size()), p.category);
    EXPECT_EQ(store.Get("LEVEL").AsDouble(), p.level);
    EXPECT_EQ(store.Get("ID").AsDouble(), static_cast<double>(p.id));
    EXPECT_NEAR(store.Get("X").AsDouble(), p.at.x, 1e-9);
    EXPECT_NEAR(store.Get("Y").AsDouble(), p.at.y, 1e-9);
    EXPECT_EQ(store.Get("WEIGHT").AsDouble(), 0);
    EXPECT_EQ(store.Get("NUMBER").AsDouble(), 0);
    EXPECT_EQ(store.Get("CLUSTER").AsDouble(), p.cluster);
    EXPECT_EQ(std::string(store.Text(store.Field("CLNAME"))).substr(0, p.cluster_name.size()), p.cluster_name);
    EXPECT_EQ(p.cluster_name, "");
    EXPECT_EQ(store.Get("MESHYEAR").AsDouble(), 2017);
    store.DBSKIP(1);
  }
  EXPECT_TRUE(store.Eof());
}

TEST(MeshYear, TakenFromTheFileName) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"mtrees2025.bin", 2025}, {"MeshTree2017.txt", 2017}, {"/data/2019/tree.txt", 0},
      {"dir2018/mtrees.bin", 0}, {"tree.txt", 0}, {"mtrees20250.bin", 0}, {"tree-1024-2021.txt", 2021},
      {"d:\\mesh\\mtrees2016.bin", 2016}, {"jzsh2000_2017MeshTree.txt", 2017}, {"tree1066.txt", 0}};
  for (const auto& [name, year] : cases) EXPECT_EQ(MeshYearOf(name), year) << name;
}

TEST_F(WrittenMap, AFailedCreateWritesNothingAndSaysSo) {
  handler().fallback = table::Answer::kDefault;
  const std::vector<MapPoint> points = BuildMap(ParseMeshTree(kTree), MapOptions{});
  // The in-memory disk refuses a name that another handle holds exclusively.
  auto held = disk.Open("korvane.dbf", OpenMode::kCreateExclusive);
  ASSERT_TRUE(held.ok());
  EXPECT_FALSE(WriteMap(store, "korvane.dbf", points));
  ASSERT_EQ(handler().records.size(), 1u);
  EXPECT_EQ(handler().last().gencode, gen::kCreate);
}

}  // namespace
}  // namespace korvane::basemap
