// File-name rules shared by the text files of this folder.
#include "textio/textio.h"

namespace korvane::textio {

std::string WithDefaultExtension(std::string_view name, std::string_view extension) {
  // Only the last path component counts: "out.d/report" has no extension.
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  std::string result(name);
  if (name.find('.', base) == std::string_view::npos) result.append(extension);
  return result;
}

}  // namespace korvane::textio
