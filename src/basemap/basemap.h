// The base map of MeSH: the yearly tree listing read into (tree number, heading) pairs,
// laid out on a plane with igraph, and written as the table korvane.dbf that the overlay
// of the main program reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::table {
class TableStore;
}

namespace korvane::basemap {

// --- The tree listing ---------------------------------------------------------------

/// One line of the listing: a tree number ("C04.557") and the heading it names.
struct TreeEntry {
  std::string tree_number;
  std::string heading;
  std::size_t line = 0;  ///< 1-based line of the listing it came from
};

/// Input that is not a usable tree listing. `line` is the line at fault (0: the file
/// as a whole).
class TreeError : public std::runtime_error {
 public:
  TreeError(std::size_t line, const std::string& message)
      : std::runtime_error(message), line_(line) {}
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

/// The longest heading the map takes: the widest character field that dBASE readers
/// generally open.
inline constexpr std::size_t kMaxHeadingBytes = 254;

/// Reads a MeSH tree listing in either published form: lines "Heading;TreeNumber" (the
/// mtrees file) or the tab-separated listing with the header line
/// "Tree Number<TAB>Desc Ui<TAB>Term". A UTF-8 byte-order mark is skipped, UTF-16
/// (with its byte-order mark) is read as such, lines may end in LF or CR LF, and blank
/// lines are passed over. The entries come back sorted by tree number, each once.
/// Throws TreeError for an empty file, a file without tree numbers, a malformed line, a
/// tree number that is not of the form letter, two digits, then groups of a dot and
/// three digits, and a tree number given for two different headings.
std::vector<TreeEntry> ParseMeshTree(std::string_view bytes);

/// A letter, two digits, then groups of a dot and three digits ("C04.557.337").
bool IsTreeNumber(std::string_view text);

/// Depth of a tree number in the tree: 1 for "C04", 2 for "C04.557", ...
int TreeDepth(std::string_view tree_number);

// --- The layout ---------------------------------------------------------------------

struct Position {
  double x = 0;
  double y = 0;
};

/// Half the width of the map: coordinates lie in -kMapRadius .. kMapRadius.
inline constexpr double kMapRadius = 10.0;

/// Positions for tree numbers sorted in byte order, each listed once. Every top-level
/// category ("C04" and all below it) is laid out as a tree by igraph's Reingold-Tilford
/// layout; the categories stand side by side around the centre in tree order, with a
/// wider gap between branch letters, and the tree levels become rings (categories on
/// the innermost). So a branch holds a sector of its own, a subtree lies inside the
/// sector of its parent, one ring further out, and no two tree numbers share a spot. A
/// tree number whose parent is not listed hangs from its nearest listed ancestor. The
/// layout has no random step: the same tree numbers give the same positions.
std::vector<Position> LayoutTree(const std::vector<std::string>& sorted_tree_numbers);

// --- The map ------------------------------------------------------------------------

/// Groups of branches that get the clusters the overlay names (3, 4, 5); every other
/// point gets cluster 0. Each prefix is a branch letter ("C") or a tree number ("C04"),
/// which covers itself and everything below it.
struct MapOptions {
  std::vector<std::string> cluster_prefixes = {"C", "D", "E"};
};

/// Checks a --clusters list ("C,D,E"; one to three prefixes); returns the prefixes or
/// throws std::invalid_argument with the reason.
std::vector<std::string> ParseClusterPrefixes(std::string_view list);

struct MapPoint {
  std::string mesh;      ///< the heading
  std::string category;  ///< the tree number the point stands for
  int level = 0;         ///< depth of `category`
  std::int64_t id = 0;   ///< point number, 1, 2, 3 ... in record order
  std::string label;     ///< the heading
  Position at;
  int cluster = 0;
  std::string cluster_name;  ///< the name of `cluster`; "" for a point outside the clusters
};

/// For each point of the map, the entry (an index into the tree's entries) it stands
/// for: one per heading, at its first tree number (in tree order), and then one for each
/// further tree number of depth 1 or 2 of a heading.
std::vector<std::size_t> PointEntries(const std::vector<TreeEntry>& entries);

/// The map's points: one per heading, at its first tree number (in tree order), and then
/// one for each further tree number of depth 1 or 2 of a heading, so that every tree
/// number of 3 or 7 characters is the category of a point. A heading's own point comes
/// before its further points, so that a look-up by heading finds it first.
std::vector<MapPoint> BuildMap(const std::vector<TreeEntry>& entries, const MapOptions& options);

/// Widths of the map's fields: MESH and LABEL as wide as the longest heading, CATEGORY as
/// the longest tree number, ID as the largest point number.
struct MapWidths {
  int heading = 1;
  int cluster_name = 1;
  int category = 3;
  int id = 6;
};
MapWidths WidthsFor(const std::vector<MapPoint>& points);

/// Decimals of the X and Y fields.
inline constexpr int kCoordinateDecimals = 5;

/// The MeSH year of a tree file from its name: the last run of exactly four digits that
/// reads as a year from 1960 to 2100 ("mtrees2025.bin" 2025, "MeshTree2017.txt" 2017);
/// 0 when it has none.
int MeshYearOf(std::string_view file_name);

/// Creates table `name` through the store, in its current work area, with the fields
/// MESH C, LEVEL N, CATEGORY C, ID N, LABEL C, X N, Y N, WEIGHT N, NUMBER N, CLUSTER N,
/// CLNAME C (the cluster's name) and MESHYEAR N (`mesh_year`, 0 when unknown), writes
/// one record per point (WEIGHT and NUMBER 0) and closes it. False when the store could
/// not create the table and its handler let the program go on.
bool WriteMap(table::TableStore& db, std::string_view name, const std::vector<MapPoint>& points,
              int mesh_year = 0);

}  // namespace korvane::basemap
