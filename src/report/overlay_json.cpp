// overlay.json: the overlay as a VOSviewer JSON map, which VOSviewer and VOSviewer Online
// open. Every point is an item with its label, place, cluster, two weights (the direct
// occurrences of its heading and the rolled-up weight of vos.txt), the average
// publication year of the records behind it as a score, a description with the counts and
// the first titles, and a link to those records in PubMed.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <set>

#include "report/overlay_text.h"
#include "report/report.h"
#include "value/text.h"

namespace korvane::report {
namespace {

constexpr int kOtherCluster = 4;  // the points outside the three named clusters
constexpr const char* kPubMedSearch = "https://pubmed.ncbi.nlm.nih.gov/?term=";


// A number in its shortest exact form ("-3.21", "2"); 0 for what JSON cannot hold.
void AppendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  out.append(buffer, end);
}

// A number rounded to `places` decimals, without trailing zeros.
std::string Rounded(double v, int places) {
  char buffer[64];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, places).ptr;
  std::string text(buffer, end);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// Text for the HTML of a description (already UTF-8).
std::string Html(std::string_view utf8) { return MarkupText(utf8, false); }

int JsonCluster(int output_cluster) {
  return output_cluster >= 1 && output_cluster <= 3 ? output_cluster : kOtherCluster;
}

bool WholeNumber(std::string_view id) {
  return !id.empty() && id.size() <= 15 && id.find_first_not_of("0123456789") == std::string::npos &&
         (id.size() == 1 || id[0] != '0');
}

}  // namespace

std::string OverlayJsonRefusal(const OverlayView& view) {
  const std::vector<MapPoint>& points = view.points;
  if (view.unreadable_lines > 0)
    return "a line of vos.txt without a place or weight";
  if (points.size() < 3) return "fewer than 3 map points";
  std::set<std::string> ids;
  for (const MapPoint& p : points) {
    if (p.id.empty()) return "a map point without an id";
    if (!ids.insert(p.id).second) return "map point id " + p.id + " occurs twice";
    if (!std::isfinite(p.weight) || p.weight < 0) return "map point " + p.id + " has a negative weight";
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return "map point " + p.id + " has no place";
    const int cluster = JsonCluster(p.cluster);
    if (cluster < 1 || cluster > 1000) return "map point " + p.id + " has a cluster outside 1 to 1000";
  }
  const bool one_spot = std::all_of(points.begin(), points.end(), [&](const MapPoint& p) {
    return p.x == points.front().x && p.y == points.front().y;
  });
  if (one_spot) return "all map points at one spot";
  return {};
}

