// The map's points from the tree, and the table korvane.dbf written through the store.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "basemap/basemap.h"
#include "table/table_store.h"
#include "value/value.h"

namespace korvane::basemap {
namespace {

// The clusters the overlay names with their label, one per prefix in order.
constexpr int kFirstNamedCluster = 3;
constexpr int kOtherCluster = 0;

bool Covers(std::string_view prefix, std::string_view tree_number) {
  if (tree_number.substr(0, prefix.size()) != prefix) return false;
  return tree_number.size() == prefix.size() || prefix.size() == 1 || tree_number[prefix.size()] == '.';
}

int ClusterOf(std::string_view tree_number, const MapOptions& options) {
  for (std::size_t k = 0; k < options.cluster_prefixes.size(); ++k) {
    if (Covers(options.cluster_prefixes[k], tree_number)) return kFirstNamedCluster + static_cast<int>(k);
  }
  return kOtherCluster;
}

// Rounded to the decimals the table keeps, without a negative zero.
double Rounded(double v) {
  const double scale = std::pow(10.0, kCoordinateDecimals);
  const double r = std::round(v * scale) / scale;
  return r == 0 ? 0.0 : r;
}

int Digits(std::int64_t n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

}  // namespace

std::vector<std::string> ParseClusterPrefixes(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string item(list.substr(start, comma - start));
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    std::transform(item.begin(), item.end(), item.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    const bool letter = item.size() == 1 && item[0] >= 'A' && item[0] <= 'Z';
    if (!letter && !IsTreeNumber(item)) {
      throw std::invalid_argument("\"" + item + "\" is neither a branch letter (C) nor a tree number (C04)");
    }
    out.push_back(std::move(item));
    start = comma + 1;
  }
  if (out.size() > 3) {
    throw std::invalid_argument("at most three branches can be named clusters; " + std::to_string(out.size()) +
                                " were given");
  }
  return out;
}

std::vector<std::size_t> PointEntries(const std::vector<TreeEntry>& entries) {
  // Entries are in tree order, so a heading's first entry is its first tree number.
  std::unordered_map<std::string_view, std::size_t> first_of;
  first_of.reserve(entries.size());
  std::vector<std::size_t> own;
  std::vector<std::size_t> further;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (first_of.emplace(entries[i].heading, i).second) {
      own.push_back(i);
    } else if (entries[i].tree_number.size() <= 7) {
      further.push_back(i);
    }
  }
  own.insert(own.end(), further.begin(), further.end());
  return own;
}

std::vector<MapPoint> BuildMap(const std::vector<TreeEntry>& entries, const MapOptions& options) {
  std::vector<std::string> tree_numbers;
  tree_numbers.reserve(entries.size());
  for (const TreeEntry& e : entries) tree_numbers.push_back(e.tree_number);
  const std::vector<Position> at = LayoutTree(tree_numbers);

  std::vector<MapPoint> points;
  for (const std::size_t i : PointEntries(entries)) {
    const TreeEntry& e = entries[i];
    MapPoint p;
    p.mesh = e.heading;
    p.category = e.tree_number;
    p.level = TreeDepth(e.tree_number);
    p.label = e.heading;
    p.at = {Rounded(at[i].x), Rounded(at[i].y)};
    p.cluster = ClusterOf(e.tree_number, options);
    // The tree's clusters are its branches: the overlay names them from their tree
    // numbers, so the map leaves their names blank.
    points.push_back(std::move(p));
  }
  for (std::size_t k = 0; k < points.size(); ++k) points[k].id = static_cast<std::int64_t>(k + 1);
  return points;
}

int MeshYearOf(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of("/\\");
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  auto digit = [&](std::size_t i) { return i < file_name.size() && file_name[i] >= '0' && file_name[i] <= '9'; };
  // The last run of exactly four digits that reads as a year of MeSH.
  int found = 0;
  for (std::size_t i = 0; i + 4 <= file_name.size(); ++i) {
    if ((i > 0 && digit(i - 1)) || !digit(i) || !digit(i + 1) || !digit(i + 2) || !digit(i + 3) || digit(i + 4)) {
      continue;
    }
    const int year = std::stoi(std::string(file_name.substr(i, 4)));
    if (year >= 1960 && year <= 2100) found = year;
  }
  return found;
}

MapWidths WidthsFor(const std::vector<MapPoint>& points) {
  MapWidths w;
  for (const MapPoint& p : points) {
    w.heading = std::max(w.heading, static_cast<int>(std::max(p.mesh.size(), p.label.size())));
    w.category = std::max(w.category, static_cast<int>(p.category.size()));
    w.cluster_name = std::max(w.cluster_name, static_cast<int>(p.cluster_name.size()));
  }
  w.id = std::max(w.id, Digits(static_cast<std::int64_t>(points.size())));
  return w;
}

bool WriteMap(table::TableStore& db, std::string_view name, const std::vector<MapPoint>& points, int mesh_year) {
  const MapWidths w = WidthsFor(points);
  auto row = [](const char* field, const char* type, int width, int decimals) {
    return table::StructureRow{Value::Text(field), Value::Text(type), Value::Integer(width),
                               Value::Integer(decimals)};
  };
  constexpr int kCoordinateWidth = 10;  // "-10.00000" and a blank
  const std::vector<table::StructureRow> structure = {
      row("MESH", "C", w.heading, 0),
      row("LEVEL", "N", 2, 0),
      row("CATEGORY", "C", w.category, 0),
      row("ID", "N", w.id, 0),
      row("LABEL", "C", w.heading, 0),
      row("X", "N", kCoordinateWidth, kCoordinateDecimals),
      row("Y", "N", kCoordinateWidth, kCoordinateDecimals),
      row("WEIGHT", "N", 8, 2),
      row("NUMBER", "N", 8, 0),
      row("CLUSTER", "N", 3, 0),
      row("CLNAME", "C", w.cluster_name, 0),
      row("MESHYEAR", "N", 4, 0),
  };
  if (!db.DBCREATE(name, structure, false, "MAP")) return false;
  const int mesh = db.Field("MESH");
  const int level = db.Field("LEVEL");
  const int category = db.Field("CATEGORY");
  const int id = db.Field("ID");
  const int label = db.Field("LABEL");
  const int x = db.Field("X");
  const int y = db.Field("Y");
  const int weight = db.Field("WEIGHT");
  const int number = db.Field("NUMBER");
  const int cluster = db.Field("CLUSTER");
  const int cluster_name = db.Field("CLNAME");
  const int year = db.Field("MESHYEAR");
  const Value zero = Value::Integer(0);
  const Value year_value = Value::Integer(mesh_year >= 0 && mesh_year <= 9999 ? mesh_year : 0);
  for (const MapPoint& p : points) {
    if (!db.DBAPPEND()) {
      db.DBCLOSEAREA();
      return false;
    }
    db.PutText(mesh, p.mesh);
    db.Put(level, Value::Integer(p.level));
    db.PutText(category, p.category);
    db.Put(id, Value::Integer(p.id));
    db.PutText(label, p.label);
    db.Put(x, Value::Real(p.at.x, kCoordinateWidth, kCoordinateDecimals));
    db.Put(y, Value::Real(p.at.y, kCoordinateWidth, kCoordinateDecimals));
    db.Put(weight, zero);
    db.Put(number, zero);
    db.Put(cluster, Value::Integer(p.cluster));
    db.PutText(cluster_name, p.cluster_name);
    db.Put(year, year_value);
  }
  db.DBCLOSEAREA();
  return true;
}

}  // namespace korvane::basemap
