// A PubMed XML citation collected element by element and written as the MEDLINE
// (tagged) lines PubMed writes for it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "records/xml_names.h"

namespace korvane::records::internal {

class CitationLines {
 public:
  CitationLines();
  ~CitationLines();

  /// An element begins, below `parent`: true when its text is wanted at its end.
  bool Start(El element, El parent, const char** attributes);
  /// An element ends; `text` is its text when Start wanted it.
  void End(El element, El parent, El grandparent, std::string_view text);
  /// The record's lines (its headings come from `record`); the citation starts anew.
  void Finish(const Record& record, std::vector<std::string>& lines);

  struct Citation;

 private:
  std::unique_ptr<Citation> c_;
  std::string attribute_;  // the attribute of the element whose text is collected
};

/// `value` as the lines of one MEDLINE field: "TAG - " and the value, wrapped at blanks
/// onto continuation lines of six blanks; runs of white space become one blank.
void AddField(std::vector<std::string>& lines, std::string_view tag, std::string_view value);

}  // namespace korvane::records::internal
