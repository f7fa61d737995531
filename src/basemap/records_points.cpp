// Every heading of the tree placed on the records map, the clusters numbered and named.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "basemap/records_map.h"

namespace korvane::basemap {
namespace {

constexpr double kSpiralStep = 0.02;           // map units between rings of a spiral
constexpr double kGoldenAngle = 2.399963229728653;
constexpr std::size_t kMaxNameBytes = 254;

std::int64_t Grid(double v) { return std::llround(v * 1e5); }
double Rounded(double v) {
  const double r = static_cast<double>(Grid(v)) / 1e5;
  return r == 0 ? 0.0 : r;
}

// Spots taken on the map, at the precision the table keeps, and the spirals that place
// points beside others.
class Spots {
 public:
  // `at` itself when free, else the first free spot of the spiral around `at` (the
  // spiral of `anchor`, which continues where it left off).
  Position Take(Position at, std::size_t anchor, bool beside) {
    Position p{Rounded(at.x), Rounded(at.y)};
    if (!beside && taken_.insert({Grid(p.x), Grid(p.y)}).second) return p;
    int& k = turns_[anchor];
    for (;;) {
      ++k;
      const double r = kSpiralStep * std::sqrt(static_cast<double>(k));
      p = {Rounded(at.x + r * std::cos(k * kGoldenAngle)), Rounded(at.y + r * std::sin(k * kGoldenAngle))};
      if (taken_.insert({Grid(p.x), Grid(p.y)}).second) return p;
    }
  }

 private:
  std::set<std::pair<std::int64_t, std::int64_t>> taken_;
  std::unordered_map<std::size_t, int> turns_;
};

// The parent of a tree number ("C04.557" of "C04.557.337"); "" for a category.
std::string_view Parent(std::string_view t) {
  const std::size_t dot = t.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : t.substr(0, dot);
}

// For each heading the placed heading it stands beside: itself when placed, else its
// nearest placed ancestor over all its tree numbers, else the nearest placed heading
// before it in tree order (after it, for the first ones).
std::vector<std::int64_t> Anchors(const std::vector<TreeEntry>& entries, const std::vector<std::int32_t>& heading_of,
                                  const std::vector<bool>& placed) {
  std::unordered_map<std::string_view, std::size_t> entry_of;
  for (std::size_t i = 0; i < entries.size(); ++i) entry_of.emplace(entries[i].tree_number, i);
  std::vector<std::int64_t> anchor(placed.size(), -1);
  std::vector<int> steps(placed.size(), 1 << 30);
  for (std::size_t h = 0; h < placed.size(); ++h) {
    if (placed[h]) anchor[h] = static_cast<std::int64_t>(h), steps[h] = 0;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto h = static_cast<std::size_t>(heading_of[i]);
    int up = 0;
    for (std::string_view t = Parent(entries[i].tree_number); !t.empty() && ++up < steps[h]; t = Parent(t)) {
      const auto it = entry_of.find(t);
      if (it == entry_of.end()) continue;
      const auto g = static_cast<std::size_t>(heading_of[it->second]);
      if (placed[g]) {
        anchor[h] = static_cast<std::int64_t>(g), steps[h] = up;
        break;
      }
    }
  }
  std::int64_t last = -1;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const std::size_t i = pass == 0 ? k : entries.size() - 1 - k;
      const auto h = static_cast<std::size_t>(heading_of[i]);
      if (placed[h]) last = static_cast<std::int64_t>(h);
      else if (anchor[h] < 0) anchor[h] = last;
    }
    last = -1;
  }
  return anchor;
}


struct Clusters {
  std::vector<int> number;         // per Leiden group
  std::vector<std::string> name;   // per Leiden group
};

