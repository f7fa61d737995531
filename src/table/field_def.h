// A field of a dBASE table as the table files and the store's callers name it.
#pragma once

#include <string>
#include <vector>

#include "value/value.h"

namespace korvane::table {

struct FieldDef {
  std::string name;  ///< upper case, at most 10 bytes
  char type = 'C';   ///< C, N, M (others accepted on open)
  int width = 0;
  int decimals = 0;
};

/// One row of a DBCREATE structure: name, type, width, decimals (at least four items).
using StructureRow = std::vector<Value>;

}  // namespace korvane::table
