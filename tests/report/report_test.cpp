// The report's pieces that the whole runs do not reach easily: reading the points of
// vos.txt, the list limits of the report text, and the picture's handling of label bytes
// and of the map's direction.
#include "report/report.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <regex>

namespace korvane::report {
namespace {

TEST(ParseVosPoints, TakesTheNumbersFromTheEndAndTheLabelFromTheFirstQuotes) {
  const std::string vos =
      "id,label,description,x,y,normalized weight,cluster\r\n"
      "1,\"Neoplasms\",\"C04; Neoplasms\",-6.0645,-1.8433,2.00,1\r\n"
      "2,\" \",\"C04.557\",0.5000,2.2500,0.05,1000\r\n"
      "3,\"Lung, Diseases\",\"C08, x\",10,-2,3.17,3\r\n"
      "4,\"broken line\r\n"
      "5,\"Bad number\",\"E01\",1.0,***,1.00,2\r\n"
      "6,\"Last\",\"D01\",    1.5,   -0.5,   1.00,2";
  std::vector<MapPoint> points = ParseVosPoints(vos);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0].label, "Neoplasms");
  EXPECT_DOUBLE_EQ(points[0].x, -6.0645);
  EXPECT_DOUBLE_EQ(points[0].y, -1.8433);
  EXPECT_EQ(points[0].cluster, 1);
  EXPECT_TRUE(points[0].occupied());
  EXPECT_EQ(points[1].label, "");
  EXPECT_FALSE(points[1].occupied()) << "weight 0.05: no occurrences";
  EXPECT_EQ(points[1].cluster, 1000);
  EXPECT_EQ(points[2].label, "Lung, Diseases");
  EXPECT_DOUBLE_EQ(points[2].weight, 3.17);
  EXPECT_EQ(points[3].label, "Last");
  EXPECT_DOUBLE_EQ(points[3].x, 1.5) << "leading blanks of a number field";
}

// A label's own double quotes are doubled in vos.txt; a "," inside the label does not end
// it.
TEST(ParseVosPoints, UndoublesTheQuotesOfALabel) {
  const std::string vos =
      "id,label,description,x,y,normalized weight,cluster\r\n"
      "1,\"Say \"\"Ah\"\"\",\"C04\",1,2,2.00,1\r\n"
      "2,\"a\"\",\"\"b\",\"C05\",3,4,1.00,2\r\n"
      "3,\"open\"\",1,2,1.00,2";
  std::vector<MapPoint> points = ParseVosPoints(vos);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].label, "Say \"Ah\"");
  EXPECT_EQ(points[1].label, "a\",\"b");
  EXPECT_DOUBLE_EQ(points[1].x, 3);
}

// The coordinates are read to the very double a full decimal conversion gives, whatever
// their form: plain decimals of up to 17 digits, signs, exponents, points at either end.
TEST(ParseVosPoints, ReadsCoordinatesAsTheFullConversionDoes) {
  std::mt19937_64 rng(11);
  std::vector<std::string> texts = {"0",    "-0",   "-0.0", "1.",        ".5",
                                    "1e3",  "-2.5E-2", "007.50", "123456789012345",
                                    "1234567890123456", "0.1234567890123456789"};
  for (int i = 0; i < 3000; ++i) {
    std::string digits = std::to_string(rng() % 100000000000000000ULL);
    digits.resize(1 + rng() % digits.size());
    const std::size_t point = rng() % (digits.size() + 1);
    if (point > 0 && point < digits.size()) digits.insert(point, ".");
    texts.push_back((rng() % 2 ? "-" : "") + digits);
  }
  std::string vos = "id,label,description,x,y,normalized weight,cluster";
  for (const std::string& text : texts) vos += "\r\n1,\"a\",\"b\"," + text + ",0,1.00,1";
  const std::vector<MapPoint> points = ParseVosPoints(vos);
  ASSERT_EQ(points.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    double expected = 0;
    std::from_chars(texts[i].data(), texts[i].data() + texts[i].size(), expected);
    ASSERT_EQ(std::memcmp(&points[i].x, &expected, sizeof expected), 0) << texts[i];
  }
}

