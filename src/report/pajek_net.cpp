// pajek.net: the network whose vertices are those of pajek.vec, in its order, placed as on
// the map and joined by the MeSH tree, so that Pajek draws the tree with the vector as
// vertex sizes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "report/overlay_text.h"
#include "report/report.h"

namespace korvane::report {
namespace {

// A coordinate of Pajek's box with four decimals.
void AppendCoordinate(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0.5;
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 4).ptr;
  out.append(buffer, end);
}

// The vertices' labels: the base map's label (else the tree number, else the id) as
// UTF-8, with the quote that Pajek cannot escape as an apostrophe. A label that more than
// one vertex has gets the vertex's tree number ("Neoplasms [C04]"), and one that repeats
// even so its vertex number, so that programs that know vertices by their labels
// (networkx) keep every vertex.
std::vector<std::string> VertexLabels(const OverlayView& view) {
  const std::vector<MapPoint>& points = view.points;
  std::vector<std::string> labels(points.size());
  std::unordered_map<std::string, std::size_t> times;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const MapPoint& p = points[i];
    std::string label = i < view.details.size() ? view.details[i].label : p.label;
    if (label.empty()) label = p.category.empty() ? p.id : p.category;
    label = Utf8Text(label);
    std::replace(label.begin(), label.end(), '"', '\'');
    ++times[label];
    labels[i] = std::move(label);
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (times[labels[i]] < 2 || points[i].category.empty()) continue;
    std::string tree = Utf8Text(points[i].category);
    std::replace(tree.begin(), tree.end(), '"', '\'');
    labels[i] += " [" + tree + "]";
  }
  std::unordered_set<std::string> used;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (used.insert(labels[i]).second) continue;
    std::string unique = labels[i] + " #" + std::to_string(i + 1);
    while (!used.insert(unique).second) unique += '\'';
    labels[i] = std::move(unique);
  }
  return labels;
}

}  // namespace

std::string PajekNet(const OverlayView& view) {
  const std::vector<MapPoint>& points = view.points;
  // The map's extent into the box 0..1, alike in both directions and centred; Pajek's y
  // runs down, the map's up.
  const auto [min_x, max_x, min_y, max_y] = ExtentOf(points);
  const double span = std::max({max_x - min_x, max_y - min_y, 1e-12});
  const double mid_x = (min_x + max_x) / 2, mid_y = (min_y + max_y) / 2;

  std::string out = "*Vertices " + std::to_string(points.size()) + "\r\n";
  std::unordered_map<std::string, std::size_t> vertex_of_category;
  const std::vector<std::string> labels = VertexLabels(view);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const MapPoint& p = points[i];
    out += std::to_string(i + 1) + " \"" + labels[i] + "\" ";
    AppendCoordinate(out, 0.5 + (p.x - mid_x) / span);
    out += ' ';
    AppendCoordinate(out, 0.5 - (p.y - mid_y) / span);
    out += "\r\n";
    if (!p.category.empty()) vertex_of_category.emplace(p.category, i + 1);
  }
  // Each point to its parent: the point of its tree number less the last part, or of the
  // nearest ancestor that has one.
  out += "*Edges\r\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::string category = points[i].category;
    for (std::size_t dot; (dot = category.rfind('.')) != std::string::npos;) {
      category.resize(dot);
      auto parent = vertex_of_category.find(category);
      if (parent != vertex_of_category.end()) {
        out += std::to_string(i + 1) + " " + std::to_string(parent->second) + "\r\n";
        break;
      }
    }
  }
  return out;
}

}  // namespace korvane::report
