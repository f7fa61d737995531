// The network of the records map: each heading's strongest links by association
// strength, laid out and clustered with igraph.
#include <algorithm>
#include <array>
#include <random>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

#include "basemap/igraph_objects.h"
#include "basemap/records_map.h"

namespace korvane::basemap {
namespace {

// The stronger of two links of one heading: higher strength, more records, then the
// lower number of the other end (the heading's own number is the same in both).
bool Stronger(const Link& x, const Link& y) {
  if (x.strength != y.strength) return x.strength > y.strength;
  if (x.records != y.records) return x.records > y.records;
  if (x.a != y.a) return x.a < y.a;
  return x.b < y.b;
}

// Each heading's `k` strongest links among those `take` accepts, as a bounded heap per
// heading; the union, each link once, sorted by (a, b).
template <class Accept>
std::vector<Link> TopLinks(const Cooccurrence& counts, std::size_t k, std::uint32_t min_records, Accept take) {
  const std::size_t n = counts.records_of.size();
  std::vector<std::vector<Link>> best(n);
  const double kept = static_cast<double>(counts.records_kept);
  auto offer = [&](std::uint32_t owner, const Link& link) {
    std::vector<Link>& heap = best[owner];
    if (heap.size() < k) {
      heap.push_back(link);
      std::push_heap(heap.begin(), heap.end(), Stronger);
    } else if (Stronger(link, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), Stronger);
      heap.back() = link;
      std::push_heap(heap.begin(), heap.end(), Stronger);
    }
  };
  counts.pairs.ForEach([&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (c < min_records) return;
    const bool for_a = take(a, b);
    const bool for_b = take(b, a);
    if (!for_a && !for_b) return;
    const double expected = static_cast<double>(counts.records_of[a]) * counts.records_of[b] / kept;
    const Link link{a, b, c, c / expected};
    if (for_a) offer(a, link);
    if (for_b) offer(b, link);
  });
  std::vector<Link> all;
  for (const std::vector<Link>& heap : best) all.insert(all.end(), heap.begin(), heap.end());
  std::sort(all.begin(), all.end(), [](const Link& x, const Link& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
  all.erase(std::unique(all.begin(), all.end(), [](const Link& x, const Link& y) { return x.a == y.a && x.b == y.b; }),
            all.end());
  return all;
}


// The error handler of igraph set to hand back codes for the life of one call.
struct QuietIgraph {
  igraph_error_handler_t* previous = igraph_set_error_handler(igraph_error_handler_ignore);
  ~QuietIgraph() { igraph_set_error_handler(previous); }
};

// The network in igraph's terms: the vertices are the headings with links, in heading
// order.
struct Network {
  std::vector<std::uint32_t> heading_of;  // per vertex
  std::vector<std::int64_t> vertex_of;    // per heading, -1 for none
};

Network VerticesOf(std::size_t headings, const std::vector<Link>& links) {
  Network net;
  net.vertex_of.assign(headings, -1);
  for (const Link& l : links) net.vertex_of[l.a] = net.vertex_of[l.b] = 0;
  for (std::size_t h = 0; h < headings; ++h) {
    if (net.vertex_of[h] < 0) continue;
    net.vertex_of[h] = static_cast<std::int64_t>(net.heading_of.size());
    net.heading_of.push_back(static_cast<std::uint32_t>(h));
  }
  return net;
}

// The network in igraph's form with the links' weights. Association strengths spread
// over orders of magnitude; their logarithm, relative to the median link, keeps a few
// rare pairs from pulling the whole map together.
struct Weighted {
  IntVector edges;
  Vector weights;
  double total = 0;
  explicit Weighted(std::size_t links)
      : edges(static_cast<igraph_integer_t>(2 * links)), weights(static_cast<igraph_integer_t>(links)) {}
};

void Weigh(const Network& net, const std::vector<Link>& links, Weighted& w) {
  std::vector<double> strengths;
  for (const Link& l : links) strengths.push_back(l.strength);
  const auto mid = static_cast<std::ptrdiff_t>(strengths.size() / 2);
  std::nth_element(strengths.begin(), strengths.begin() + mid, strengths.end());
  const double median = strengths[static_cast<std::size_t>(mid)];
  for (std::size_t e = 0; e < links.size(); ++e) {
    VECTOR(w.edges.v)[2 * e] = net.vertex_of[links[e].a];
    VECTOR(w.edges.v)[2 * e + 1] = net.vertex_of[links[e].b];
    const double weight = std::max(0.05, 1 + std::log(links[e].strength / median));
    VECTOR(w.weights.v)[e] = weight;
    w.total += weight;
  }
}

// Leiden on modularity, each vertex weighted by its strength; the cluster of each vertex.
std::vector<std::int32_t> Cluster(const igraph_t& graph, const Weighted& w, double resolution) {
  const igraph_integer_t n = igraph_vcount(&graph);
  Vector strength(n);
  Check(igraph_strength(&graph, &strength.v, igraph_vss_all(), IGRAPH_ALL, true, &w.weights.v), "igraph_strength");
  IntVector membership(n);
  igraph_integer_t clusters = 0;
  Check(igraph_community_leiden(&graph, &w.weights.v, &strength.v, resolution / (2 * w.total), 0.01, false, -1,
                                &membership.v, &clusters, nullptr),
        "igraph_community_leiden");
  std::vector<std::int32_t> out(static_cast<std::size_t>(n));
  for (igraph_integer_t v = 0; v < n; ++v) out[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(VECTOR(membership.v)[v]);
  return out;
}

// Where the clusters stand: the network of clusters (linked by the weight of the links
// between them) laid out by Fruchterman-Reingold, spread so that the discs of the
// clusters (area by their headings) hardly overlap. Gives each cluster's centre and radius.
std::vector<std::array<double, 3>> PlaceClusters(const Weighted& w, const std::vector<std::int32_t>& group,
                                                  std::size_t clusters) {
  std::vector<double> size(clusters, 0);
  for (std::int32_t g : group) size[static_cast<std::size_t>(g)] += 1;
  std::map<std::pair<std::int32_t, std::int32_t>, double> between;
  const igraph_integer_t links = igraph_vector_size(&w.weights.v);
  for (igraph_integer_t e = 0; e < links; ++e) {
    std::int32_t a = group[static_cast<std::size_t>(VECTOR(w.edges.v)[2 * e])];
    std::int32_t b = group[static_cast<std::size_t>(VECTOR(w.edges.v)[2 * e + 1])];
    if (a == b) continue;
    between[{std::min(a, b), std::max(a, b)}] += VECTOR(w.weights.v)[e];
  }
  IntVector edges(static_cast<igraph_integer_t>(2 * between.size()));
  Vector weights(static_cast<igraph_integer_t>(between.size()));
  igraph_integer_t e = 0;
  for (const auto& [ends, weight] : between) {
    VECTOR(edges.v)[2 * e] = ends.first;
    VECTOR(edges.v)[2 * e + 1] = ends.second;
    // Relative to the clusters' sizes: big clusters are not drawn together by their size.
    VECTOR(weights.v)[e++] = weight / std::sqrt(size[static_cast<std::size_t>(ends.first)] *
                                                size[static_cast<std::size_t>(ends.second)]);
  }
  Graph graph(edges, static_cast<igraph_integer_t>(clusters));
  Matrix layout;
  Check(igraph_layout_fruchterman_reingold(&graph.g, &layout.m, false, 500, std::sqrt(static_cast<double>(clusters)),
                                           clusters > 1000 ? IGRAPH_LAYOUT_GRID : IGRAPH_LAYOUT_NOGRID, &weights.v,
                                           nullptr, nullptr, nullptr, nullptr),
        "igraph_layout_fruchterman_reingold");
  // The spread: a cluster and its nearest neighbour about as far apart as the sum of
  // their radii, for nine clusters in ten (the laid-out network of clusters can leave a
  // few centres on top of each other; spreading for them would blow the map up).
  std::vector<std::array<double, 3>> out(clusters);
  for (std::size_t g = 0; g < clusters; ++g) {
    const auto v = static_cast<igraph_integer_t>(g);
    out[g] = {MATRIX(layout.m, v, 0), MATRIX(layout.m, v, 1), 1.5 * std::sqrt(size[g])};
  }
  std::vector<double> needed;
  for (std::size_t g = 0; g < clusters && clusters <= 3000; ++g) {
    double nearest = 0, gap = 0;
    for (std::size_t k = 0; k < clusters; ++k) {
      const double d = std::hypot(out[g][0] - out[k][0], out[g][1] - out[k][1]);
      if (k != g && (gap == 0 || d < gap)) gap = d, nearest = out[g][2] + out[k][2];
    }
    if (gap > 0) needed.push_back(nearest / gap);
  }
  double spread = 1;
  if (!needed.empty()) {
    const auto mid = static_cast<std::ptrdiff_t>(needed.size() * 9 / 10);
    std::nth_element(needed.begin(), needed.begin() + mid, needed.end());
    spread = std::clamp(needed[static_cast<std::size_t>(mid)], 1e-3, 1e3);
  }
  for (auto& c : out) c[0] *= spread, c[1] *= spread;
  return out;
}

// Up to this many vertices a network is laid out at once (Fruchterman-Reingold without
// the grid takes time by the square of the vertices); a larger one is split into its
// clusters first, down to this depth.
constexpr igraph_integer_t kAtOnce = 400;
constexpr int kDepth = 4;

// Each cluster laid out on its own, from its links inside, by Fruchterman-Reingold (on
// igraph's grid for a large cluster), and fitted into its disc around its centre.
void Arrange(const IntVector& edges, const Vector& weights, igraph_integer_t n, int depth, igraph_matrix_t& out);

void LayOutEachCluster(const Weighted& w, const std::vector<std::int32_t>& group,
                       const std::vector<std::array<double, 3>>& centre, int depth, igraph_matrix_t& out) {
  std::vector<std::vector<igraph_integer_t>> members(centre.size());
  std::vector<igraph_integer_t> local(group.size());
  for (std::size_t v = 0; v < group.size(); ++v) {
    auto& m = members[static_cast<std::size_t>(group[v])];
    local[v] = static_cast<igraph_integer_t>(m.size());
    m.push_back(static_cast<igraph_integer_t>(v));
  }
  std::vector<std::vector<igraph_integer_t>> inner_edges(centre.size());
  std::vector<std::vector<double>> inner_weights(centre.size());
  const igraph_integer_t links = igraph_vector_size(&w.weights.v);
  for (igraph_integer_t e = 0; e < links; ++e) {
    const auto a = static_cast<std::size_t>(VECTOR(w.edges.v)[2 * e]);
    const auto b = static_cast<std::size_t>(VECTOR(w.edges.v)[2 * e + 1]);
    if (group[a] != group[b]) continue;
    const auto g = static_cast<std::size_t>(group[a]);
    inner_edges[g].push_back(local[a]);
    inner_edges[g].push_back(local[b]);
    inner_weights[g].push_back(VECTOR(w.weights.v)[e]);
  }
  for (std::size_t g = 0; g < centre.size(); ++g) {
    const auto size = static_cast<igraph_integer_t>(members[g].size());
    IntVector edges(static_cast<igraph_integer_t>(inner_edges[g].size()));
    Vector weights(static_cast<igraph_integer_t>(inner_weights[g].size()));
    for (std::size_t k = 0; k < inner_edges[g].size(); ++k) VECTOR(edges.v)[static_cast<igraph_integer_t>(k)] = inner_edges[g][k];
    for (std::size_t k = 0; k < inner_weights[g].size(); ++k) VECTOR(weights.v)[static_cast<igraph_integer_t>(k)] = inner_weights[g][k];
    Matrix at;
    Arrange(edges, weights, size, depth, at.m);
    double cx = 0, cy = 0, far = 1e-9;
    for (igraph_integer_t v = 0; v < size; ++v) cx += MATRIX(at.m, v, 0) / size, cy += MATRIX(at.m, v, 1) / size;
    for (igraph_integer_t v = 0; v < size; ++v) far = std::max(far, std::hypot(MATRIX(at.m, v, 0) - cx, MATRIX(at.m, v, 1) - cy));
    const double scale = centre[g][2] / far;
    for (igraph_integer_t v = 0; v < size; ++v) {
      const igraph_integer_t to = members[g][static_cast<std::size_t>(v)];
      MATRIX(out, to, 0) = centre[g][0] + (MATRIX(at.m, v, 0) - cx) * scale;
      MATRIX(out, to, 1) = centre[g][1] + (MATRIX(at.m, v, 1) - cy) * scale;
    }
  }
}

// A part of the network laid out: at once when it is small (or cannot be split), else
// its clusters placed first and each laid out the same way within its disc.
void Arrange(const IntVector& edges, const Vector& weights, igraph_integer_t n, int depth, igraph_matrix_t& out) {
  Graph graph(edges, n);
  if (n > kAtOnce && depth < kDepth && igraph_vector_size(&weights.v) > 0) {
    Weighted w(static_cast<std::size_t>(igraph_vector_size(&weights.v)));
    Check(igraph_vector_int_update(&w.edges.v, &edges.v), "igraph_vector_int_update");
    Check(igraph_vector_update(&w.weights.v, &weights.v), "igraph_vector_update");
    w.total = igraph_vector_sum(&weights.v);
    const std::vector<std::int32_t> group = Cluster(graph.g, w, 1.0);
    const auto clusters = static_cast<std::size_t>(*std::max_element(group.begin(), group.end()) + 1);
    if (clusters > 1) {
      Check(igraph_matrix_resize(&out, n, 2), "igraph_matrix_resize");
      LayOutEachCluster(w, group, PlaceClusters(w, group, clusters), depth + 1, out);
      return;
    }
  }
  Check(igraph_layout_fruchterman_reingold(&graph.g, &out, false, 300, std::sqrt(static_cast<double>(n)),
                                           n > kAtOnce ? IGRAPH_LAYOUT_GRID : IGRAPH_LAYOUT_NOGRID, &weights.v,
                                           nullptr, nullptr, nullptr, nullptr),
        "igraph_layout_fruchterman_reingold");
}

// Clusters first, then the headings of each cluster within its disc. (Laid out at once,
// tens of thousands of headings end in a blob with no order, with or without places to
// start from: measured.)
void LayOutAndCluster(const Network& net, const std::vector<Link>& links, const RecordsMapOptions& options,
                      NetworkLayout& out) {
  const auto n = static_cast<igraph_integer_t>(net.heading_of.size());
  Weighted w(links.size());
  Weigh(net, links, w);
  Graph graph(w.edges, n);
  igraph_rng_seed(igraph_rng_default(), static_cast<igraph_uint_t>(options.seed));
  const std::vector<std::int32_t> group = Cluster(graph.g, w, options.resolution);
  const std::size_t clusters = static_cast<std::size_t>(*std::max_element(group.begin(), group.end()) + 1);
  const std::vector<std::array<double, 3>> centre = PlaceClusters(w, group, clusters);

  Matrix layout;
  Check(igraph_matrix_resize(&layout.m, n, 2), "igraph_matrix_resize");
  LayOutEachCluster(w, group, centre, 1, layout.m);
  for (igraph_integer_t v = 0; v < n; ++v) {
    const std::uint32_t h = net.heading_of[static_cast<std::size_t>(v)];
    out.placed[h] = true;
    out.at[h] = {MATRIX(layout.m, v, 0), MATRIX(layout.m, v, 1)};
    out.group[h] = group[static_cast<std::size_t>(v)];
  }
}

// Moves and scales the placed headings into the map: centred on the median, the
// farthest point on 95% of the radius.
void FitToMap(NetworkLayout& out) {
  std::vector<double> xs;
  std::vector<double> ys;
  for (std::size_t h = 0; h < out.at.size(); ++h) {
    if (out.placed[h]) xs.push_back(out.at[h].x), ys.push_back(out.at[h].y);
  }
  if (xs.empty()) return;
  const auto mid = static_cast<std::ptrdiff_t>(xs.size() / 2);
  std::nth_element(xs.begin(), xs.begin() + mid, xs.end());
  std::nth_element(ys.begin(), ys.begin() + mid, ys.end());
  const Position centre{xs[static_cast<std::size_t>(mid)], ys[static_cast<std::size_t>(mid)]};
  double far = 0;
  for (std::size_t h = 0; h < out.at.size(); ++h) {
    if (out.placed[h]) far = std::max(far, std::hypot(out.at[h].x - centre.x, out.at[h].y - centre.y));
  }
  const double scale = far > 0 ? 0.95 * kMapRadius / far : 1;
  for (std::size_t h = 0; h < out.at.size(); ++h) {
    if (out.placed[h]) out.at[h] = {(out.at[h].x - centre.x) * scale, (out.at[h].y - centre.y) * scale};
  }
}

// A hub stands at the centre of its partners that are placed, weighted by strength, and
// joins the cluster that holds most of that weight.
void PlaceHubs(const std::vector<Link>& hub_links, const std::vector<bool>& laid_out, NetworkLayout& out) {
  struct Pull {
    double x = 0, y = 0, weight = 0;
    std::map<std::int32_t, double> groups;
  };
  std::map<std::uint32_t, Pull> pulls;
  for (const Link& l : hub_links) {
    for (const auto& [hub, other] : {std::pair{l.a, l.b}, std::pair{l.b, l.a}}) {
      if (laid_out[hub] || !laid_out[other]) continue;
      Pull& p = pulls[hub];
      p.x += l.strength * out.at[other].x;
      p.y += l.strength * out.at[other].y;
      p.weight += l.strength;
      p.groups[out.group[other]] += l.strength;
    }
  }
  for (const auto& [hub, p] : pulls) {
    out.placed[hub] = true;
    out.at[hub] = {p.x / p.weight, p.y / p.weight};
    const auto most = std::max_element(p.groups.begin(), p.groups.end(),
                                       [](const auto& x, const auto& y) { return x.second < y.second; });
    out.group[hub] = most->first;
  }
}

}  // namespace

std::vector<bool> FindHubs(const Cooccurrence& counts, double share) {
  std::vector<bool> hub(counts.records_of.size(), false);
  if (counts.records_kept < kHubRecords) return hub;
  const double limit = share * static_cast<double>(counts.records_kept);
  for (std::size_t h = 0; h < hub.size(); ++h) hub[h] = counts.records_of[h] > limit;
  return hub;
}

std::vector<Link> StrongestLinks(const Cooccurrence& counts, const std::vector<bool>& hub,
                                 const RecordsMapOptions& options) {
  return TopLinks(counts, static_cast<std::size_t>(std::max(1, options.links_per_heading)), options.min_records,
                  [&](std::uint32_t self, std::uint32_t other) { return !hub[self] && !hub[other]; });
}

std::vector<Link> HubLinks(const Cooccurrence& counts, const std::vector<bool>& hub,
                           const RecordsMapOptions& options) {
  return TopLinks(counts, static_cast<std::size_t>(std::max(1, options.links_per_heading)), options.min_records,
                  [&](std::uint32_t self, std::uint32_t other) { return hub[self] && !hub[other]; });
}

NetworkLayout LayOutNetwork(std::size_t headings, const std::vector<Link>& links, const std::vector<Link>& hub_links,
                            const RecordsMapOptions& options) {
  NetworkLayout out;
  out.placed.assign(headings, false);
  out.at.assign(headings, Position{});
  out.group.assign(headings, -1);
  if (links.empty()) return out;
  const QuietIgraph quiet;
  const Network net = VerticesOf(headings, links);
  LayOutAndCluster(net, links, options, out);
  FitToMap(out);
  const std::vector<bool> laid_out = out.placed;
  PlaceHubs(hub_links, laid_out, out);
  return out;
}

}  // namespace korvane::basemap
