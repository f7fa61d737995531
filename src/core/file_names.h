// Names of files and fields as this system compares and completes them, and the byte
// that ends its text files.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

/// The end-of-file byte (26): closes a report file and a fixed-width export, follows the
/// last record of a table and ends each memo text.
inline constexpr char kEndOfFile = 26;

/// `name` with `extension` (".dbf", ".txt", ...) added when its last path component has
/// no "." ("out.d/report" has none).
std::string WithExtension(std::string_view name, std::string_view extension);
/// `name` with the extension of its last path component replaced by `extension` (added
/// when it has none).
std::string ReplaceExtension(std::string_view name, std::string_view extension);
/// Field names and aliases: equal without regard to the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b);

}  // namespace korvane
