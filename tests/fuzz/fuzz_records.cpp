// The record readers on any bytes: the first byte chooses whether MEDLINE lines are
// asked for (bit 0), whether gzip data is inflated by a thread ahead (bit 1) and how long
// a line may be (the high bits); the rest is the file, gzip-compressed when it begins so. A read ends with its records or a RecordError, nothing else.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/records.h"

using namespace korvane::records;

namespace {

struct Counting : RecordSink {
  std::size_t bytes = 0;
  void Take(const Record& record) override {
    bytes += record.pmid.size() + record.id.size();
    for (const Heading& h : record.headings) {
      bytes += h.descriptor.size();
      if (h.qualifiers.size() != h.qualifier_major.size()) std::abort();
      if (h.descriptor.empty()) std::abort();
    }
    for (const std::string& line : record.lines) bytes += line.size();
  }
  void Delete(std::string_view pmid) override { bytes += pmid.size(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // An in-memory regular file, opened by its name as a download is.
  const int fd = memfd_create("fuzz-records", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 1;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ReadOptions options;
  options.lines = (data[0] & 1) != 0;
  options.inflate_ahead = (data[0] & 2) != 0;
  options.max_line = std::size_t{64} << (data[0] >> 4);
  options.max_record = options.max_line * 4;
  Counting sink;
  try {
    ReadRecords("/proc/self/fd/" + std::to_string(fd), sink, options);
  } catch (const RecordError& e) {
    if (e.file().empty()) std::abort();
  }
  close(fd);
  return 0;
}
