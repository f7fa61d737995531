// The MeSH tree reader of korvane-basemap and the map made from what it reads: a listing
// is refused with TreeError or read into entries from which the map is built. Every
// entry is a tree number of the right form, listed once, in order; the map has a point
// for every heading and for every tree number of depth 1 or 2, and every point lies on
// the map.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "basemap/basemap.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<basemap::TreeEntry> entries;
  try {
    entries = basemap::ParseMeshTree(bytes);
  } catch (const basemap::TreeError&) {
    return 0;
  }
  if (entries.empty()) std::abort();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const basemap::TreeEntry& e = entries[i];
    if (!basemap::IsTreeNumber(e.tree_number)) std::abort();
    if (e.heading.empty() || e.heading.size() > basemap::kMaxHeadingBytes) std::abort();
    if (i > 0 && !(entries[i - 1].tree_number < e.tree_number)) std::abort();
  }
  const std::vector<basemap::MapPoint> points = basemap::BuildMap(entries, basemap::MapOptions{});
  std::unordered_set<std::string> headings, categories;
  for (const basemap::MapPoint& p : points) {
    if (!std::isfinite(p.at.x) || !std::isfinite(p.at.y)) std::abort();
    if (std::fabs(p.at.x) > basemap::kMapRadius + 1e-9 || std::fabs(p.at.y) > basemap::kMapRadius + 1e-9)
      std::abort();
    headings.insert(p.mesh);
    categories.insert(p.category);
  }
  for (const basemap::TreeEntry& e : entries) {
    if (!headings.count(e.heading)) std::abort();
    if (basemap::TreeDepth(e.tree_number) <= 2 && !categories.count(e.tree_number)) std::abort();
  }
  return 0;
}
