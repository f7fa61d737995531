// The report's pieces that the whole runs do not reach easily: reading the points of
// vos.txt, the list limits of the report text, and the picture's handling of label bytes
// and of the map's direction.
#include "report/report.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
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

  // Kept, every line is a point: those not read with what of them was read.
  std::int64_t skipped = 0;
  points = ParseVosPoints(vos, &skipped, /*keep_unreadable=*/true);
  EXPECT_EQ(skipped, 2);
  ASSERT_EQ(points.size(), 6u);
  EXPECT_TRUE(points[0].readable && points[2].readable && points[5].readable);
  EXPECT_FALSE(points[3].readable);
  EXPECT_EQ(points[3].id, "4");
  EXPECT_FALSE(points[4].readable);
  EXPECT_EQ(points[4].label, "Bad number");
  EXPECT_EQ(points[4].category, "E01");
  EXPECT_DOUBLE_EQ(points[4].x, 1.0);
  EXPECT_TRUE(std::isnan(points[4].y));
  EXPECT_EQ(points[4].cluster, 2);
  EXPECT_TRUE(points[4].occupied()) << "its weight was read";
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
  f.mesh_year = 2017;
  f.occurrences = 8;
  f.occurrences_not_found = 7;
  f.years = {{2016, 3}, {2017, 1}, {2019, 2}, {2020, 1}};
  std::string text = ReportText(f);
  EXPECT_NE(text.find("\r\nbase map MeSH year: 2017\r\n"
                      "occurrences whose heading the base map lacks: 7 of 8 (87.5%)\r\n"
                      "records newer than the base map: 3 (publication years up to 2020); make "
                      "the base map from the current MeSH tree (README, \"Making the base map\")"
                      "\r\n"),
            std::string::npos)
      << text;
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

  // A map without its year, or one as new as the records: no line about newer records.
  for (const int year : {0, 2020, 2024}) {
    f.mesh_year = year;
    text = ReportText(f);
    EXPECT_EQ(text.find("newer than the base map"), std::string::npos) << year;
    EXPECT_NE(text.find(year == 0 ? "\r\nbase map MeSH year: unknown\r\n"
                                  : "\r\nbase map MeSH year: " + std::to_string(year) + "\r\n"),
              std::string::npos);
  }
  f.occurrences = 0;
  f.occurrences_not_found = 0;
  EXPECT_NE(ReportText(f).find("lacks: 0 of 0 (0.0%)\r\n"), std::string::npos);

  f.base_map = false;
  text = ReportText(f);
  EXPECT_NE(text.find("base map: korvane.dbf missing\r\noverlay: skipped (no vos.txt, pajek.vec, "
                      "pajek.net, overlay.svg, overlay.json); make the base map with "
                      "korvane-basemap (README, \"Making the base map\")\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("MeSH year"), std::string::npos);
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

OverlayView ViewOf(std::vector<MapPoint> points) {
  OverlayView view;
  view.title = "MeSH overlay of folder: 3 records, 2 headings matched in the base map";
  view.points = std::move(points);
  return view;
}

TEST(OverlaySvg, LabelBytesBecomeWellFormedText) {
  MapPoint a{"Fish & <Chips> \"q\"", 0, 0, 2, 1};
  MapPoint b{"Caf\x82 \x01tab", 1, 1, 1, 2};            // a stray byte: U+FFFD
  MapPoint c{"Caf\xC3\xA9 UTF-8", 2, 2, 1.5, 3};        // already UTF-8: kept
  std::string svg = OverlaySvg(ViewOf({a, b, c}));
  EXPECT_NE(svg.find("Fish &amp; &lt;Chips&gt; &quot;q&quot;"), std::string::npos);
  EXPECT_NE(svg.find("Caf\xEF\xBF\xBD  tab"), std::string::npos);
  EXPECT_NE(svg.find("Caf\xC3\xA9 UTF-8"), std::string::npos);
  EXPECT_EQ(svg.find('\x01'), std::string::npos);
  EXPECT_EQ(svg.find("<title>MeSH overlay of folder: 3 records, 2 headings matched in the base map</title>"),
            svg.find("<title>"));
}

TEST(OverlaySvg, GreyDotsForEmptyPointsDiscsByWeightAndYPointingUp) {
  std::vector<MapPoint> points = {
      {"", -5, -5, 0.05, 1000}, {"Low left", -5, -5, 1, 1}, {"High right", 5, 5, 4, 2}};
  std::string svg = OverlaySvg(ViewOf(points));
  std::smatch m;
  std::regex disc("<circle cx=\"([0-9.]+)\" cy=\"([0-9.]+)\" r=\"([0-9.]+)\" fill=\"(#[0-9a-f]+)\"[^>]*><title>([^ <]*[^<]*) \\(");
  std::map<std::string, std::vector<double>> found;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), disc); it != std::sregex_iterator(); ++it)
    found[(*it)[5]] = {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])};
  ASSERT_EQ(found.size(), 2u) << "the empty point is no disc";
  EXPECT_GT(found["High right"][0], found["Low left"][0]);
  EXPECT_LT(found["High right"][1], found["Low left"][1]) << "larger y is higher up";
  EXPECT_NEAR(found["High right"][2] / found["Low left"][2], 2.0, 0.05) << "area follows the weight";
  EXPECT_NE(svg.find("fill=\"#cccccc\">\n<circle"), std::string::npos) << "the grey dots";
}

