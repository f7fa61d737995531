// The bytes of the download as text for other programs: whether they are ASCII or
// valid UTF-8, and their UTF-8 form, with U+FFFD for what is not.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

/// What a run of bytes holds.
struct Utf8Scan {
  bool non_ascii = false;  ///< a byte above 127
  bool invalid = false;    ///< a byte that is no part of a valid UTF-8 sequence
};

/// Scans `bytes`. With `cut_end`, an incomplete sequence at the very end (a value cut to
/// its field width) is not counted as invalid.
Utf8Scan ScanUtf8(std::string_view bytes, bool cut_end = false);

/// Appends `bytes` to `out` as UTF-8, the one conversion of every output that is UTF-8
/// text (the .csv files, overlay.svg, overlay.json, pajek.net, report.txt): valid UTF-8
/// sequences as they are; U+FFFD for each stray byte (or the longest start of a valid
/// sequence that breaks off), for a surrogate, an overlong form or a code point above
/// U+10FFFF, and for U+FFFE and U+FFFF, which XML forbids.
void AppendAsUtf8(std::string& out, std::string_view bytes);
/// The same, as a new string.
std::string AsUtf8(std::string_view bytes);

}  // namespace korvane