namespace {

// The item's description: the tree number, the counts and the first titles, as HTML.
std::string ItemDescription(const std::string& label, const MapPoint& p, const PointDetail* d) {
  std::string text;
  text.reserve(256);
  text += "<p><b>";
  text += Html(label);
  text += "</b> ";
  text += Html(p.category);
  text += "</p><p>Occurrences of the heading: ";
  text += std::to_string(d != nullptr ? d->own : 0);
  text += "<br>Rolled-up weight: ";
  text += Rounded(p.weight, 2);
  if (d == nullptr) return text + "</p>";
  if (d->rolled_up) text += " (counts of the headings below it included)";
  text += "<br>Records: ";
  text += std::to_string(d->records);
  if (d->years > 0) {
    text += "<br>Average publication year: ";
    text += Rounded(d->year_sum / static_cast<double>(d->years), 1);
  }
  text += "</p>";
  if (!d->titles.empty()) {
    text += "<ul>";
    for (const std::string& title : d->titles) {
      text += "<li>";
      text += Html(title);
      text += "</li>";
    }
    text += "</ul>";
  }
  return text;
}

// The PubMed search for the item's first records: "…?term=1%5Buid%5D+OR+2%5Buid%5D".
std::string ItemUrl(const PointDetail& d) {
  std::string url = kPubMedSearch;
  std::string_view rest = d.pmids;
  for (bool first = true; !rest.empty(); first = false) {
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (!first) url += "+OR+";
    url.append(rest.substr(0, end));
    url += "%5Buid%5D";
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return url;
}

// The id of a point as its item carries it: a number when it is a whole number.
void AppendId(std::string& out, const MapPoint& p) {
  if (WholeNumber(p.id)) out += p.id;
  else AppendJsonString(out, Utf8Text(p.id));
}

// The links of the network (the items' array is still open): the strongest
// co-occurrences of the points' headings in the records.
void AppendLinks(std::string& out, const OverlayView& view) {
  if (view.links.empty()) return;
  out += "\n],\n\"links\": [";
  for (std::size_t i = 0; i < view.links.size(); ++i) {
    const OverlayView::Link& link = view.links[i];
    out += i == 0 ? "\n{\"source_id\": " : ",\n{\"source_id\": ";
    AppendId(out, view.points[link.source]);
    out += ", \"target_id\": ";
    AppendId(out, view.points[link.target]);
    out += ", \"strength\": " + std::to_string(link.strength) + "}";
  }
}

// One point as an item of the network.
void AppendItem(std::string& out, const MapPoint& p, const PointDetail* d, bool first) {
  std::string label = d != nullptr ? d->label : p.label;
  if (label.empty()) label = p.category.empty() ? p.id : p.category;
  label = Utf8Text(label);
  out += first ? "{" : ",\n{";
  out += "\"id\": ";
  AppendId(out, p);
  out += ", \"label\": ";
  AppendJsonString(out, label);
  out += ", \"description\": ";
  AppendJsonString(out, ItemDescription(label, p, d));
  if (d != nullptr && !d->pmids.empty()) {
    out += ", \"url\": ";
    AppendJsonString(out, Utf8Text(ItemUrl(*d)));
  }
  const std::int64_t own = d != nullptr ? d->own : 0;
  out += ", \"x\": ";
  AppendNumber(out, p.x);
  out += ", \"y\": ";
  AppendNumber(out, p.y);
  out += ", \"cluster\": " + std::to_string(JsonCluster(p.cluster));
  out += ", \"weights\": {\"Occurrences\": " + std::to_string(own) + ", \"Rolled-up weight\": ";
  AppendNumber(out, p.weight);
  out += "}, \"scores\": {\"Avg. pub. year\": ";
  if (d != nullptr && d->years > 0) out += Rounded(d->year_sum / static_cast<double>(d->years), 4);
  else out += "null";
  out += "}}";
}

// The clusters that have points, by their names.
void AppendClusters(std::string& out, const OverlayView& view) {
  out += "\n],\n\"clusters\": [";
  bool first = true;
  for (int i = 0; i < 4; ++i) {
    const int cluster = i < 3 ? i + 1 : 1000;
    if (!std::any_of(view.points.begin(), view.points.end(),
                     [&](const MapPoint& p) { return JsonCluster(p.cluster) == JsonCluster(cluster); }))
      continue;
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"cluster\": " + std::to_string(JsonCluster(cluster)) + ", \"label\": ";
    std::string name = view.cluster_names[i];
    if (name.empty()) name = i < 3 ? "cluster " + std::to_string(cluster) : "other clusters";
    AppendJsonString(out, name);
    out += "}";
  }
  out += "\n]\n},\n";
}

// What VOSviewer is told of the map as a whole: the item size, the terms, the title and
// how to read the weights.
void AppendConfigAndInfo(std::string& out, const OverlayView& view) {
  out += "\"config\": {\n\"parameters\": {\"item_size\": \"Occurrences\"},\n"
         "\"terminology\": {\"item\": \"MeSH heading\", \"items\": \"MeSH headings\"}\n},\n";
  out += "\"info\": {\"title\": ";
  AppendJsonString(out, Utf8Text(view.title));
  out += ", \"description\": ";
  const std::string links_note =
      view.links.empty() ? "" : "<p>Links join headings that occur together: their strength is the number of "
                                "records indexed with both (the " + std::to_string(kLinksKept) +
                                " strongest).</p>";
  AppendJsonString(out,
               "<p>Each item is a point of the MeSH base map. Occurrences: how often its heading "
               "occurs in the records; Rolled-up weight: log2 of the count plus one, with the "
               "counts of the headings below a category added to it, as in vos.txt. "
               "Avg. pub. year: the mean publication year of the records behind the item. "
               "Clicking an item opens its records in PubMed (the first 200).</p>" + links_note);
  out += "}\n}\n";
}

}  // namespace

void WriteOverlayJson(const OverlayView& view, const OutputSink& put) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::string out = "{\n\"network\": {\n\"items\": [\n";
  for (std::size_t i = 0; i < view.points.size(); ++i) {
    AppendItem(out, view.points[i], i < view.details.size() ? &view.details[i] : nullptr, i == 0);
    if (out.size() >= kPiece) {
      put(out);
      out.clear();
    }
  }
  AppendLinks(out, view);
  AppendClusters(out, view);
  AppendConfigAndInfo(out, view);
  put(out);
}

std::string OverlayJson(const OverlayView& view) {
  std::string whole;
  WriteOverlayJson(view, [&](std::string_view piece) { whole.append(piece); });
  return whole;
}

}  // namespace korvane::report
