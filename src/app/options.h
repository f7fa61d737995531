// The two options of the command line, --help and --version. The run itself takes no
// arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::app {

/// The text that `korvane <option>` prints before it ends with exit code 0; nothing for
/// any other argument.
std::optional<std::string> OptionText(std::string_view option);

}  // namespace korvane::app
