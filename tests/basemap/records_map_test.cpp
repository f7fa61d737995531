// The records map: strongest links by association strength, hubs kept out of the
// layout, every heading placed (beside its nearest placed ancestor when the records do
// not place it), clusters numbered by size and named, the quality figure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "basemap/records_map.h"

namespace korvane::basemap {
namespace {

using ::testing::ElementsAre;

Cooccurrence Counts(std::size_t headings, std::uint64_t kept, std::vector<std::uint32_t> records_of,
                    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>& pairs) {
  Cooccurrence c;
  c.records_kept = kept;
  c.records_of = std::move(records_of);
  c.records_of.resize(headings);
  for (const auto& [a, b, n] : pairs) c.pairs.Add(a, b, n);
  return c;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> Ends(const std::vector<Link>& links) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const Link& l : links) out.push_back({l.a, l.b});
  return out;
}

TEST(StrongestLinks, KeepsEachHeadingsStrongestByAssociationStrength) {
  // Heading 0 meets 1, 2, 3; with one link each, 0 keeps its strongest (to 3, the
  // rarest partner), 1 and 2 keep theirs to 0, 3 to 0 as well.
  const Cooccurrence c = Counts(5, 100, {50, 40, 10, 4, 3}, {{0, 1, 20}, {0, 2, 6}, {0, 3, 3}, {1, 4, 1}});
  RecordsMapOptions options;
  options.links_per_heading = 1;
  const std::vector<bool> no_hub(5, false);
  const std::vector<Link> links = StrongestLinks(c, no_hub, options);
  EXPECT_THAT(Ends(links), ElementsAre(std::pair{0u, 1u}, std::pair{0u, 2u}, std::pair{0u, 3u}));
  EXPECT_DOUBLE_EQ(links[2].strength, 3.0 * 100 / (50 * 4));
  EXPECT_EQ(links[0].records, 20u);
  // The pair 1-4 has one record, below the least a link needs.
  options.min_records = 1;
  EXPECT_THAT(Ends(StrongestLinks(c, no_hub, options)),
              ElementsAre(std::pair{0u, 1u}, std::pair{0u, 2u}, std::pair{0u, 3u}, std::pair{1u, 4u}));
  // A hub binds nothing; its own strongest partners are kept apart for placing it.
  std::vector<bool> hub(5, false);
  hub[0] = true;
  EXPECT_TRUE(StrongestLinks(c, hub, RecordsMapOptions{}).empty());
  EXPECT_THAT(Ends(HubLinks(c, hub, RecordsMapOptions{})), ElementsAre(std::pair{0u, 1u}, std::pair{0u, 2u}, std::pair{0u, 3u}));
}

TEST(FindHubs, HeadingsInMoreThanTheShareOfEnoughRecords) {
  EXPECT_THAT(FindHubs(Counts(3, 2000, {1500, 200, 201}, {}), 0.1), ElementsAre(true, false, true));
  EXPECT_THAT(FindHubs(Counts(3, 999, {999, 500, 1}, {}), 0.1), ElementsAre(false, false, false));
}

// Tree: A01 (placed), A01.236 (not), A01.236.249 (not), C04 (placed), C04.588 (placed,
// also under C17 as C17.800), D27 (not, no placed ancestor: stands beside C04.588, the
// placed heading before it in tree order).
const std::vector<TreeEntry> kEntries = {
    {"A01", "Body Regions", 1},   {"A01.236", "Breast", 2},     {"A01.236.249", "Nipples", 3},
    {"C04", "Neoplasms", 4},      {"C04.588", "Skin Diseases", 5}, {"C17", "Skin and Tissue", 6},
    {"C17.800", "Skin Diseases", 7}, {"D27", "Chemicals", 8}};

TEST(BuildRecordsMap, EveryHeadingPlacedBesideItsNearestPlacedAncestor) {
  const Vocabulary v(kEntries);  // 0 Body Regions, 1 Breast, 2 Nipples, 3 Neoplasms, 4 Skin Diseases, 5 Skin and Tissue, 6 Chemicals
  const Cooccurrence c = Counts(7, 10, {5, 0, 0, 6, 4, 1, 0}, {});
  NetworkLayout layout;
  layout.placed = {true, false, false, true, true, false, false};
  layout.at = {{-5, 0}, {}, {}, {5, 0}, {5, 0}, {}, {}};  // two placed headings on one spot
  layout.group = {0, -1, -1, 1, 1, -1, -1};
  const std::vector<MapPoint> points = BuildRecordsMap(kEntries, v, c, layout, std::vector<bool>(7, false));
  std::vector<std::string> categories;
  for (const MapPoint& p : points) categories.push_back(p.category);
  EXPECT_THAT(categories, ElementsAre("A01", "A01.236", "A01.236.249", "C04", "C04.588", "C17", "D27", "C17.800"));
  std::set<std::pair<double, double>> spots;
  for (const MapPoint& p : points) EXPECT_TRUE(spots.insert({p.at.x, p.at.y}).second) << p.category;
  auto distance = [&](std::size_t i, std::size_t j) {
    return std::hypot(points[i].at.x - points[j].at.x, points[i].at.y - points[j].at.y);
  };
  EXPECT_EQ(points[0].at.x, -5);
  EXPECT_LT(distance(1, 0), 0.1);  // Breast beside Body Regions
  EXPECT_LT(distance(2, 0), 0.1);  // Nipples too: Breast is not placed
  EXPECT_LT(distance(4, 3), 0.1);  // moved off the spot of Neoplasms, no further
  EXPECT_LT(distance(5, 4), 0.1);  // Skin and Tissue: nothing above it; Skin Diseases before it
  EXPECT_LT(distance(6, 4), 0.1);  // Chemicals: likewise
  EXPECT_LT(distance(7, 4), 0.1);  // the further tree number beside its heading
  // Group 1 (three named headings counting Skin and Tissue) is the larger: cluster 3.
  std::vector<int> clusters;
  for (const MapPoint& p : points) clusters.push_back(p.cluster);
  EXPECT_THAT(clusters, ElementsAre(0, 0, 0, 3, 3, 3, 3, 3));
  EXPECT_EQ(points[3].cluster_name, "Neoplasms; Skin Diseases; Skin and Tissue");
  EXPECT_EQ(points[0].cluster_name, "");  // Body Regions is alone: no cluster
  for (const MapPoint& p : points) EXPECT_EQ(p.label, p.mesh);

  layout.placed.assign(7, false);
  EXPECT_THROW(BuildRecordsMap(kEntries, v, c, layout, std::vector<bool>(7, false)), std::runtime_error);
}

TEST(BuildRecordsMap, ClustersNumberedBySizeSkippingTheOverlaysOwn) {
  // Groups of 12, 11, ... 2 headings, then one of a single heading; tree numbers C00 ...
  // in heading order, fewer records for later headings.
  std::vector<TreeEntry> entries;
  NetworkLayout layout;
  std::vector<std::uint32_t> records;
  std::vector<int> size_of_group;
  for (int size = 12; size >= 1; --size) {
    for (int k = 0; k < size; ++k) {
      const int h = static_cast<int>(entries.size());
      char number[16];
      std::snprintf(number, sizeof number, "C%02d", h);
      entries.push_back({number, "H" + std::to_string(h), 0});
      layout.placed.push_back(true);
      layout.at.push_back({static_cast<double>(h % 9), static_cast<double>(h / 9)});
      layout.group.push_back(static_cast<std::int32_t>(size_of_group.size()));
      records.push_back(static_cast<std::uint32_t>(100 - h));
    }
    size_of_group.push_back(size);
  }
  const Vocabulary v(entries);
  const Cooccurrence c = Counts(v.size(), 1000, records, {});
  const std::vector<MapPoint> points = BuildRecordsMap(entries, v, c, layout, std::vector<bool>(v.size(), false));
  std::map<int, std::set<int>> numbers_by_size;
  for (std::size_t h = 0; h < v.size(); ++h) {
    numbers_by_size[size_of_group[static_cast<std::size_t>(layout.group[h])]].insert(points[h].cluster);
  }
  const std::map<int, std::set<int>> expected = {{12, {3}}, {11, {4}}, {10, {5}}, {9, {1}}, {8, {2}}, {7, {6}},
                                                 {6, {7}},  {5, {8}},  {4, {9}},  {3, {10}}, {2, {11}}, {1, {0}}};
  EXPECT_EQ(numbers_by_size, expected);
  // The largest group holds H0 to H11; its name: the three in most records.
  EXPECT_EQ(points[5].cluster_name, "H0; H1; H2");
  EXPECT_EQ(points[77].cluster_name, "");
}

TEST(ClusterNumbers, SkipTheOverlaysDoubledNumbers) {
  std::vector<int> numbers;
  for (std::size_t rank = 0; rank < 14; ++rank) numbers.push_back(ClusterNumberOfRank(rank));
  EXPECT_THAT(numbers, ElementsAre(3, 4, 5, 1, 2, 6, 7, 8, 9, 10, 11, 12, 16, 17));
  EXPECT_EQ(ClusterNumberOfRank(995), 999);
  EXPECT_EQ(ClusterNumberOfRank(996), 0);
}

TEST(NeighbourShare, OneWhenLinkedHeadingsLieTogetherLessWhenScattered) {
  // Forty-five headings in fifteen triangles; each linked to the other two of its own.
  std::vector<Link> links;
  NetworkLayout layout;
  for (std::uint32_t t = 0; t < 45; t += 3) {
    links.push_back({t, t + 1, 2, 1});
    links.push_back({t, t + 2, 2, 1});
    links.push_back({t + 1, t + 2, 2, 1});
  }
  for (std::uint32_t h = 0; h < 45; ++h) {
    layout.placed.push_back(true);
    layout.at.push_back({static_cast<double>(h / 3) * 10 + (h % 3) * 0.1, static_cast<double>(h % 2)});
  }
  EXPECT_DOUBLE_EQ(NeighbourShare(links, layout), 1.0);
  // Scattered over a line: a neighbour is a partner by chance (about 2 in 44 of them).
  for (std::uint32_t h = 0; h < 45; ++h) layout.at[h] = {static_cast<double>((h * 17) % 45), 0};
  EXPECT_LT(NeighbourShare(links, layout), 0.5);
}

}  // namespace
}  // namespace korvane::basemap
