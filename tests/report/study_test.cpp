// The study's figures on small sets with answers worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "report/study.h"

namespace korvane::report {
namespace {

BaseMap ThreePoints() {
  // A right triangle with sides 3, 4, 5: the bounding box's diagonal is 5. The second
  // "A" record and the deleted point of id 4 are no points of their own.
  std::vector<BaseEntry> e = {{"A", "C01", "A", 1, 0, 0, false}, {"B", "C02", "B", 2, 3, 0, false},
                              {"C", "C03", "C", 3, 0, 4, false}, {"A", "C09", "A", 9, 9, 9, false},
                              {"D", "C04", "D", 4, 1, 1, true}};
  return BaseMap(std::move(e));
}

StudyRecords Records(const std::vector<std::pair<int, std::vector<const char*>>>& rows) {
  StudyRecords r;
  for (const auto& [year, headings] : rows) {
    const int k = r.AddRecord(year);
    for (const char* h : headings) r.AddHeading(k, h);
  }
  r.Finish();
  return r;
}

TEST(BaseMap, PointsAndHeadings) {
  const BaseMap map = ThreePoints();
  EXPECT_EQ(map.points(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(map.PointOf("A"), 0) << "the first record with the text";
  EXPECT_EQ(map.PointOf("D"), -1) << "a deleted point";
  EXPECT_EQ(map.PointOf("Zebrafish"), -1);
  EXPECT_EQ(map.TreeNumber("B"), "C02");
  EXPECT_DOUBLE_EQ(map.diagonal(), std::hypot(9, 9));
}

// Headings may come record by record (the tables' order) or in any order; repeats go.
TEST(StudyRecords, HeadingsInAnyOrderGiveTheSameRecords) {
  StudyRecords in_order, mixed;
  for (StudyRecords* r : {&in_order, &mixed}) {
    for (int k = 0; k < 4; ++k) r->AddRecord(2000 + k);
  }
  const std::pair<int, const char*> rows[] = {{0, "B"}, {0, "A"}, {0, "B"}, {2, "C"}, {2, "A"}, {3, "A"}};
  for (const auto& [k, h] : rows) in_order.AddHeading(k, h);
  const int order[] = {3, 0, 5, 1, 4, 2};
  for (const int i : order) mixed.AddHeading(rows[i].first, rows[i].second);
  for (StudyRecords* r : {&in_order, &mixed}) {
    r->Finish();
    std::vector<std::vector<std::string>> seen;
    for (std::size_t k = 0; k < r->records(); ++k) {
      seen.emplace_back();
      for (const int* h = r->begin(k); h != r->end(k); ++h) seen.back().push_back(r->headings()[static_cast<std::size_t>(*h)]);
      std::sort(seen.back().begin(), seen.back().end());
    }
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"A", "B"}, {}, {"A", "C"}, {"A"}}));
  }
}

TEST(Diversity, VarietyBalanceAndRaoStirling) {
  std::vector<BaseEntry> e = {{"A", "C01", "A", 1, 0, 0, false}, {"B", "C02", "B", 2, 3, 0, false},
                              {"C", "C03", "C", 3, 0, 4, false}};
  const BaseMap map(std::move(e));
  // Records per heading: A 2, B 1, C 1 (Z is not on the map; a repeat counts once).
  const StudyRecords r = Records({{2000, {"A", "B", "Z"}}, {2001, {"A", "C", "A"}}, {2001, {}}});
  const Diversity d = DiversityOf(r, map);
  EXPECT_EQ(d.variety, 3);
  const double p[] = {0.5, 0.25, 0.25};
  EXPECT_NEAR(d.balance, -(p[0] * std::log(p[0]) + 2 * p[1] * std::log(p[1])) / std::log(3.0), 1e-12);
  // 2 (pA pB dAB + pA pC dAC + pB pC dBC) with distances 3/5, 4/5, 5/5.
  EXPECT_NEAR(d.rao_stirling, 2 * (0.5 * 0.25 * 0.6 + 0.5 * 0.25 * 0.8 + 0.25 * 0.25 * 1.0), 1e-12);
  const Diversity one = DiversityOf(Records({{2000, {"A"}}}), map);
  EXPECT_EQ(one.variety, 1);
  EXPECT_EQ(one.balance, 0);
  EXPECT_EQ(one.rao_stirling, 0);
  EXPECT_EQ(Significant(0.5), "0.5000000");
  EXPECT_EQ(Significant(1.0 / 3), "0.3333333");
}

TEST(LinkCounter, StrongestFirstAndKeptToTheLimit) {
  const BaseMap map = ThreePoints();
  LinkCounter counter;
  counter.Add(Records({{0, {"A", "B", "C"}}, {0, {"B", "C"}}, {0, {"C", "Z"}}}), map);
  counter.Add(Records({{0, {"B", "C"}}, {0, {"A", "Z"}}}), map);
  const std::vector<StudyLink> links = counter.Strongest(map);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].source, 1);
  EXPECT_EQ(links[0].target, 2);
  EXPECT_EQ(links[0].strength, 3);
  EXPECT_EQ((std::vector<int>{links[1].source, links[1].target, links[2].source, links[2].target}),
            (std::vector<int>{0, 1, 0, 2}))
      << "equal strengths by the ids of their points";
  EXPECT_EQ(counter.Strongest(map, 1).size(), 1u);
}

TEST(Years, GrowthIsTheSlopeOfTheShareInPercentagePoints) {
  // Shares of A: 2000 1/2, 2001 -, 2002 2/2; of B: 1/2, 0/1, 0/2 (2001 has one record).
  const StudyRecords r = Records({{2000, {"A", "B"}},
                                  {2000, {}},
                                  {2001, {}},
                                  {2002, {"A"}},
                                  {2002, {"A"}},
                                  {kNoYear, {"A"}}});
  const YearTable t = YearsOf(r);
  EXPECT_EQ(t.years, (std::vector<int>{2000, 2001, 2002}));
  EXPECT_EQ(t.records_of_year, (std::vector<std::int64_t>{2, 1, 2}));
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(r.headings()[static_cast<std::size_t>(t.rows[0].heading)], "A");
  EXPECT_EQ(t.rows[0].records, 4);
  EXPECT_EQ(t.rows[0].per_year, (std::vector<std::int64_t>{1, 0, 2}));
  EXPECT_NEAR(t.rows[0].growth, (100 - 50) / 2.0, 1e-9);  // points 50, 0, 100
  EXPECT_NEAR(t.rows[1].growth, -25, 1e-9);                // points 50, 0, 0
  EXPECT_EQ(YearsCsv(t, r),
            "\xEF\xBB\xBFheading,records,2000,2001,2002,growth\r\n\"A\",4,1,0,2,25\r\n\"B\",1,1,0,0,-25\r\n");
  EXPECT_EQ(GrowthLines(t, r), "") << "no heading has five records";
  const YearTable single = YearsOf(Records({{2000, {"A"}}, {2000, {"A"}}, {2000, {"A"}}, {2000, {"A"}}, {2000, {"A"}}}));
  EXPECT_FALSE(single.rows[0].has_growth);
}

}  // namespace
}  // namespace korvane::report