// A category point with counts rolled up from below is a ring of its weight, with a disc
// for its own heading's occurrences inside; the hover texts give label, own occurrences
// and rolled-up weight; the legend names the clusters.
TEST(OverlaySvg, RollUpPointsAreRingsAndTheLegendNamesTheClusters) {
  OverlayView view = ViewOf({{"Animals", 0, 0, 4.39, 1000, "7", "B01.050"},
                             {"Humans", 1, 1, 3.0, 1000, "8", "B01.050.150.900"},
                             {"Enzymes", 2, 0, 2.0, 2, "9", "D08.811"}});
  view.details.resize(3);
  view.details[0] = {"Animals", 3, true, 5};
  view.details[1] = {"Humans", 7, false, 7};
  view.details[2] = {"Enzymes", 0, true, 2};
  view.cluster_names[1] = "Chemicals and Drugs [D]";
  view.cluster_names[3] = "13 MeSH branches (A B F G H I J K L M N V Z)";
  const std::string svg = OverlaySvg(view);
  std::regex ring("<circle [^>]*stroke=\"#[0-9a-f]+\"><title>([^<]*)</title>");
  std::regex filled("<circle [^>]*fill=\"#[0-9a-f]+\" stroke=\"#[0-9a-f]+\"><title>([^<]*)</title>");
  const std::string rings = svg.substr(svg.find("fill=\"none\""));
  std::vector<std::string> ring_titles, disc_titles;
  for (auto it = std::sregex_iterator(rings.begin(), rings.end(), ring); it != std::sregex_iterator(); ++it)
    ring_titles.push_back((*it)[1]);
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), filled); it != std::sregex_iterator(); ++it)
    disc_titles.push_back((*it)[1]);
  EXPECT_EQ(ring_titles, (std::vector<std::string>{
                             "Animals (own occurrences 3, rolled-up weight 4.39)",
                             "Enzymes (own occurrences 0, rolled-up weight 2.00)"}));
  EXPECT_EQ(disc_titles, (std::vector<std::string>{
                             "Animals (own occurrences 3, rolled-up weight 4.39)",
                             "Humans (own occurrences 7, rolled-up weight 3.00)"}))
      << "Enzymes has no occurrences of its own: a ring without a disc";
  EXPECT_NE(svg.find(">cluster 2: Chemicals and Drugs [D]</text>"), std::string::npos);
  EXPECT_NE(svg.find(">other clusters: 13 MeSH branches (A B F G H I J K L M N V Z)</text>"), std::string::npos);
  EXPECT_EQ(svg.find("cluster 1:"), std::string::npos) << "a cluster without points has no entry";
  EXPECT_NE(svg.find("rings are categories"), std::string::npos) << "the caption says what rings are";
}

TEST(ClusterName, NamesTheBranchesOrTheSubtreeOfTheCluster) {
  OverlayView view = ViewOf({{"", 0, 0, 0.05, 1, "1", "C04"},
                             {"", 0, 0, 0.05, 1, "2", "C04.557"},
                             {"", 0, 0, 0.05, 2, "3", "C14"},
                             {"", 0, 0, 0.05, 2, "4", "C08.381"},
                             {"", 0, 0, 0.05, 3, "5", "E01"},
                             {"", 0, 0, 0.05, 3, "6", "D27.505"},
                             {"", 0, 0, 0.05, 1000, "7", "A01"},
                             {"", 0, 0, 0.05, 1000, "8", "B01"},
                             {"", 0, 0, 0.05, 1000, "9", "Z01.107"}});
  view.details.resize(9);
  view.details[0].label = "Neoplasms";
  EXPECT_EQ(ClusterName(view, 1), "Neoplasms [C04]");
  EXPECT_EQ(ClusterName(view, 2), "Diseases [C]");
  EXPECT_EQ(ClusterName(view, 3), "Chemicals and Drugs [D]; "
                                  "Analytical, Diagnostic and Therapeutic Techniques and Equipment [E]");
  EXPECT_EQ(ClusterName(view, 1000), "3 MeSH branches (A B Z)");
  EXPECT_EQ(ClusterName(view, 7), "") << "no points";
}

