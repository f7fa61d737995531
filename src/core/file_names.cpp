// File and field name rules shared by the table store and the text files.
#include "core/file_names.h"

namespace korvane {
namespace {

// Where the last path component begins.
std::size_t BaseStart(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? 0 : slash + 1;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string WithExtension(std::string_view name, std::string_view extension) {
  std::string out(name);
  if (name.find('.', BaseStart(name)) == std::string_view::npos) out.append(extension);
  return out;
}

std::string ReplaceExtension(std::string_view name, std::string_view extension) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < BaseStart(name)) {
    return std::string(name) + std::string(extension);
  }
  return std::string(name.substr(0, dot)) + std::string(extension);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

}  // namespace korvane
