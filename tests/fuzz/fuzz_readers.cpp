// Each download reader as a whole run on the in-memory disk and terminal: the first byte
// chooses the reader (odd: PubMed, even: Web of Knowledge), the rest is data.txt. The
// base map is a small one of a fixture (a few points, unusual field widths), so that a
// run is quick. Every run must end through the error system.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/run.h"
#include "console/terminal.h"
#include "fuzz_support.h"

using namespace korvane;

namespace {

const std::string& BaseMap() {
  static const std::string bytes = [] {
    std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/tests/e2e/fixtures/overlay_layouts/korvane.dbf", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  MemoryFileSystem disk;
  disk.SetFile("data.txt", std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  disk.SetFile("korvane.dbf", BaseMap());
  FixedClock clock{{2026, 12, 15, 9, 30, 0}};
  console::MemoryTerminal term(25, 80, /*batch=*/true);
  term.Type((data[0] & 1) != 0 ? "1" : "2");
  fuzz::DiscardStream err;
  const app::RunResult result = app::Run(disk, clock, term, err, "korvane");
  // An unrecoverable error means the handler or the console failed: never on input.
  if (result.fatal) std::abort();
  return 0;
}
