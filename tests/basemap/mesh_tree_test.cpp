// Reading the MeSH tree listing in both published forms, and its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basemap/basemap.h"

namespace korvane::basemap {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Pair {
  std::string tree_number;
  std::string heading;
  bool operator==(const Pair&) const = default;
};
void PrintTo(const Pair& p, std::ostream* os) { *os << p.tree_number << "=" << p.heading; }

std::vector<Pair> Pairs(std::string_view bytes) {
  std::vector<Pair> out;
  for (const TreeEntry& e : ParseMeshTree(bytes)) out.push_back({e.tree_number, e.heading});
  return out;
}

const std::vector<Pair> kSmallTree = {
    {"A01", "Body Regions"}, {"A01.236", "Breast"}, {"C04", "Neoplasms"}, {"C04.588", "Neoplasms by Site"}};

TEST(MeshTree, BothFormsAndTheirByteVariantsGiveTheSameSortedEntries) {
  const std::string tabbed =
      "Tree Number\tDesc Ui\tTerm\nC04\tD009369\tNeoplasms\nA01\tD001829\tBody Regions\n"
      "C04.588\tD009371\tNeoplasms by Site\nA01.236\tD001940\tBreast\n";
  const std::string mtrees = "Neoplasms;C04\nBody Regions;A01\nNeoplasms by Site;C04.588\nBreast;A01.236\n";
  auto crlf = [](std::string s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  auto utf16 = [](std::string_view s, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : s) out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"tab-separated", tabbed},
      {"tab-separated with a UTF-8 mark", "\xEF\xBB\xBF" + tabbed},
      {"tab-separated, CR LF", crlf(tabbed)},
      {"tab-separated, UTF-16LE", utf16(tabbed, true)},
      {"tab-separated, UTF-16BE", utf16(crlf(tabbed), false)},
      {"mtrees", mtrees},
      {"mtrees with a UTF-8 mark, CR LF", "\xEF\xBB\xBF" + crlf(mtrees)},
      {"mtrees, no line end at the end", mtrees.substr(0, mtrees.size() - 1)},
      {"mtrees with blank lines and blanks around the parts", "\n" + mtrees + "  \n\n Breast ; A01.236 \n"},
      {"columns in another order", "Term\tTree Number\nNeoplasms\tC04\nBody Regions\tA01\n"
                                   "Neoplasms by Site\tC04.588\nBreast\tA01.236\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Pairs(c.bytes), kSmallTree);
  }
}

TEST(MeshTree, KeepsDotsAndSemicolonFreeHeadingsWhole) {
  EXPECT_THAT(Pairs("Kv1.3 Potassium Channel;D12.776.157.530.400.600.650\n"
                    "National Cancer Institute (U.S.);I01.409.418.750.600.650\n"),
              ElementsAre(Pair{"D12.776.157.530.400.600.650", "Kv1.3 Potassium Channel"},
                          Pair{"I01.409.418.750.600.650", "National Cancer Institute (U.S.)"}));
  const std::string long_heading(120, 'x');
  EXPECT_EQ(ParseMeshTree(long_heading + ";C04\n").front().heading, long_heading);
}

TEST(MeshTree, ARepeatedLineCountsOnce) {
  EXPECT_THAT(Pairs("Neoplasms;C04\nNeoplasms;C04\n"), ElementsAre(Pair{"C04", "Neoplasms"}));
}

TEST(MeshTree, DepthCountsTheParts) {
  EXPECT_EQ(TreeDepth("C04"), 1);
  EXPECT_EQ(TreeDepth("C04.588"), 2);
  EXPECT_EQ(TreeDepth("C04.588.274.476"), 4);
}

TEST(MeshTree, RefusesUnusableInputNamingTheLine) {
  const std::string header = "Tree Number\tDesc Ui\tTerm\n";
  const struct {
    const char* what;
    std::string bytes;
    std::size_t line;
    const char* message;
  } cases[] = {
      {"empty file", "", 0, "the file is empty"},
      {"only line ends", "\r\n\n", 0, "the file is empty"},
      {"only a byte-order mark", "\xEF\xBB\xBF", 0, "the file is empty"},
      {"header alone", header, 1, "line 1: no tree numbers: the file holds its header line and nothing else"},
      {"blank lines alone", "  \n\t\n", 0, "the file is empty"},
      {"header and blank lines", header + "\n \n", 3, "line 3: no tree numbers"},
      {"tabbed line with too few columns", header + "A01\tD001829\tBody Regions\nA01.236\tD001940\n", 3,
       "line 3: expected 3 columns separated by tabs"},
      {"tabbed file without its header", "A01\tD001829\tBody Regions\n", 1,
       "line 1: expected Heading;TreeNumber (or the header line Tree Number<TAB>Desc Ui<TAB>Term)"},
      {"mtrees line without a semicolon", "Body Regions;A01\nBreast A01.236\n", 2,
       "line 2: expected Heading;TreeNumber, found \"Breast A01.236\""},
      {"not a tree number", "Body Regions;A01\nBreast;A01.23\n", 2, "line 2: \"A01.23\" is not a MeSH tree number"},
      {"lower-case letter", "Body Regions;a01\n", 1, "\"a01\" is not a MeSH tree number"},
      {"empty tree number", "Body Regions;\n", 1, "\"\" is not a MeSH tree number"},
      {"empty heading", header + "A01\tD001829\t \n", 2, "line 2: the heading of A01 is empty"},
      {"heading too long", std::string(255, 'x') + ";A01\n", 1,
       "line 1: the heading of A01 is 255 bytes long; at most 254 fit the map"},
      {"control character", "Body\x01Regions;A01\n", 1, "line 1: the heading of A01 holds a control character"},
      {"header without Term", "Tree Number\tDesc Ui\n", 1, "line 1: the header has no column \"Term\""},
      {"one tree number, two headings", "Body Regions;A01\nBreast;A01.236\nLimbs;A01\n", 3,
       "line 3: tree number A01 names \"Limbs\", but line 1 gave it to \"Body Regions\""},
      {"UTF-16 of odd length", std::string("\xFF\xFE" "A\0;", 5), 0, "half a character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ParseMeshTree(c.bytes);
      ADD_FAILURE() << "accepted";
    } catch (const TreeError& e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

}  // namespace
}  // namespace korvane::basemap
