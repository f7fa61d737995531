// The fixed-width line splitter against a plain model of its rules, with small read
// sizes so that line ends fall across reads. Input: one byte of settings (record width
// 1 to 32, whether a lone LF ends a line, read size 1 to 8 times 3), then the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "textio/sdf_io.h"

using namespace korvane;

namespace {

// The rules, written out directly: a line ends at CR LF (or a lone LF when asked); a
// final byte 26 is dropped; the last line needs no end; a line end at the very end
// starts no further line; each record is the line's first `width` bytes, blank-padded.
std::vector<std::string> Model(std::string text, std::size_t width, bool lf_ends_line) {
  if (!text.empty() && text.back() == 26) text.pop_back();
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    std::size_t next = text.size();
    for (; end < text.size(); ++end) {
      if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
        next = end + 2;
        break;
      }
      if (lf_ends_line && text[end] == '\n') {
        next = end + 1;
        break;
      }
    }
    std::string line = text.substr(start, end - start);
    line.resize(width, ' ');
    records.push_back(line.substr(0, width));
    start = next;
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t width = 1 + (data[0] & 31);
  const bool lf_ends_line = (data[0] & 32) != 0;
  const std::size_t chunk = 3 * (1 + (data[0] >> 6)) + (data[0] & 1);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  MemoryFileSystem disk;
  disk.SetFile("data.txt", text);
  auto file = disk.Open("data.txt", OpenMode::kReadShared);
  if (!file.ok()) std::abort();
  textio::SdfLineReader lines(*file.value, width, lf_ends_line, chunk);
  if (!lines.Start().ok()) std::abort();
  std::vector<std::string> got;
  for (;;) {
    const IoResult<bool> next = lines.Next();
    if (!next.ok()) std::abort();
    if (!next.value) break;
    got.emplace_back(lines.record());
  }
  if (got != Model(text, width, lf_ends_line)) std::abort();
  return 0;
}
