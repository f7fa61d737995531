// Output tables beyond 2 GiB: the run reads them itself, but many dBASE readers cannot
// open a file that large, so the user is told once which tables passed it.
#include <string>

#include "analysis/analysis.h"
#include "console/console.h"

namespace korvane::analysis {

std::vector<std::pair<std::string, std::uint64_t>> LargeTables(FileSystem& fs, std::uint64_t limit) {
  std::vector<std::pair<std::string, std::uint64_t>> large;
  for (const char* name : {"ti.dbf", "ti.dbt", "au.dbf", "mh.dbf", "qualif.dbf"}) {
    if (!fs.Exists(name)) continue;
    IoResult<std::unique_ptr<File>> file = fs.Open(name, OpenMode::kReadShared);
    if (!file.ok() || !file.value) continue;
    const IoResult<std::uint64_t> size = file.value->Size();
    if (size.ok() && size.value > limit) large.emplace_back(name, size.value);
  }
  return large;
}

void NoteLargeTables(procedure::Program& p) {
  const auto large = LargeTables(p.ctx.fs, kLargeTableBytes);
  if (large.empty()) return;
  std::string text = "Beyond 2 GiB, which many dBASE readers cannot open:";
  for (std::size_t i = 0; i < large.size(); ++i) {
    text += i == 0 ? " " : ", ";
    text += large[i].first + " (" + std::to_string(large[i].second) + " bytes)";
  }
  text += ". The run goes on with all its outputs.";
  p.con.QOUT(text);
}

}  // namespace korvane::analysis
