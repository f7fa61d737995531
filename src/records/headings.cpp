// MeSH headings as the tagged downloads write them: "*Heading/qualifier/*qualifier" on a
// MEDLINE MH line; a Web of Knowledge MH line holds all of a record's headings, cut at ".".
#include "records/internal.h"

namespace korvane::records::internal {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A star before the name marks a major topic; the name keeps no star.
bool Unstar(std::string_view& name) {
  name = Trim(name);
  if (name.empty() || name.front() != '*') return false;
  name = Trim(name.substr(1));
  return true;
}

}  // namespace

void HeadingPool::Recycle(std::vector<Heading>& headings) {
  for (Heading& h : headings) spare_.push_back(std::move(h));
  headings.clear();
}

Heading& HeadingPool::Add(std::vector<Heading>& headings) {
  if (spare_.empty()) {
    headings.emplace_back();
  } else {
    headings.push_back(std::move(spare_.back()));
    spare_.pop_back();
  }
  Heading& h = headings.back();
  h.descriptor.clear();
  h.major = h.descriptor_major = false;
  h.qualifiers.clear();
  h.qualifier_major.clear();
  return h;
}

bool ParseMedlineHeading(std::string_view value, Heading& heading) {
  std::size_t slash = value.find('/');
  std::string_view descriptor = value.substr(0, slash);
  heading.descriptor_major = Unstar(descriptor);
  heading.major = heading.descriptor_major;
  heading.descriptor.assign(descriptor);
  while (slash != std::string_view::npos) {
    value.remove_prefix(slash + 1);
    slash = value.find('/');
    std::string_view qualifier = value.substr(0, slash);
    const bool major = Unstar(qualifier);
    if (qualifier.empty()) continue;
    heading.qualifiers.emplace_back(qualifier);
    heading.qualifier_major.push_back(major);
    heading.major = heading.major || major;
  }
  return !heading.descriptor.empty();
}

void ParseWokHeadings(std::string_view value, Record& record, HeadingPool& pool) {
  while (true) {
    const std::size_t dot = value.find('.');
    const std::string_view segment = Trim(value.substr(0, dot));
    if (!segment.empty()) {
      Heading& h = pool.Add(record.headings);
      if (!ParseMedlineHeading(segment, h)) record.headings.pop_back();
    }
    if (dot == std::string_view::npos) break;
    value.remove_prefix(dot + 1);
  }
}

}  // namespace korvane::records::internal