// Numbers and names of Leiden's groups. A group's size is the headings named in the
// records that stand in it (by themselves or beside their anchor); a group of one such
// heading is no cluster.
Clusters NameClusters(const NetworkLayout& layout, const std::vector<std::int64_t>& anchor,
                      const Vocabulary& vocabulary, const Cooccurrence& counts, const std::vector<bool>& hub) {
  std::int32_t groups = 0;
  for (std::int32_t g : layout.group) groups = std::max(groups, g + 1);
  std::vector<std::vector<std::uint32_t>> members(static_cast<std::size_t>(groups));
  for (std::size_t h = 0; h < layout.group.size(); ++h) {
    const std::int32_t g = layout.group[static_cast<std::size_t>(anchor[h])];
    if (g >= 0 && counts.records_of[h] > 0) members[static_cast<std::size_t>(g)].push_back(static_cast<std::uint32_t>(h));
  }
  std::vector<std::size_t> order(members.size());
  for (std::size_t g = 0; g < order.size(); ++g) order[g] = g;
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    if (members[x].size() != members[y].size()) return members[x].size() > members[y].size();
    return members[x].empty() ? false : members[y].empty() || members[x][0] < members[y][0];
  });
  Clusters out;
  out.number.assign(members.size(), 0);
  out.name.assign(members.size(), "");
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    std::vector<std::uint32_t>& m = members[order[rank]];
    if (m.size() < 2) continue;
    out.number[order[rank]] = ClusterNumberOfRank(rank);
    std::stable_sort(m.begin(), m.end(), [&](std::uint32_t x, std::uint32_t y) {
      if (hub[x] != hub[y]) return !hub[x];
      if (counts.records_of[x] != counts.records_of[y]) return counts.records_of[x] > counts.records_of[y];
      return x < y;
    });
    std::string& name = out.name[order[rank]];
    for (std::size_t k = 0; k < m.size() && k < 3; ++k) {
      const std::string& heading = vocabulary.heading(m[k]);
      if (name.size() + 2 + heading.size() > kMaxNameBytes) break;
      name += (name.empty() ? "" : "; ") + heading;
    }
  }
  return out;
}

}  // namespace

int ClusterNumberOfRank(std::size_t rank) {
  if (rank < 3) return 3 + static_cast<int>(rank);
  if (rank < 5) return static_cast<int>(rank) - 2;  // 1, 2
  int n = static_cast<int>(rank) + 1;               // 6 upward ...
  if (n >= 13) n += 3;                              // ... skipping 13 to 15
  return n <= 999 ? n : 0;
}

std::vector<MapPoint> BuildRecordsMap(const std::vector<TreeEntry>& entries, const Vocabulary& vocabulary,
                                      const Cooccurrence& counts, const NetworkLayout& layout,
                                      const std::vector<bool>& hub) {
  std::vector<std::int32_t> heading_of(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) heading_of[i] = vocabulary.Find(entries[i].heading);
  const std::vector<std::int64_t> anchor = Anchors(entries, heading_of, layout.placed);
  if (std::find(layout.placed.begin(), layout.placed.end(), true) == layout.placed.end()) {
    throw std::runtime_error("the records place no heading of the tree: no two of its headings are indexed together in " +
                             std::string("enough records"));
  }
  const Clusters clusters = NameClusters(layout, anchor, vocabulary, counts, hub);

  const std::vector<std::size_t> order = PointEntries(entries);
  std::vector<MapPoint> points(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const TreeEntry& e = entries[order[k]];
    MapPoint& p = points[k];
    p.mesh = p.label = e.heading;
    p.category = e.tree_number;
    p.level = TreeDepth(e.tree_number);
    p.id = static_cast<std::int64_t>(k + 1);
    const auto g = static_cast<std::size_t>(anchor[static_cast<std::size_t>(heading_of[order[k]])]);
    if (layout.group[g] >= 0) {
      p.cluster = clusters.number[static_cast<std::size_t>(layout.group[g])];
      if (p.cluster != 0) p.cluster_name = clusters.name[static_cast<std::size_t>(layout.group[g])];
    }
  }
  // The headings' own points come first, in heading order: placed ones where the layout
  // puts them, then the further tree numbers beside them, then the others beside their
  // anchors, then their further tree numbers.
  const std::size_t own = vocabulary.size();
  Spots spots;
  for (int pass = 0; pass < 4; ++pass) {
    const bool further = pass % 2 == 1;
    for (std::size_t k = further ? own : 0; k < (further ? points.size() : own); ++k) {
      const auto h = static_cast<std::size_t>(heading_of[order[k]]);
      if (layout.placed[h] != (pass < 2)) continue;
      if (further) {
        points[k].at = spots.Take(points[h].at, h, true);
      } else if (layout.placed[h]) {
        points[k].at = spots.Take(layout.at[h], h, false);
      } else {
        const auto g = static_cast<std::size_t>(anchor[h]);
        points[k].at = spots.Take(points[g].at, g + own, true);
      }
    }
  }
  return points;
}

}  // namespace korvane::basemap
