// Text of the tables as the overlay's files write it: UTF-8 throughout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane::report {

/// The bytes as UTF-8 (AsUtf8: U+FFFD for what is not valid UTF-8 or no character of
/// XML), control bytes as blanks.
std::string Utf8Text(std::string_view s);

/// UTF-8 text as a JSON string, quotes included: the quote and the backslash escaped,
/// control bytes as \u00XX.
void AppendJsonString(std::string& out, std::string_view utf8);

/// UTF-8 text (see Utf8Text) with the specials of XML and HTML escaped: & < > and, when
/// `quotes`, the double quote.
std::string MarkupText(std::string_view s, bool quotes = true);

struct MapPoint;
/// The smallest box around the points' places, those not read left out (0 .. 1 both ways
/// without points).
struct Extent {
  double min_x = 0, max_x = 1, min_y = 0, max_y = 1;
};
Extent ExtentOf(const std::vector<MapPoint>& points);

/// The name of MeSH branch `letter` ("Diseases" for C); empty for a letter that names
/// none.
std::string_view BranchName(char letter);

}  // namespace korvane::report
