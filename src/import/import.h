// Record import: the table definitions and the two readers of data.txt.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "import/phase.h"
#include "value/value.h"

namespace korvane::import {

/// One row of the structure table: name, type letter and, where given, width and
/// decimals (a row without them keeps the blank of a new record, which reads as 0).
struct FieldRow {
  std::string_view name;
  std::string_view type;
  std::optional<Value> len;
  std::optional<Value> dec;
};

/// Defines table `name` in work area `area` from `rows` through the structure table
/// `temp` (created anew when `first`), leaving it open and empty there. `line` is the
/// program line of the definition.
void DefineTable(Program& p, int area, std::string_view name, const std::vector<FieldRow>& rows,
                 bool first, int line);

/// Creates the structure table and the empty output tables ti, mh, qualif and au in
/// work areas 1 to 4.
void DefineOutputTables(Program& p);

/// The PubMed MEDLINE reader (source choice "1").
void ReadPubMed(Program& p);

/// The Web of Knowledge Medline reader. False when the file held no record separator:
/// the message was shown, the run state cleared, and the run ends with exit code 0.
bool ReadWebOfKnowledge(Program& p);

}  // namespace korvane::import
