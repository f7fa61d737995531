// compare.csv, compare.json and compare.txt.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "compare/compare.h"
#include "export/export.h"
#include "report/overlay_text.h"

namespace korvane::compare {
namespace {

using report::AppendJsonString;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kListed = 20;

// A number in its shortest exact form; 0 for what has no value.
std::string Num(double v) {
  if (!std::isfinite(v)) v = 0;
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}


const report::BaseEntry& Entry(const Comparison& c, int record) {
  return c.a.map.entries()[static_cast<std::size_t>(record)];
}

// The figure of each base map record that is a heading's point; -1 for the others.
std::vector<int> FigureOfRecord(const Comparison& c) {
  std::vector<int> of(c.a.map.entries().size(), -1);
  for (std::size_t i = 0; i < c.figures.size(); ++i) {
    const int point = c.figures[i].point;
    if (point >= 0 && of[static_cast<std::size_t>(point)] < 0) of[static_cast<std::size_t>(point)] = static_cast<int>(i);
  }
  return of;
}

int Cluster(const HeadingFigures& f) {
  if (f.q >= kSignificant) return 3;
  return f.difference < 0 ? 1 : 2;
}

std::string SetLine(const LoadedSet& set, char letter) {
  return std::string(1, letter) + ": " + set.source.text + ", " + std::to_string(set.records.records()) + " records";
}

}  // namespace

std::string CompareCsv(const Comparison& c) {
  std::string out(kByteOrderMark);
  out += "heading,tree,point,x,y,a,b,share_a,share_b,difference,log2_ratio,z,p,q\r\n";
  for (const HeadingFigures& f : c.figures) {
    exports::AppendCsvText(out, f.heading);
    out += ',';
    exports::AppendCsvText(out, f.tree);
    if (f.point >= 0) {
      const report::BaseEntry& e = Entry(c, f.point);
      out += "," + Num(e.id) + "," + Num(e.x) + "," + Num(e.y);
    } else {
      out += ",,,";
    }
    out += "," + std::to_string(f.a) + "," + std::to_string(f.b);
    for (const double v : {f.share_a, f.share_b, f.difference, f.log2_ratio, f.z, f.p, f.q}) out += "," + Num(v);
    out += "\r\n";
  }
  return out;
}

namespace {

std::string ItemDescription(const HeadingFigures& f, const report::BaseEntry& e) {
  std::string d = "<p><b>" + report::MarkupText(f.heading) + "</b> " + report::MarkupText(e.category) + "</p>";
  d += "<p>Records in A: " + std::to_string(f.a) + " (" + Num(std::round(f.share_a * 1e6) / 1e4) + "%)";
  d += "<br>Records in B: " + std::to_string(f.b) + " (" + Num(std::round(f.share_b * 1e6) / 1e4) + "%)";
  d += "<br>log2 ratio B/A: " + Num(std::round(f.log2_ratio * 1e3) / 1e3);
  d += "<br>z: " + Num(std::round(f.z * 1e3) / 1e3) + ", q: " + Num(f.q) + "</p>";
  return d;
}

void AppendItem(std::string& out, const Comparison& c, int record, const HeadingFigures* f) {
  const report::BaseEntry& e = Entry(c, record);
  std::string label = report::Utf8Text(e.label.empty() ? e.mesh : e.label);
  if (label.empty()) label = Num(e.id);
  out += "{\"id\": " + Num(e.id) + ", \"label\": ";
  AppendJsonString(out, label);
  if (f != nullptr) {
    out += ", \"description\": ";
    AppendJsonString(out, ItemDescription(*f, e));
  }
  out += ", \"x\": " + Num(e.x) + ", \"y\": " + Num(e.y);
  out += ", \"cluster\": " + std::to_string(f != nullptr ? Cluster(*f) : 3);
  const std::int64_t a = f != nullptr ? f->a : 0, b = f != nullptr ? f->b : 0;
  out += ", \"weights\": {\"Records in A\": " + std::to_string(a) + ", \"Records in B\": " + std::to_string(b) +
         ", \"Records in A and B\": " + std::to_string(a + b) + "}";
  out += ", \"scores\": {\"log2 ratio B/A\": " + (f != nullptr ? Num(f->log2_ratio) : std::string("null")) + "}}";
}

// The diverging scale of the picture (blue for A, orange for B), light in the middle.
constexpr const char* kScoreColours[] = {"#2166ac", "#67a9cf", "#f7f7f7", "#f1a340", "#b35806"};

void AppendConfig(std::string& out, const Comparison& c) {
  double largest = 1;
  for (const HeadingFigures& f : c.figures) {
    if (f.point >= 0) largest = std::max(largest, std::fabs(f.log2_ratio));
  }
  largest = std::ceil(largest);
  std::string colours;
  for (const char* colour : kScoreColours) colours += std::string(colours.empty() ? "" : ", ") + "\"" + colour + "\"";
  out += "\"config\": {\n\"parameters\": {\"item_size\": \"Records in A and B\", \"item_color\": \"log2 ratio B/A\", "
         "\"min_score\": " + Num(-largest) + ", \"max_score\": " + Num(largest) + ", \"score_colors\": [" + colours +
         "]},\n\"color_schemes\": {\"score\": [" + colours + "]},\n"
         "\"terminology\": {\"item\": \"MeSH heading\", \"items\": \"MeSH headings\"}\n},\n";
  out += "\"info\": {\"title\": ";
  AppendJsonString(out, report::Utf8Text("Comparison of A (" + c.a.source.text + ") and B (" + c.b.source.text + ")"));
  out += ", \"description\": ";
  AppendJsonString(out, "<p>" + report::MarkupText(report::Utf8Text(SetLine(c.a, 'A')), false) + ".<br>" +
                            report::MarkupText(report::Utf8Text(SetLine(c.b, 'B')), false) +
                            ".</p><p>Score: log2 of the share of the records in B over the share in A (0.5 "
                            "added to each count); positive where B is stronger. Clusters: significantly "
                            "stronger in A or in B (Benjamini-Hochberg q &lt; 0.05), and the rest. Links: "
                            "records of both sets indexed with both headings (the 1000 strongest).</p>");
  out += "}\n}\n";
}

}  // namespace

std::string CompareJson(const Comparison& c) {
  const std::vector<int> figure_of = FigureOfRecord(c);
  std::string out = "{\n\"network\": {\n\"items\": [\n";
  bool first = true;
  for (const int record : c.a.map.points()) {
    out += first ? "" : ",\n";
    first = false;
    const int f = figure_of[static_cast<std::size_t>(record)];
    AppendItem(out, c, record, f >= 0 ? &c.figures[static_cast<std::size_t>(f)] : nullptr);
  }
  out += "\n],\n\"links\": [";
  for (std::size_t i = 0; i < c.links.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += "{\"source_id\": " + Num(Entry(c, c.links[i].source).id) + ", \"target_id\": " +
           Num(Entry(c, c.links[i].target).id) + ", \"strength\": " + std::to_string(c.links[i].strength) + "}";
  }
  out += "\n],\n\"clusters\": [\n{\"cluster\": 1, \"label\": \"Stronger in A (q < 0.05)\"},\n"
         "{\"cluster\": 2, \"label\": \"Stronger in B (q < 0.05)\"},\n"
         "{\"cluster\": 3, \"label\": \"No significant difference\"}\n]\n},\n";
  AppendConfig(out, c);
  return out;
}

std::string CompareText(const Comparison& c) {
  std::string out = "korvane-compare\r\n" + SetLine(c.a, 'A') + "\r\n" + SetLine(c.b, 'B') + "\r\n";
  if (c.filter.major_only) out += "headings: major topics only\r\n";
  if (c.filter.no_check_tags) out += "headings: check tags left out\r\n";
  out += report::DiversityLines(report::DiversityOf(c.a.records, c.a.map), "A ");
  out += report::DiversityLines(report::DiversityOf(c.b.records, c.b.map), "B ");
  std::int64_t stronger_a = 0, stronger_b = 0;
  for (const HeadingFigures& f : c.figures) {
    if (f.q < kSignificant) ++(f.difference < 0 ? stronger_a : stronger_b);
  }
  out += "headings compared: " + std::to_string(c.figures.size()) + "\r\n";
  out += "stronger in A (q < 0.05): " + std::to_string(stronger_a) + "\r\n";
  out += "stronger in B (q < 0.05): " + std::to_string(stronger_b) + "\r\n";
  out += "smallest q: q, p, z, log2 ratio B/A, records in A, records in B, heading\r\n";
  for (std::size_t i = 0; i < std::min(kListed, c.figures.size()); ++i) {
    const HeadingFigures& f = c.figures[i];
    out += report::Significant(f.q) + " " + report::Significant(f.p) + " " + report::Significant(f.z) + " " +
           report::Significant(f.log2_ratio) + " " + std::to_string(f.a) + " " + std::to_string(f.b) + " " +
           f.heading + "\r\n";
  }
  return out;
}

}  // namespace korvane::compare
