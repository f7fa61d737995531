// Files in a temporary folder and a sink that keeps what a reader hands on.
#pragma once

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/records.h"

namespace korvane::records {

struct Kept : RecordSink {
  std::vector<Record> records;
  std::vector<std::string> deleted;
  // Each record as "pmid: *Desc/qual/*qual; Desc" for compact checks.
  std::vector<std::string> Summary() const {
    std::vector<std::string> out;
    for (const Record& r : records) {
      std::string s = r.pmid + ":";
      for (const Heading& h : r.headings) {
        s += (s.back() == ':' ? " " : "; ");
        s += (h.descriptor_major ? "*" : "") + h.descriptor;
        for (std::size_t i = 0; i < h.qualifiers.size(); ++i) {
          s += (h.qualifier_major[i] ? "/*" : "/") + h.qualifiers[i];
        }
      }
      out.push_back(s);
    }
    return out;
  }
  void Take(const Record& record) override { records.push_back(record); }
  void Delete(std::string_view pmid) override {
    deleted.emplace_back(pmid);
    records.push_back(Record{"-" + std::string(pmid), {}, "", {}, 0});
  }
};

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/korvane-records-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = path_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string path() const { return path_; }

 private:
  std::string path_;
};

inline std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline Kept ReadAll(const std::string& path, const ReadOptions& options = {}) {
  Kept kept;
  ReadRecords(path, kept, options);
  return kept;
}

}  // namespace korvane::records
