// What the two readers share: the record counter as text, the tag test of a
// continuation line, and the work table data made final as it is imported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "textio/textio.h"

namespace korvane::import {

/// A counter as the tables store it: the number without leading blanks.
std::string Counter(std::int64_t n);

/// A trimmed tag that compares less than " ": empty, as on a continuation line.
bool IsContinuation(std::string_view field);

/// The data table's record (the value field `line` of `line_width` bytes, then the tag
/// field `field`) as the two field passes after the import would leave it: `field`
/// holds the line's first `tag_width` bytes, `line` the line from byte `value_from`
/// (counted from 1) on, both blank-padded.
textio::RecordShape SplitTagAndValue(std::size_t line_width, std::size_t tag_width,
                                     std::size_t value_from);

}  // namespace korvane::import
