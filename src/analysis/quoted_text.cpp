// Texts from the tables as they stand between double quotes in the lines of vos.txt and
// labels.sps.
#include "analysis/analysis.h"

#include "value/text.h"

namespace korvane::analysis {

std::string QuotedLineText(std::string_view field) {
  std::string line(field);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  line.resize(TRIM(line).size());
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    out += c;
    if (c == '"') out += '"';
  }
  return out;
}

}  // namespace korvane::analysis
