// Helpers shared by the PubMed and the Web of Knowledge reader.
#include "import/reader.h"

#include <algorithm>
#include <cstring>

#include "value/number.h"
#include "value/text.h"

namespace korvane::import {

std::string Counter(std::int64_t n) { return NumStr(Value::Integer(n)); }

bool IsContinuation(std::string_view field) { return CompareText(TRIM(field), " ", false) < 0; }

textio::RecordShape SplitTagAndValue(std::size_t line_width, std::size_t tag_width,
                                     std::size_t value_from) {
  return [=](std::string& record) {
    char* bytes = record.data();
    const std::size_t field_width = record.size() - line_width;
    const std::size_t tag = std::min(tag_width, field_width);
    char* field = bytes + line_width;
    std::memcpy(field, bytes, tag);
    std::memset(field + tag, ' ', field_width - tag);
    const std::size_t skip = std::min(value_from - 1, line_width);
    std::memmove(bytes, bytes + skip, line_width - skip);
    std::memset(bytes + line_width - skip, ' ', skip);
  };
}

}  // namespace korvane::import
