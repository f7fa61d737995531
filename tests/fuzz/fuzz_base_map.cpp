// The base map as the input: korvane.dbf is the fuzzer's bytes, data.txt a fixed download
// whose headings the seed maps hold. A run ends through the error system, never as an
// unrecoverable error; a run that ends with exit code 0 has map files that agree with
// each other and with the report: vos.txt one line per point after its header line,
// pajek.vec one value line per point after "*Vertices  N" with N that count, pajek.net
// as many vertices, report.txt the same number of map points.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/run.h"
#include "console/terminal.h"
#include "fuzz_support.h"

using namespace korvane;

namespace {

const std::string& Download() {
  static const std::string bytes = [] {
    std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/tests/e2e/fixtures/overlay_layouts/data.txt",
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  return bytes;
}

std::size_t Lines(const std::string& text) {
  if (text.empty()) return 0;
  std::size_t n = 1;
  for (char c : text) n += c == '\n';
  if (text.back() == '\n') --n;
  return n;
}

void Disagree(const char* what, long a, long b) {
  std::fprintf(stderr, "%s: %ld against %ld\n", what, a, b);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFileSystem disk;
  disk.SetFile("data.txt", Download());
  disk.SetFile("korvane.dbf", std::string(reinterpret_cast<const char*>(data), size));
  FixedClock clock{{2026, 12, 15, 9, 30, 0}};
  console::MemoryTerminal term(25, 80, /*batch=*/true);
  term.Type("1");
  fuzz::DiscardStream err;
  const app::RunResult result = app::Run(disk, clock, term, err, "korvane");
  if (result.fatal) std::abort();
  if (result.exit_code != 0) return 0;

  // A map point is a line of vos.txt after the header line.
  const std::string vos = disk.Contents("vos.txt");
  const long points = vos.empty() ? 0 : static_cast<long>(Lines(vos)) - 1;
  const std::string pajek = disk.Contents("pajek.vec");
  long vertices = -1;
  if (std::sscanf(pajek.c_str(), "*Vertices  %ld", &vertices) != 1) Disagree("pajek.vec header", -1, points);
  if (vertices != points) Disagree("pajek.vec vertices / vos.txt points", vertices, points);
  if (static_cast<long>(Lines(pajek)) - 1 != points)
    Disagree("pajek.vec lines / vos.txt points", static_cast<long>(Lines(pajek)) - 1, points);
  // pajek.net has a vertex for every point, also one whose numbers vos.txt wrote as stars.
  const std::string net = disk.Contents("pajek.net");
  long net_vertices = -1;
  if (std::sscanf(net.c_str(), "*Vertices %ld", &net_vertices) != 1)
    Disagree("pajek.net header", -1, points);
  if (net_vertices != points) Disagree("pajek.net vertices / vos.txt points", net_vertices, points);
  const std::string report = disk.Contents("report.txt");
  const std::size_t at = report.find("\r\nmap points: ");
  if (at == std::string::npos) Disagree("report.txt without map points", -1, points);
  const long reported = std::strtol(report.c_str() + at + 14, nullptr, 10);
  if (reported != points) Disagree("report.txt map points / vos.txt points", reported, points);
  return 0;
}
