// What the records map is worth (its links kept among near neighbours), and the map as
// a VOSviewer JSON file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "basemap/records_map.h"

namespace korvane::basemap {
namespace {

constexpr std::size_t kNeighbours = 10;

// The `k` nearest other points of each point, by a grid of cells holding a few points
// each, searched ring by ring.
class NearestPoints {
 public:
  explicit NearestPoints(const std::vector<Position>& at) : at_(at) {
    double min_x = at[0].x, max_x = at[0].x, min_y = at[0].y, max_y = at[0].y;
    for (const Position& p : at) {
      min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    }
    side_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::sqrt(static_cast<double>(at.size()) / 4)));
    min_x_ = min_x, min_y_ = min_y;
    cell_ = std::max({(max_x - min_x) / static_cast<double>(side_), (max_y - min_y) / static_cast<double>(side_), 1e-9});
    cells_.resize(static_cast<std::size_t>(side_ * side_));
    for (std::size_t i = 0; i < at.size(); ++i) cells_[static_cast<std::size_t>(CellOf(at[i]))].push_back(i);
  }

  std::vector<std::size_t> Of(std::size_t i, std::size_t k) const {
    const std::int64_t cx = Column(at_[i].x), cy = Column(at_[i].y - min_y_ + min_x_);
    std::vector<std::pair<double, std::size_t>> found;
    for (std::int64_t r = 0; r <= side_; ++r) {
      for (std::int64_t x = cx - r; x <= cx + r; ++x) {
        for (std::int64_t y = cy - r; y <= cy + r; ++y) {
          if (std::max(std::abs(x - cx), std::abs(y - cy)) != r || x < 0 || y < 0 || x >= side_ || y >= side_) continue;
          for (std::size_t j : cells_[static_cast<std::size_t>(y * side_ + x)]) {
            if (j != i) found.push_back({std::hypot(at_[j].x - at_[i].x, at_[j].y - at_[i].y), j});
          }
        }
      }
      // Every point within r cells' distance has been seen.
      if (found.size() >= k) {
        std::nth_element(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(k - 1), found.end());
        if (found[k - 1].first <= static_cast<double>(r) * cell_) break;
      }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::size_t> out;
    for (std::size_t n = 0; n < found.size() && n < k; ++n) out.push_back(found[n].second);
    return out;
  }

 private:
  std::int64_t Column(double v) const {
    return std::clamp<std::int64_t>(static_cast<std::int64_t>((v - min_x_) / cell_), 0, side_ - 1);
  }
  std::int64_t CellOf(const Position& p) const { return Column(p.y - min_y_ + min_x_) * side_ + Column(p.x); }
  const std::vector<Position>& at_;
  std::int64_t side_ = 1;
  double min_x_ = 0, min_y_ = 0, cell_ = 1;
  std::vector<std::vector<std::size_t>> cells_;
};

void AppendString(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void AppendNumber(std::string& out, double v, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  out.append(buf, r.ptr);
}

}  // namespace

double NeighbourShare(const std::vector<Link>& links, const NetworkLayout& layout) {
  std::map<std::uint32_t, std::vector<Link>> of;
  for (const Link& l : links) of[l.a].push_back(l), of[l.b].push_back(l);
  if (of.size() <= kNeighbours) return 0;
  std::vector<std::uint32_t> heading;
  std::vector<Position> at;
  std::map<std::uint32_t, std::size_t> index;
  for (const auto& [h, list] : of) index[h] = at.size(), heading.push_back(h), at.push_back(layout.at[h]);
  const NearestPoints nearest(at);
  std::size_t hits = 0, total = 0;
  for (auto& [h, list] : of) {
    std::sort(list.begin(), list.end(), [](const Link& x, const Link& y) { return x.strength > y.strength; });
    std::set<std::uint32_t> near;
    for (std::size_t j : nearest.Of(index[h], kNeighbours)) near.insert(heading[j]);
    for (std::size_t n = 0; n < list.size() && n < kNeighbours; ++n, ++total) {
      hits += near.count(list[n].a == h ? list[n].b : list[n].a);
    }
  }
  return total == 0 ? 0 : static_cast<double>(hits) / static_cast<double>(total);
}

void WriteVosJson(const std::vector<MapPoint>& points, const Vocabulary& vocabulary, const Cooccurrence& counts,
                  const std::vector<Link>& links, const std::function<void(std::string_view)>& out) {
  // VOSviewer takes clusters 1 to 1000; the points outside every cluster take 1000.
  auto cluster = [](int c) { return c == 0 ? 1000 : c; };
  std::string text = "{\"network\": {\n\"items\": [";
  for (std::size_t h = 0; h < vocabulary.size(); ++h) {
    const MapPoint& p = points[h];
    text += h == 0 ? "\n" : ",\n";
    text += "{\"id\": " + std::to_string(p.id) + ", \"label\": ";
    AppendString(text, p.label);
    text += ", \"description\": ";
    AppendString(text, p.category);
    text += ", \"x\": ";
    AppendNumber(text, p.at.x, kCoordinateDecimals);
    text += ", \"y\": ";
    AppendNumber(text, p.at.y, kCoordinateDecimals);
    text += ", \"cluster\": " + std::to_string(cluster(p.cluster));
    text += ", \"weights\": {\"Records\": " + std::to_string(counts.records_of[h]) + "}}";
    if (text.size() > (1 << 16)) out(text), text.clear();
  }
  text += "\n],\n\"links\": [";
  for (std::size_t k = 0; k < links.size(); ++k) {
    text += k == 0 ? "\n" : ",\n";
    text += "{\"source_id\": " + std::to_string(points[links[k].a].id) +
            ", \"target_id\": " + std::to_string(points[links[k].b].id) +
            ", \"strength\": " + std::to_string(links[k].records) + "}";
    if (text.size() > (1 << 16)) out(text), text.clear();
  }
  text += "\n],\n\"clusters\": [";
  std::map<int, std::string> names;
  for (const MapPoint& p : points) names.emplace(cluster(p.cluster), p.cluster == 0 ? "not clustered" : p.cluster_name);
  bool next = false;
  for (const auto& [number, name] : names) {
    text += next ? ",\n" : "\n";
    next = true;
    text += "{\"cluster\": " + std::to_string(number) + ", \"label\": ";
    AppendString(text, name);
    text += "}";
  }
  text += "\n]\n}}\n";
  out(text);
}

}  // namespace korvane::basemap
