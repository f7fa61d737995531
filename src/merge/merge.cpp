// Records of PubMed and Web of Knowledge downloads, told apart by their tags.
#include "merge/merge.h"

namespace korvane::merge {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// A Web of Knowledge tag: two characters, then a blank or the end of the line.
bool HasTag(std::string_view line, std::string_view tag) {
  return StartsWith(line, tag) && (line.size() == 2 || line[2] == ' ');
}

}  // namespace

Kind KindOf(std::string_view first_line) {
  if (StartsWith(first_line, kByteOrderMark)) first_line.remove_prefix(kByteOrderMark.size());
  if (StartsWith(first_line, "PMID-")) return Kind::kPubMed;
  if (HasTag(first_line, "FN") || HasTag(first_line, "VR") || HasTag(first_line, "PT")) {
    return Kind::kWebOfKnowledge;
  }
  return Kind::kUnknown;
}

void RecordSplitter::Line(std::string_view line) {
  if (StartsWith(line, kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  if (kind_ == Kind::kPubMed) {
    if (StartsWith(line, "PMID-")) {
      Flush();
      in_record_ = true;
      key_ = Trim(line.substr(5));
    }
    if (in_record_) lines_.emplace_back(line);
    return;
  }
  if (HasTag(line, "PT")) {
    Flush();
    in_record_ = true;
    if (!header_.empty()) header_done_ = true;
  } else if (!in_record_) {
    if (!header_done_ && (HasTag(line, "FN") || HasTag(line, "VR"))) header_.emplace_back(line);
    return;
  } else if (HasTag(line, "EF")) {
    Flush();
    return;
  }
  if (HasTag(line, "UT") && key_.empty()) key_ = Trim(line.substr(2));
  lines_.emplace_back(line);
  if (HasTag(line, "ER")) Flush();
}

void RecordSplitter::End() {
  Flush();
  if (!header_.empty()) header_done_ = true;
}

void RecordSplitter::Flush() {
  if (!in_record_) return;
  // Empty lines at the end of a record separate records; they are not its own.
  while (!lines_.empty() && Trim(lines_.back()).empty()) lines_.pop_back();
  sink_(key_, lines_);
  lines_.clear();
  key_.clear();
  in_record_ = false;
}

}  // namespace korvane::merge
