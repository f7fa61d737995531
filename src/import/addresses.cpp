// Matching the names an address gives in brackets with the authors of its record.
#include "import/addresses.h"

#include <cctype>

namespace korvane::import {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsNameBreak(char c) { return c == ' ' || c == '-' || c == '.'; }

// The first letter of every word of the given names, upper case ("Juliette G. C." and
// "J G C" and "JGC" all give "JGC": a word of capitals alone is a run of initials).
std::string Initials(std::string_view given) {
  std::string out;
  std::size_t i = 0;
  while (i < given.size()) {
    while (i < given.size() && IsNameBreak(given[i])) ++i;
    const std::size_t start = i;
    while (i < given.size() && !IsNameBreak(given[i])) ++i;
    const std::string_view word = given.substr(start, i - start);
    if (word.empty()) continue;
    bool capitals = true;
    for (char c : word) capitals = capitals && std::isupper(static_cast<unsigned char>(c));
    if (capitals && word.size() <= 3) {
      out += word;
    } else {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    }
  }
  return out;
}

// The same surname and initials: all of them (`all`), or the first.
bool SameName(std::string_view named, std::string_view au, bool all) {
  named = Trim(named);
  au = Trim(au);
  if (Upper(named) == Upper(au)) return true;
  const std::size_t a = named.find(',');
  const std::size_t b = au.find(',');
  if (a == std::string_view::npos || b == std::string_view::npos) return false;
  if (Upper(Trim(named.substr(0, a))) != Upper(Trim(au.substr(0, b)))) return false;
  const std::string left = Initials(named.substr(a + 1));
  const std::string right = Initials(au.substr(b + 1));
  if (left.empty() || right.empty()) return false;
  return all ? left == right : left[0] == right[0];
}

}  // namespace

bool SameAuthor(std::string_view named, std::string_view au) { return SameName(named, au, true); }

std::vector<AddressRow> AddressRows(std::string_view address,
                                    const std::vector<std::string>& authors) {
  std::vector<AddressRow> rows;
  const std::string_view line = Trim(address);
  const std::size_t close = line.find(']');
  if (!line.empty() && line.front() == '[' && close != std::string_view::npos) {
    const std::string_view text = Trim(line.substr(close + 1));
    std::string_view names = line.substr(1, close - 1);
    while (!names.empty()) {
      const std::size_t semi = names.find(';');
      const std::string_view name = names.substr(0, semi);
      names.remove_prefix(semi == std::string_view::npos ? names.size() : semi + 1);
      // The author with the same initials, else the first with the same first one
      // (a given name of several syllables has an initial for each: "Peihao", "PH").
      for (const bool all : {true, false}) {
        std::size_t k = 0;
        while (k < authors.size() && !SameName(name, authors[k], all)) ++k;
        if (k < authors.size()) {
          rows.push_back({static_cast<std::int64_t>(k + 1), text});
          break;
        }
      }
    }
  }
  if (rows.empty()) rows.push_back({0, line});
  return rows;
}

}  // namespace korvane::import
