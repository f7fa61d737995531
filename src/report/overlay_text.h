// Text of the tables as the overlay's files write it: UTF-8 throughout.
#pragma once

#include <string>
#include <string_view>

namespace korvane::report {

/// The bytes as UTF-8: valid UTF-8 sequences as they are, every other byte beyond ASCII
/// as its code page 437 character, control bytes as blanks.
std::string Utf8Text(std::string_view s);

/// The name of MeSH branch `letter` ("Diseases" for C); empty for a letter that names
/// none.
std::string_view BranchName(char letter);

}  // namespace korvane::report