// VOSviewer Online refuses such maps; the file is then not written.
TEST(OverlayJsonRefusal, NamesWhatTheViewerWouldRefuse) {
  const MapPoint a{"A", 0, 0, 1, 1, "1", "A01"}, b{"B", 1, 0, 0.05, 2, "2", "B01"},
      c{"C", 0, 1, 2, 1000, "3", "C01"};
  struct Case {
    std::vector<MapPoint> points;
    std::int64_t unreadable;
    std::string reason;
  };
  MapPoint no_id = c, same_id = c, negative = c, nan = c;
  no_id.id = "";
  same_id.id = "1";
  negative.weight = -1;
  nan.x = std::nan("");
  MapPoint a_at_origin = a, b_at_origin = b, c_at_origin = c;
  b_at_origin.x = 0;
  c_at_origin.y = 0;
  const Case cases[] = {
      {{a, b, c}, 0, ""},
      {{a, b}, 0, "fewer than 3 map points"},
      {{a, b, no_id}, 0, "a map point without an id"},
      {{a, b, same_id}, 0, "map point id 1 occurs twice"},
      {{a, b, negative}, 0, "map point 3 has a negative weight"},
      {{a, b, nan}, 0, "map point 3 has no place"},
      {{a_at_origin, b_at_origin, c_at_origin}, 0, "all map points at one spot"},
      {{a, b, c}, 1, "a line of vos.txt without a place or weight"},
  };
  for (const Case& k : cases) {
    OverlayView view = ViewOf(k.points);
    view.unreadable_lines = k.unreadable;
    EXPECT_EQ(OverlayJsonRefusal(view), k.reason);
  }
}

TEST(OverlayJson, ItemsWithWeightsScoresLinksAndEscapedText) {
  OverlayView view = ViewOf({{"", 0, 0, 0.05, 1000, "1", "A01"},
                             {"Q \"x\"\\y", -1.5, 2.25, 3.17, 3, "2", "E01"},
                             {"Z", 1, 1, 1, 2, "X7", "D01"}});
  view.details.resize(3);
  view.details[0].label = "Body Regions";
  view.details[1] = {"Q \"x\"\\y", 2, false, 3, 2, 4039, {"T<1>", "T2"}, "11 22 33", 3};
  view.details[2].label = "Z";
  view.cluster_names[2] = "Analytical [E]";
  const std::string json = OverlayJson(view);
  EXPECT_NE(json.find("{\"id\": 1, \"label\": \"Body Regions\""), std::string::npos)
      << "every point labelled, a blank vos.txt label taken from the base map";
  EXPECT_NE(json.find("{\"id\": 2, \"label\": \"Q \\\"x\\\"\\\\y\""), std::string::npos);
  EXPECT_NE(json.find("{\"id\": \"X7\""), std::string::npos) << "an id that is no number is a text";
  EXPECT_NE(json.find("\"url\": \"https://pubmed.ncbi.nlm.nih.gov/?term=11%5Buid%5D+OR+22%5Buid%5D+OR+33%5Buid%5D\""),
            std::string::npos);
  EXPECT_NE(json.find("\"x\": -1.5, \"y\": 2.25, \"cluster\": 3, \"weights\": {\"Occurrences\": 2, "
                      "\"Rolled-up weight\": 3.17}, \"scores\": {\"Avg. pub. year\": 2019.5}"),
            std::string::npos);
  EXPECT_NE(json.find("\"cluster\": 4, \"weights\": {\"Occurrences\": 0, \"Rolled-up weight\": 0.05}, "
                      "\"scores\": {\"Avg. pub. year\": null}"),
            std::string::npos)
      << "the points outside the named clusters in a cluster of their own";
  EXPECT_NE(json.find("<li>T&lt;1&gt;</li><li>T2</li>"), std::string::npos);
  EXPECT_NE(json.find("{\"cluster\": 3, \"label\": \"Analytical [E]\"}"), std::string::npos);
  EXPECT_NE(json.find("\"item_size\": \"Occurrences\""), std::string::npos);
  EXPECT_NE(json.find("\"info\": {\"title\": \"MeSH overlay of folder:"), std::string::npos);
}

