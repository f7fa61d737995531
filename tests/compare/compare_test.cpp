// The figures of korvane-compare and the reading of its inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "compare/compare.h"

namespace korvane::compare {
namespace {

TEST(BenjaminiHochberg, AdjustsInTheOrderOfThePValues) {
  // p.adjust(c(0.01, 0.04, 0.03, 0.005), "BH") in R.
  const std::vector<double> q = BenjaminiHochberg({0.01, 0.04, 0.03, 0.005});
  const std::vector<double> expected = {0.02, 0.04, 0.04, 0.02};
  ASSERT_EQ(q.size(), expected.size());
  for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], expected[i], 1e-12) << i;
  EXPECT_TRUE(BenjaminiHochberg({}).empty());
  EXPECT_EQ(BenjaminiHochberg({1, 1}), (std::vector<double>{1, 1}));
}

TEST(TwoSidedP, FollowsTheNormalDistribution) {
  EXPECT_NEAR(TwoSidedP(1.959963984540054), 0.05, 1e-12);
  EXPECT_NEAR(TwoSidedP(-1.959963984540054), 0.05, 1e-12);
  EXPECT_DOUBLE_EQ(TwoSidedP(0), 1);
}

TEST(ParseSetSource, FolderOrFolderWithYears) {
  struct Case {
    const char* text;
    bool ok;
    const char* folder;
    bool ranged;
    int from, to;
  } cases[] = {
      {"runs/a", true, "runs/a", false, 0, 0},
      {"runs/a/", true, "runs/a", false, 0, 0},
      {"runs/a:1990-2009", true, "runs/a", true, 1990, 2009},
      {"a:2010-2010", true, "a", true, 2010, 2010},
      {"C:/runs/a", true, "C:/runs/a", false, 0, 0},
      {"a:2010-1990", false, "", false, 0, 0},
      {"a:90-2009", false, "", false, 0, 0},
      {"a:1990-", false, "", false, 0, 0},
      {":1990-2000", true, ":1990-2000", false, 0, 0},
      {"", false, "", false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::optional<SetSource> source = ParseSetSource(c.text);
    ASSERT_EQ(source.has_value(), c.ok) << c.text;
    if (!source) continue;
    EXPECT_EQ(source->folder, c.folder) << c.text;
    EXPECT_EQ(source->ranged, c.ranged) << c.text;
    EXPECT_EQ(source->from, c.from) << c.text;
    EXPECT_EQ(source->to, c.to) << c.text;
    EXPECT_EQ(source->text, c.text);
  }
}

LoadedSet SetOf(const std::vector<std::vector<const char*>>& records) {
  LoadedSet set;
  for (const auto& headings : records) {
    const int k = set.records.AddRecord(report::kNoYear);
    for (const char* h : headings) set.records.AddHeading(k, h);
  }
  set.records.Finish();
  return set;
}

TEST(CompareSets, FiguresOfEachHeadingAndTheEdgesOfThePooledShare) {
  // X in every record of both sets (pooled share 1); Y in B only; Z in one record of A.
  const LoadedSet a = SetOf({{"X", "Z"}, {"X"}});
  const LoadedSet b = SetOf({{"X", "Y"}, {"X", "Y"}, {"X"}, {"X", "Y", "Y"}});
  const std::vector<HeadingFigures> f = CompareSets(a, b);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].heading, "Y") << "smallest q first";
  EXPECT_EQ(f[0].a, 0);
  EXPECT_EQ(f[0].b, 3) << "a record counts once per heading";
  EXPECT_DOUBLE_EQ(f[0].share_b, 0.75);
  EXPECT_DOUBLE_EQ(f[0].difference, 0.75);
  EXPECT_DOUBLE_EQ(f[0].log2_ratio, std::log2((3.5 / 4) / (0.5 / 2)));
  const double pooled = 3.0 / 6, z = 0.75 / std::sqrt(pooled * (1 - pooled) * (1.0 / 2 + 1.0 / 4));
  EXPECT_DOUBLE_EQ(f[0].z, z);
  EXPECT_DOUBLE_EQ(f[0].p, std::erfc(z / std::sqrt(2.0)));
  // Z: a = 1, b = 0, pooled share 1/6; its p is the second smallest of three.
  const double p_z = std::erfc(0.5 / std::sqrt(1.0 / 6 * 5.0 / 6 * (1.0 / 2 + 1.0 / 4)) / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(f[0].q, std::min(f[0].p * 3, p_z * 3 / 2));
  EXPECT_DOUBLE_EQ(f[1].q, p_z * 3 / 2);
  EXPECT_EQ(f[1].heading, "Z");
  const HeadingFigures& x = f[2];
  EXPECT_EQ(x.heading, "X");
  EXPECT_EQ(x.z, 0);
  EXPECT_EQ(x.p, 1);
  EXPECT_EQ(x.point, -1) << "no base map";
  EXPECT_EQ(x.tree, "");
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvane-compare-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

using CsvReaderTest = TempFolder;

TEST_F(CsvReaderTest, ReadsQuotedFieldsLineBreaksAndTheByteOrderMark) {
  // Rows longer than a read piece cross its border.
  const std::string big(70000, 'x');
  const std::string path = Write("t.csv", "\xEF\xBB\xBFnr,ti,tc\r\n\"n1\",\"A \"\"quoted\"\" title\",3\r\n"
                                          "\"n2\",\"two\r\nlines, one comma\",\r\n\"n3\",\"" + big + "\",7\nn4,plain,");
  CsvReader reader(path);
  std::vector<std::string> row;
  const std::vector<std::vector<std::string>> expected = {{"nr", "ti", "tc"},
                                                          {"n1", "A \"quoted\" title", "3"},
                                                          {"n2", "two\r\nlines, one comma", ""},
                                                          {"n3", big, "7"},
                                                          {"n4", "plain", ""}};
  for (const auto& want : expected) {
    ASSERT_TRUE(reader.Next(row));
    EXPECT_EQ(row, want);
  }
  EXPECT_FALSE(reader.Next(row));
}

TEST_F(CsvReaderTest, AMissingFileIsNamed) {
  try {
    CsvReader reader((dir_ / "none.csv").string());
    FAIL() << "no error";
  } catch (const CompareError& e) {
    EXPECT_NE(e.message.find("none.csv: cannot be read"), std::string::npos) << e.message;
  }
}

using LoadSetTest = TempFolder;

// A base map of two points (dBASE III, fields MESH C10, CATEGORY C5, LABEL C10, ID N3,
// X N6.2, Y N6.2).
std::string TwoPointMap(const char* second_x = "  1.00") {
  std::string h(32, '\0');
  h[0] = 3;
  h[4] = 2;
  const int fields = 6, header = 32 + 32 * fields + 1, length = 1 + 10 + 5 + 10 + 3 + 6 + 6;
  h[8] = static_cast<char>(header);
  h[9] = static_cast<char>(header >> 8);
  h[10] = static_cast<char>(length);
  struct F {
    const char* name;
    char type;
    int width, dec;
  } defs[] = {{"MESH", 'C', 10, 0}, {"CATEGORY", 'C', 5, 0}, {"LABEL", 'C', 10, 0},
              {"ID", 'N', 3, 0},    {"X", 'N', 6, 2},        {"Y", 'N', 6, 2}};
  for (const F& f : defs) {
    std::string d(32, '\0');
    std::copy(f.name, f.name + std::strlen(f.name), d.begin());
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.dec);
    h += d;
  }
  h += '\r';
  h += std::string(" Neoplasms C04  Neoplasms   1  0.00  0.00");
  h += std::string(" Zebrafish B01  Zebrafish   2") + second_x + "  2.00";
  return h;
}

