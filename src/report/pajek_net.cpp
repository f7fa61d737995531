// pajek.net: the network whose vertices are those of pajek.vec, in its order, placed as on
// the map and joined by the MeSH tree, so that Pajek draws the tree with the vector as
// vertex sizes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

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
  for (std::size_t i = 0; i < points.size(); ++i) {
    const MapPoint& p = points[i];
    std::string label = i < view.details.size() ? view.details[i].label : p.label;
    if (label.empty()) label = p.category.empty() ? p.id : p.category;
    // Pajek's labels have no escape for the quote.
    label = Utf8Text(label);
    std::replace(label.begin(), label.end(), '"', '\'');
    out += std::to_string(i + 1) + " \"" + label + "\" ";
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
