// The bytes of the download as text for other programs: whether they are ASCII or
// valid UTF-8, and their UTF-8 form, with bytes that are not UTF-8 read as Windows-1252.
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

/// Appends `bytes` to `out` as UTF-8: valid UTF-8 sequences as they are, every other
/// byte as the Windows-1252 character it stands for (the five bytes that code page
/// leaves undefined as the C1 control of the same number, as Latin-1 reads them).
void AppendAsUtf8(std::string& out, std::string_view bytes);

}  // namespace korvane
