// Texts from the tables as they stand between double quotes in the lines of vos.txt and
// labels.sps.
#include "analysis/analysis.h"

#include "value/text.h"

namespace korvane::analysis {

std::string QuotedLineText(std::string_view field) {
  // Line breaks become blanks and quotes are doubled; then the blanks at the end go (a
  // doubled quote is no blank, so they are the same blanks either way).
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size();) {
    const std::size_t end = FindControlOr(field, i, '"', '"');
    out.append(field.substr(i, end - i));
    if (end == field.size()) break;
    const char c = field[end];
    if (c == '\r' || c == '\n') {
      out += ' ';
    } else {
      out += c;
      if (c == '"') out += '"';
    }
    i = end + 1;
  }
  out.resize(TRIM(out).size());
  return out;
}

}  // namespace korvane::analysis
