// The layout of the tree: each top-level category laid out by igraph's Reingold-Tilford
// tree layout, the categories set side by side around a centre, and the result bent
// into rings, one ring per tree level.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "basemap/basemap.h"
#include "basemap/igraph_objects.h"

namespace korvane::basemap {
namespace {

// One top-level category (all tree numbers that begin with the same three characters)
// laid out as a tree: x along the ring, y the depth below the category (0 for it).
struct CategoryLayout {
  std::vector<double> x;
  std::vector<double> depth;
  double width = 0;
};

// Lays out tree numbers [first, last) of one category. Vertex 0 is the category itself,
// or a stand-in when the listing lacks it; the others follow in tree order, so that
// igraph meets the children of a vertex in that order.
CategoryLayout LayOutCategory(const std::vector<std::string>& tree, std::size_t first, std::size_t last) {
  const bool has_root = tree[first].size() == 3;
  const std::size_t offset = has_root ? 0 : 1;  // vertex of tree number first + i: offset + i
  const std::size_t vertices = offset + (last - first);
  std::unordered_map<std::string_view, std::size_t> vertex_of;
  vertex_of.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) vertex_of.emplace(tree[i], offset + (i - first));

  IntVector edges(static_cast<igraph_integer_t>(2 * (vertices - 1)));
  std::size_t e = 0;
  for (std::size_t i = first + (has_root ? 1 : 0); i < last; ++i) {
    std::string_view t = tree[i];
    std::size_t parent = 0;
    // The nearest listed ancestor: drop ".ddd" groups until one is found.
    for (std::size_t dot = t.rfind('.'); dot != std::string_view::npos; dot = t.rfind('.', dot - 1)) {
      auto it = vertex_of.find(t.substr(0, dot));
      if (it != vertex_of.end()) {
        parent = it->second;
        break;
      }
    }
    VECTOR(edges.v)[e++] = static_cast<igraph_integer_t>(parent);
    VECTOR(edges.v)[e++] = static_cast<igraph_integer_t>(offset + (i - first));
  }

  Graph graph(edges, static_cast<igraph_integer_t>(vertices), IGRAPH_DIRECTED);
  IntVector roots(1);
  VECTOR(roots.v)[0] = 0;
  Matrix layout;
  Check(igraph_layout_reingold_tilford(&graph.g, &layout.m, IGRAPH_OUT, &roots.v, nullptr),
        "igraph_layout_reingold_tilford");

  CategoryLayout out;
  double min_x = 0;
  double max_x = 0;
  for (std::size_t v = 0; v < vertices; ++v) {
    const double x = MATRIX(layout.m, static_cast<igraph_integer_t>(v), 0);
    min_x = v == 0 ? x : std::min(min_x, x);
    max_x = v == 0 ? x : std::max(max_x, x);
  }
  out.width = max_x - min_x;
  for (std::size_t i = first; i < last; ++i) {
    const auto v = static_cast<igraph_integer_t>(offset + (i - first));
    out.x.push_back(MATRIX(layout.m, v, 0) - min_x);
    out.depth.push_back(MATRIX(layout.m, v, 1));
  }
  return out;
}

}  // namespace

std::vector<Position> LayoutTree(const std::vector<std::string>& sorted_tree_numbers) {
  const std::size_t count = sorted_tree_numbers.size();
  if (count == 0) return {};
  // Errors come back as codes, which Check turns into exceptions.
  igraph_error_handler_t* previous = igraph_set_error_handler(igraph_error_handler_ignore);
  struct RestoreHandler {
    igraph_error_handler_t* h;
    ~RestoreHandler() { igraph_set_error_handler(h); }
  } restore{previous};

  // Each category is laid out on its own (igraph takes most of a minute over the whole
  // tree at once, a fraction of a second per category), then the categories are set
  // side by side around the centre in tree order: one unit apart within a branch
  // letter, further apart between letters.
  struct Placed {
    std::size_t first;
    CategoryLayout layout;
    double start;
  };
  std::vector<Placed> placed;
  double along = 0;
  for (std::size_t first = 0; first < count;) {
    std::size_t last = first + 1;
    const std::string_view category = std::string_view(sorted_tree_numbers[first]).substr(0, 3);
    while (last < count && std::string_view(sorted_tree_numbers[last]).substr(0, 3) == category) ++last;
    placed.push_back({first, LayOutCategory(sorted_tree_numbers, first, last), 0});
    first = last;
  }
  constexpr double kCategoryGap = 1;
  double total = 0;
  for (const Placed& p : placed) total += p.layout.width + kCategoryGap;
  const double letter_gap = std::max(kCategoryGap, total * 0.005);
  for (std::size_t k = 0; k < placed.size(); ++k) {
    const bool new_letter = k > 0 && sorted_tree_numbers[placed[k].first][0] !=
                                         sorted_tree_numbers[placed[k - 1].first][0];
    if (k > 0) along += new_letter ? letter_gap : kCategoryGap;
    placed[k].start = along;
    along += placed[k].layout.width;
  }
  const double circumference = along + letter_gap;  // a letter gap also before the first

  // Polar: the place along the circle gives the angle, the depth the ring (categories
  // on the first); the outermost ring lies on the map's radius. The rings start a few
  // ring widths out from the centre, so that the inner ones, where the categories and
  // the points that gather their counts stand, have room.
  double deepest = 0;
  for (const Placed& p : placed) {
    for (double d : p.layout.depth) deepest = std::max(deepest, d);
  }
  constexpr double kInnerRings = 3;
  const double ring = kMapRadius / (deepest + 1 + kInnerRings);
  constexpr double kTwoPi = 6.283185307179586;
  std::vector<Position> out(count);
  for (const Placed& p : placed) {
    for (std::size_t i = 0; i < p.layout.x.size(); ++i) {
      const double angle = kTwoPi * (p.start + p.layout.x[i]) / circumference;
      const double r = ring * (p.layout.depth[i] + 1 + kInnerRings);
      out[p.first + i] = {r * std::cos(angle), r * std::sin(angle)};
    }
  }
  return out;
}

}  // namespace korvane::basemap
