// The base map drawn from the literature: headings indexed together lie close. From the
// co-occurrence counts, each heading keeps its strongest links by association strength;
// igraph lays the network out and finds its clusters (Leiden); every heading of the tree
// then gets its point, and the clusters their numbers and names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "basemap/basemap.h"
#include "basemap/cooccurrence.h"

namespace korvane::basemap {

struct RecordsMapOptions {
  int links_per_heading = 8;     ///< strongest links kept per heading
  double resolution = 1.0;       ///< of the clustering (modularity's resolution)
  double hub_share = 0.1;        ///< headings in more records than this share bind nothing
  std::uint32_t min_records = 2; ///< a link needs at least this many records with both
  std::uint64_t seed = 20250101; ///< of igraph's random numbers
};

/// A link between headings a < b: the records indexed with both, and the association
/// strength: records with both over those expected from the two headings' records.
struct Link {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t records = 0;
  double strength = 0;
};

/// Headings in more than `share` of the kept records (check tags such as Humans,
/// Female, Animals), once there are kHubRecords records or more (in fewer, no heading
/// is taken for a hub).
inline constexpr std::uint64_t kHubRecords = 1000;
std::vector<bool> FindHubs(const Cooccurrence& counts, double share);

/// For each heading its `links_per_heading` strongest links (ties: more records first,
/// then the lower heading number), links of hubs left out; the union, sorted by (a, b).
std::vector<Link> StrongestLinks(const Cooccurrence& counts, const std::vector<bool>& hub,
                                 const RecordsMapOptions& options);

/// Where the network puts each heading, and its cluster.
struct NetworkLayout {
  std::vector<bool> placed;         ///< per heading: laid out (it has links) or a hub
  std::vector<Position> at;         ///< per heading, where placed; within the map's radius
  std::vector<std::int32_t> group;  ///< per heading: Leiden's cluster, -1 when not placed
};

/// Lays out the headings that have links with igraph's grid-based Fruchterman-Reingold
/// layout, the links weighted by their strength, and clusters them with Leiden. A hub
/// stands at the centre of its strongest partners and joins their most common cluster.
/// Seeded: the same links give the same layout. Throws std::runtime_error when igraph
/// fails.
NetworkLayout LayOutNetwork(std::size_t headings, const std::vector<Link>& links,
                            const std::vector<Link>& hub_links, const RecordsMapOptions& options);

/// The links of the hubs kept for placing them: each hub's strongest links.
std::vector<Link> HubLinks(const Cooccurrence& counts, const std::vector<bool>& hub,
                           const RecordsMapOptions& options);

/// The map's points, as BuildMap gives them (one per heading, then the further 3- and
/// 7-character tree numbers), placed by the network: a heading without a place stands
/// beside its nearest placed ancestor, a further tree number beside its heading, no two
/// points on one spot. Clusters are numbered by size (headings): the three largest 3, 4,
/// 5, the others 1, 2, then 6 upward skipping 13 to 15, up to 999; a cluster of one
/// heading gets 0. Each point carries its cluster's name (its three headings in most
/// records that are no hubs). Throws std::runtime_error when the records place no heading.
std::vector<MapPoint> BuildRecordsMap(const std::vector<TreeEntry>& entries, const Vocabulary& vocabulary,
                                      const Cooccurrence& counts, const NetworkLayout& layout,
                                      const std::vector<bool>& hub);

/// The cluster number of the cluster of rank `rank` by size (0 the largest): 3, 4, 5
/// (the clusters the overlay colours), then 1, 2, 6 ... 12, 16 ... 999 (the overlay
/// colours 13 to 15 as 3 to 5); 0 (no cluster) beyond.
int ClusterNumberOfRank(std::size_t rank);

/// Share of the headings' strongest links (up to ten each) whose other end is among the
/// heading's ten nearest neighbours on the map (among the headings with links).
double NeighbourShare(const std::vector<Link>& links, const NetworkLayout& layout);

/// The base map as a VOSviewer JSON map: an item per heading (its own point, its records
/// as weight), the links with the records of both as strength, the clusters by name.
void WriteVosJson(const std::vector<MapPoint>& points, const Vocabulary& vocabulary,
                  const Cooccurrence& counts, const std::vector<Link>& links,
                  const std::function<void(std::string_view)>& out);

}  // namespace korvane::basemap