TEST(OverlayJson, LinksBetweenTheItemsByTheirIdsBeforeTheClusters) {
  OverlayView view = ViewOf({{"A", 0, 0, 1, 1, "1", "A01"}, {"B", 1, 0, 1, 1, "2", "A02"},
                             {"Z", 1, 1, 1, 2, "X7", "D01"}});
  EXPECT_EQ(OverlayJson(view).find("\"links\""), std::string::npos) << "no links, no array";
  StudyFacts study;
  study.links = {{2, 1, 5}, {1, 42, 3}, {1, 2, 2}};  // id 42 is no point of the view
  view.links = LinksAtPoints(study, view.points);
  ASSERT_EQ(view.links.size(), 2u);
  view.links.push_back({0, 2, 1});  // to the point whose id is a text
  const std::string json = OverlayJson(view);
  EXPECT_NE(json.find("}\n],\n\"links\": [\n{\"source_id\": 2, \"target_id\": 1, \"strength\": 5},\n"
                      "{\"source_id\": 1, \"target_id\": 2, \"strength\": 2},\n"
                      "{\"source_id\": 1, \"target_id\": \"X7\", \"strength\": 1}\n],\n\"clusters\": ["),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("the number of records indexed with both (the 1000 strongest)"), std::string::npos);
}

TEST(OverlayJson, AMapOfManyPointsGoesOutInPiecesThatMakeTheWhole) {
  std::vector<MapPoint> points;
  for (int i = 1; i <= 3000; ++i)
    points.push_back({"", static_cast<double>(i % 97), static_cast<double>(i % 89), 1.5, 1 + i % 3,
                      std::to_string(i), "C04." + std::to_string(i)});
  OverlayView view = ViewOf(points);
  view.details.resize(points.size());
  for (PointDetail& d : view.details) {
    d.label = "Heading";
    d.records = 200;
    for (int k = 0; k < 200; ++k) d.pmids += (k > 0 ? " " : "") + std::to_string(30000000 + k);
    d.pmids_linked = 200;
  }
  std::vector<std::size_t> sizes;
  std::string joined;
  WriteOverlayJson(view, [&](std::string_view piece) {
    sizes.push_back(piece.size());
    joined.append(piece);
  });
  EXPECT_EQ(joined, OverlayJson(view));
  ASSERT_GT(sizes.size(), 10u) << "a large map is never held whole";
  for (std::size_t size : sizes) EXPECT_LT(size, 80u * 1024);
  EXPECT_NE(joined.find("?term=30000000%5Buid%5D+OR+30000001%5Buid%5D"), std::string::npos);
  EXPECT_NE(joined.find("30000199%5Buid%5D\""), std::string::npos);
}

TEST(PajekNet, VerticesInOrderInTheBoxAndEdgesToTheNearestAncestor) {
  OverlayView view = ViewOf({{"", -10, 10, 0.05, 1, "1", "C04"},
                             {"", 10, -10, 0.05, 1, "2", "C04.557.470"},
                             {"", 0, 0, 0.05, 1, "3", "C04.557"},
                             {"", 0, 0, 0.05, 1, "4", "C04.557.470.200.400"},
                             {"", 0, 0, 0.05, 1, "5", "D01"}});
  view.details.resize(5);
  view.details[0].label = "Neo \"plasms\"";
  const std::string net = PajekNet(view);
  EXPECT_EQ(net.substr(0, net.find("3 ")),
            "*Vertices 5\r\n1 \"Neo 'plasms'\" 0.0000 0.0000\r\n2 \"C04.557.470\" 1.0000 1.0000\r\n");
  EXPECT_EQ(net.substr(net.find("*Edges")), "*Edges\r\n2 3\r\n3 1\r\n4 2\r\n");
}

// Tools that know vertices by their labels keep every vertex: a repeated label gets the
// tree number, and one that repeats even so the vertex number; a place not read is the
// middle of the box, and the box is that of the places read.
TEST(PajekNet, LabelsAreUnique) {
  OverlayView view = ViewOf({{"Nose", 0, 0, 1, 1, "1", "A04.531"},
                             {"Nose", 10, 10, 1, 1, "2", "A09.531"},
                             {"Nose", 5, 5, 1, 1, "3", "A09.531"},
                             {"Nose [A04.531]", 5, 5, 1, 1, "4", "X01"},
                             {"Ear", 5, 5, 1, 1, "5", ""},
                             {"Ear", 5, 5, 1, 1, "6", ""},
                             {"Eye", 0, 0, 1, 1, "7", "A01"}});
  view.points[6].x = std::numeric_limits<double>::quiet_NaN();
  view.points[6].readable = false;
  const std::string net = PajekNet(view);
  EXPECT_EQ(net.substr(0, net.find("*Edges")),
            "*Vertices 7\r\n"
            "1 \"Nose [A04.531]\" 0.0000 1.0000\r\n"
            "2 \"Nose [A09.531]\" 1.0000 0.0000\r\n"
            "3 \"Nose [A09.531] #3\" 0.5000 0.5000\r\n"
            "4 \"Nose [A04.531] #4\" 0.5000 0.5000\r\n"
            "5 \"Ear\" 0.5000 0.5000\r\n"
            "6 \"Ear #6\" 0.5000 0.5000\r\n"
            "7 \"Eye\" 0.5000 1.0000\r\n");
}

}  // namespace
}  // namespace korvane::report