TEST_F(LoadSetTest, RecordsHeadingsAndTheRefusals) {
  std::filesystem::create_directories(dir_ / "run");
  Write("run/ti.csv", "\xEF\xBB\xBFnr,pmid,dp\r\n\"n1\",\"1\",\"2001 Jan\"\r\n\"n2\",\"2\",\"2005\"\r\n\"n3\",\"3\",\"\"\r\n");
  Write("run/mh.csv",
        "\xEF\xBB\xBFnr,mh,mhnr\r\n\"n1\",\"*Neoplasms\",1\r\n\"n1\",\"Neoplasms\",2\r\n\"n1\",\"Humans\",3\r\n"
        "\"n2\",\"Zebrafish\",1\r\n\"n9\",\"Neoplasms\",1\r\n");
  Write("run/korvane.dbf", TwoPointMap());
  const std::string folder = (dir_ / "run").string();

  LoadedSet all = LoadSet(*ParseSetSource(folder), {});
  EXPECT_EQ(all.records.records(), 3u);
  EXPECT_EQ(all.records.RecordsPerHeading(), (std::vector<std::int64_t>{1, 1, 1}))
      << "a record counts once per heading; a row of a record without ti row counts not";
  EXPECT_EQ(all.map.PointOf("Zebrafish"), 1);
  EXPECT_NEAR(all.map.diagonal(), std::sqrt(5.0), 1e-12);

  LoadedSet major = LoadSet(*ParseSetSource(folder), {.major_only = true});
  EXPECT_EQ(major.records.headings(), std::vector<std::string>{"Neoplasms"});
  LoadedSet tagged = LoadSet(*ParseSetSource(folder), {.no_check_tags = true});
  EXPECT_EQ(tagged.records.headings(), (std::vector<std::string>{"Neoplasms", "Zebrafish"}));
  EXPECT_EQ(LoadSet(*ParseSetSource(folder + ":2004-2006"), {}).records.records(), 1u);
  EXPECT_FALSE(all.map.SamePoints(ParseBaseMap(TwoPointMap("  1.50"), "other")));
  EXPECT_TRUE(all.map.SamePoints(ParseBaseMap(TwoPointMap(), "same")));

  auto message = [&](const std::string& source) {
    try {
      LoadSet(*ParseSetSource(source), {});
    } catch (const CompareError& e) {
      return e.message;
    }
    return std::string("no error");
  };
  EXPECT_EQ(message(folder + ":1990-1999"), folder + ":1990-1999: no records published in 1990 to 1999");
  Write("run/korvane.dbf", "not a table");
  EXPECT_NE(message(folder).find("korvane.dbf: not a dBASE table"), std::string::npos);
  std::filesystem::remove(dir_ / "run" / "mh.csv");
  EXPECT_EQ(message(folder), folder + ": not the folder of a finished korvane run (mh.csv missing)");
}

}  // namespace
}  // namespace korvane::compare
