// The format of a download from its first line that is not blank.
#include "records/records.h"

namespace korvane::records {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// A Web of Knowledge tag: two characters, then a blank or the end of the line, and a
// value right after the blank ("PT  - " is a MEDLINE line).
bool HasTag(std::string_view line, std::string_view tag) {
  return StartsWith(line, tag) && (line.size() == 2 || (line[2] == ' ' && (line.size() == 3 || line[3] != ' ')));
}

}  // namespace

Format DetectFormat(std::string_view head) {
  if (StartsWith(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
  const std::size_t start = head.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return Format::kUnknown;
  head.remove_prefix(start);
  const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
  if (StartsWith(line, "PMID-")) return Format::kMedline;
  if (HasTag(line, "FN") || HasTag(line, "VR") || HasTag(line, "PT")) {
    return Format::kWebOfKnowledge;
  }
  for (std::string_view xml : {"<?xml", "<!DOCTYPE PubmedArticleSet", "<PubmedArticleSet",
                               "<!DOCTYPE MedlineCitationSet", "<MedlineCitationSet"}) {
    if (StartsWith(line, xml)) return Format::kPubMedXml;
  }
  return Format::kUnknown;
}

const char* FormatName(Format format) {
  switch (format) {
    case Format::kMedline:
      return "a PubMed MEDLINE file";
    case Format::kWebOfKnowledge:
      return "a Web of Knowledge export";
    case Format::kPubMedXml:
      return "a PubMed XML file";
    case Format::kUnknown:
      break;
  }
  return "of no format korvane reads";
}

}  // namespace korvane::records
