// Reading the MeSH tree listing: the mtrees form ("Heading;TreeNumber") and the
// tab-separated form with a header line, in UTF-8 (with or without a byte-order mark)
// or UTF-16 with its mark.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "basemap/basemap.h"
#include "value/utf8.h"

namespace korvane::basemap {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kTreeNumberColumn = "Tree Number";
constexpr std::string_view kTermColumn = "Term";

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 text after its byte-order mark, as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool little_endian) {
  if (bytes.size() % 2 != 0) throw TreeError(0, "the UTF-16 file ends in half a character");
  auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint32_t>(little_endian ? a | (b << 8) : (a << 8) | b);
  };
  std::string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    AppendUtf8(out, c);
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

std::string Quoted(std::string_view s) {
  constexpr std::size_t kShown = 60;
  std::string q = "\"";
  q.append(s.substr(0, kShown));
  if (s.size() > kShown) q += "...";
  q += '"';
  return q;
}

std::string At(std::size_t line) { return "line " + std::to_string(line) + ": "; }

TreeEntry CheckedEntry(std::string_view tree_number, std::string_view heading, std::size_t line) {
  if (!IsTreeNumber(tree_number)) {
    throw TreeError(line, At(line) + Quoted(tree_number) +
                              " is not a MeSH tree number (a letter, two digits, then groups "
                              "of a dot and three digits, as in C04.557.337)");
  }
  if (heading.empty()) throw TreeError(line, At(line) + "the heading of " + std::string(tree_number) + " is empty");
  if (heading.size() > kMaxHeadingBytes) {
    throw TreeError(line, At(line) + "the heading of " + std::string(tree_number) + " is " +
                              std::to_string(heading.size()) + " bytes long; at most " +
                              std::to_string(kMaxHeadingBytes) + " fit the map");
  }
  for (char c : heading) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) {
      throw TreeError(line, At(line) + "the heading of " + std::string(tree_number) +
                                " holds a control character");
    }
  }
  // Other programs take the headings as UTF-8 text: a stray byte, a surrogate, an
  // overlong form or a noncharacter would make the files drawn from the map invalid.
  if (ScanUtf8(heading).invalid || heading.find("\xEF\xBF\xBE") != std::string_view::npos ||
      heading.find("\xEF\xBF\xBF") != std::string_view::npos) {
    throw TreeError(line, At(line) + "the heading of " + std::string(tree_number) + " is not valid UTF-8");
  }
  return {std::string(tree_number), std::string(heading), line};
}

// Splits a tab-separated line into its columns.
std::vector<std::string_view> Columns(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsTreeNumber(std::string_view t) {
  if (t.size() < 3 || t[0] < 'A' || t[0] > 'Z' || !IsDigit(t[1]) || !IsDigit(t[2])) return false;
  if ((t.size() - 3) % 4 != 0) return false;
  for (std::size_t i = 3; i < t.size(); i += 4) {
    if (t[i] != '.' || !IsDigit(t[i + 1]) || !IsDigit(t[i + 2]) || !IsDigit(t[i + 3])) return false;
  }
  return true;
}

int TreeDepth(std::string_view tree_number) {
  return 1 + static_cast<int>(std::count(tree_number.begin(), tree_number.end(), '.'));
}

namespace {

// The listing's text in UTF-8 without its byte-order mark; UTF-16 is converted into
// `converted`, which holds the text then. An empty or blank file is refused.
std::string_view Utf8Text(std::string_view bytes, std::string& converted) {
  if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
    converted = Utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFF');
    bytes = converted;
  } else if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    bytes.remove_prefix(kUtf8Bom.size());
  }
  if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    throw TreeError(0, "the file is empty");
  }
  return bytes;
}

// The columns of the tab-separated listing that the map needs, as its header names them.
struct Header {
  std::size_t tree_column = 0;
  std::size_t term_column = 0;
  std::size_t columns_needed = 0;
};

// The header of the tab-separated listing, when the first line is one: it names the
// column "Tree Number" among others. Such a header without a column "Term" is refused.
std::optional<Header> ReadHeader(std::string_view line) {
  const std::vector<std::string_view> names = Columns(line);
  if (names.size() <= 1 || std::find_if(names.begin(), names.end(), [](std::string_view n) {
                             return Trim(n) == kTreeNumberColumn;
                           }) == names.end()) {
    return std::nullopt;
  }
  Header header;
  header.tree_column = names.size();
  header.term_column = names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (Trim(names[i]) == kTreeNumberColumn && header.tree_column == names.size()) header.tree_column = i;
    if (Trim(names[i]) == kTermColumn && header.term_column == names.size()) header.term_column = i;
  }
  if (header.term_column == names.size()) {
    throw TreeError(1, At(1) + "the header has no column \"Term\" (expected Tree Number<TAB>Desc Ui<TAB>Term)");
  }
  header.columns_needed = std::max(header.tree_column, header.term_column) + 1;
  return header;
}

// The entry of a line that is not blank: from the columns the header names, or from
// "Heading;TreeNumber" in a listing without a header.
TreeEntry EntryOfLine(std::string_view line, const std::optional<Header>& header,
                      std::size_t line_number) {
  if (header) {
    const std::vector<std::string_view> cols = Columns(line);
    if (cols.size() < header->columns_needed) {
      throw TreeError(line_number, At(line_number) + "expected " + std::to_string(header->columns_needed) +
                                       " columns separated by tabs, as the header names them; found " +
                                       std::to_string(cols.size()));
    }
    return CheckedEntry(Trim(cols[header->tree_column]), Trim(cols[header->term_column]), line_number);
  }
  const std::size_t semicolon = line.rfind(';');
  if (semicolon == std::string_view::npos) {
    throw TreeError(line_number,
                    At(line_number) + "expected Heading;TreeNumber" +
                        (line_number == 1 ? " (or the header line Tree Number<TAB>Desc Ui<TAB>Term)" : "") +
                        ", found " + Quoted(line));
  }
  return CheckedEntry(Trim(line.substr(semicolon + 1)), Trim(line.substr(0, semicolon)), line_number);
}

// The entries in tree-number order, a line given twice once; a tree number given to two
// headings is refused.
std::vector<TreeEntry> InTreeOrder(std::vector<TreeEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TreeEntry& a, const TreeEntry& b) { return a.tree_number < b.tree_number; });
  std::vector<TreeEntry> unique;
  unique.reserve(entries.size());
  for (TreeEntry& e : entries) {
    if (!unique.empty() && unique.back().tree_number == e.tree_number) {
      if (unique.back().heading != e.heading) {
        throw TreeError(e.line, At(e.line) + "tree number " + e.tree_number + " names " + Quoted(e.heading) +
                                    ", but line " + std::to_string(unique.back().line) + " gave it to " +
                                    Quoted(unique.back().heading));
      }
      continue;  // the same line twice says nothing new
    }
    unique.push_back(std::move(e));
  }
  return unique;
}

}  // namespace

std::vector<TreeEntry> ParseMeshTree(std::string_view bytes) {
  std::string converted;
  bytes = Utf8Text(bytes, converted);
  std::vector<TreeEntry> entries;
  std::optional<Header> header;
  std::size_t line_number = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line_number == 1 && (header = ReadHeader(line))) continue;
    if (Trim(line).empty()) continue;
    entries.push_back(EntryOfLine(line, header, line_number));
  }
  if (entries.empty()) {
    // Only a header can leave no entries: every other line is an entry or refused.
    throw TreeError(line_number, At(line_number) + "no tree numbers: the file holds its header line and nothing else");
  }
  return InTreeOrder(std::move(entries));
}

}  // namespace korvane::basemap