TEST(ReportText, ListsUpToTheLimitThenCountsTheRest) {
  RunFacts f;
  f.records = 30;
  f.without_ti = kListLimit + 5;
  for (std::size_t i = 0; i < kListLimit; ++i)
    f.without_ti_listed.emplace_back("n" + std::to_string(i + 1), std::to_string(100 + i));
  f.headings_not_found = 3;
  f.base_map = true;
  f.not_found_listed = {{"A", 4}, {"", 2}, {"B", 1}};
  std::string text = ReportText(f);
  EXPECT_NE(text.find("records without a ti row: 25\r\nno ti row: n1 PMID 100\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("no ti row: n20 PMID 119\r\nno ti row, not listed: 5\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("not found: 4 A\r\nnot found: 2 \r\nnot found: 1 B\r\nmap points: 0"),
            std::string::npos)
      << "every heading listed: no count of the rest";
  // Every line but the title and the source is "name: value", and every count a number.
  std::regex line_form("^[^:]+: [0-9]+( .*)?$");
  std::size_t start = 0;
  int lines = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    if (++lines <= 2) continue;
    std::string line = text.substr(start, end - start);
    if (line.rfind("no ti row: ", 0) == 0 || line.rfind("not found: ", 0) == 0) continue;
    EXPECT_TRUE(std::regex_match(line, line_form)) << line;
  }
  EXPECT_EQ(start, text.size()) << "the last line ends with CR LF";

  f.base_map = false;
  EXPECT_NE(ReportText(f).find("base map: korvane.dbf missing\r\n"), std::string::npos);
}

// Texts from the data never carry a control byte into the report (an escape sequence
// would act on the terminal it is shown on); tab stays.
TEST(ReportText, ControlBytesOfTheDataShowAsQuestionMarks) {
  RunFacts f;
  f.base_map = true;
  f.headings_not_found = 1;
  f.not_found_listed = {{"Bad\x1b]0;title\x07\x1b[2J\x7f\ttab\r", 2}};
  f.repeated_pmids = 1;
  f.repeated_listed = {{"12\x1b[31m", 2}};
  f.without_ti = 1;
  f.without_ti_listed = {{"n1", "9\n9"}};
  const std::string text = ReportText(f);
  EXPECT_NE(text.find("not found: 2 Bad?]0;title??[2J?\ttab?\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("repeated PMID: 12?[31m 2 times\r\n"), std::string::npos);
  EXPECT_NE(text.find("no ti row: n1 PMID 9?9\r\n"), std::string::npos);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 32 ? b != 127 : (c == '\r' || c == '\n' || c == '\t')) << int(b);
  }
}

TEST(OverlaySvg, LabelBytesBecomeWellFormedText) {
  MapPoint a{"Fish & <Chips> \"q\"", 0, 0, 2, 1};
  MapPoint b{"Caf\x82 \x01tab", 1, 1, 1, 2};            // code page 437: 0x82 is e-acute
  MapPoint c{"Caf\xC3\xA9 UTF-8", 2, 2, 1.5, 3};        // already UTF-8: kept
  std::string svg = OverlaySvg({a, b, c}, 3, 2);
  EXPECT_NE(svg.find("Fish &amp; &lt;Chips&gt; &quot;q&quot;"), std::string::npos);
  EXPECT_NE(svg.find("Caf\xC3\xA9  tab"), std::string::npos);
  EXPECT_NE(svg.find("Caf\xC3\xA9 UTF-8"), std::string::npos);
  EXPECT_EQ(svg.find('\x01'), std::string::npos);
  EXPECT_EQ(svg.find("<title>MeSH overlay: 3 records, 2 headings matched in the base map</title>"),
            svg.find("<title>"));
}

TEST(OverlaySvg, GreyDotsForEmptyPointsDiscsByWeightAndYPointingUp) {
  std::vector<MapPoint> points = {
      {"", -5, -5, 0.05, 1000}, {"Low left", -5, -5, 1, 1}, {"High right", 5, 5, 4, 2}};
  std::string svg = OverlaySvg(points, 1, 1);
  std::smatch m;
  std::regex disc("<circle cx=\"([0-9.]+)\" cy=\"([0-9.]+)\" r=\"([0-9.]+)\" fill=\"(#[0-9a-f]+)\"[^>]*><title>([^<]*)</title>");
  std::map<std::string, std::vector<double>> found;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), disc); it != std::sregex_iterator(); ++it)
    found[(*it)[5]] = {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])};
  ASSERT_EQ(found.size(), 2u) << "the empty point is no disc";
  EXPECT_GT(found["High right"][0], found["Low left"][0]);
  EXPECT_LT(found["High right"][1], found["Low left"][1]) << "larger y is higher up";
  EXPECT_NEAR(found["High right"][2] / found["Low left"][2], 2.0, 0.05) << "area follows the weight";
  EXPECT_NE(svg.find("fill=\"#b4b4b4\">\n<circle"), std::string::npos) << "the grey dots";
}

}  // namespace
}  // namespace korvane::report
