// The record files read as PubMed MEDLINE (tagged) downloads: PMID and MH lines.
#include <cstring>
#include <fstream>

#include "basemap/record_input.h"

namespace korvane::basemap {
namespace {

// The descriptor of an MH value: without its star, before its qualifiers.
std::string Descriptor(std::string_view value) {
  value = value.substr(0, value.find('/'));
  while (!value.empty() && value.front() == '*') value.remove_prefix(1);
  while (!value.empty() && (value.back() == '*' || value.back() == ' ')) value.remove_suffix(1);
  return std::string(value);
}

}  // namespace

void ReadRecordFile(const std::string& path, records::RecordSink& sink) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw records::RecordError(path, "", std::string("cannot be read: ") + std::strerror(errno));
  records::Record record;
  bool open = false;
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) {
      throw records::RecordError(path, "line " + std::to_string(number), "is a binary file");
    }
    if (line.rfind("PMID-", 0) == 0) {
      if (open) sink.Take(record);
      record = {};
      open = true;
      const std::size_t start = line.find_first_not_of(' ', 5);
      record.pmid = start == std::string::npos ? "" : line.substr(start);
    } else if (!open && !line.empty()) {
      throw records::RecordError(path, "line " + std::to_string(number), "is not a PubMed MEDLINE file");
    } else if (line.rfind("MH  - ", 0) == 0) {
      records::Heading h;
      h.descriptor = Descriptor(std::string_view(line).substr(6));
      record.headings.push_back(std::move(h));
    }
  }
  if (in.bad()) throw records::RecordError(path, "line " + std::to_string(number + 1), std::strerror(errno));
  if (open) sink.Take(record);
}

}  // namespace korvane::basemap
