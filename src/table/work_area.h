// The state of one work area: its open table, alias, cursor, index, relations and locate
// condition.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "table/data_file.h"
#include "table/index.h"
#include "table/scope_exit.h"

namespace korvane::table {

/// Writes an index file in full; raises the write error unless quiet. False on failure.
bool SaveIndex(Context& ctx, Index& index, File& file, bool quiet);

/// The default alias of a data file name: base name without extension, upper case.
std::string DefaultAlias(std::string_view name);
/// Upper case (ASCII letters only).
std::string Upper(std::string_view s);

/// A relation from the area that holds it (the parent) to `child`.
struct Relation {
  int child = 0;
  std::function<Value()> block;
  std::string text;
};

class WorkArea {
 public:
  static constexpr std::size_t kUnknownPos = static_cast<std::size_t>(-1);

  explicit WorkArea(int number) : number(number) {}

  bool used() const { return table != nullptr; }
  bool phantom() const { return recno < 1 || recno > table->record_count(); }

  const int number;
  std::unique_ptr<DataFile> table;
  std::string alias;
  /// Raised whenever a table is opened or closed here, so a pass notices the change.
  std::uint64_t generation = 0;

  // Cursor.
  std::int64_t recno = 0;
  bool bof = true;
  bool eof = true;
  bool found = false;

  // Controlling index, its open file, and the cursor's position in its order
  // (kUnknownPos until it is needed).
  std::unique_ptr<Index> index;
  std::unique_ptr<File> index_file;
  std::size_t order_pos = kUnknownPos;

  // A change to the current record that the index must follow when the cursor leaves it:
  // the key the record had before the change (none for an appended record).
  bool rekey = false;
  bool rekey_had_entry = false;
  std::string rekey_old_key;

  std::vector<Relation> relations;  // as parent
  int pending_parent = 0;           // a parent's relation to apply before the next use

  std::function<bool()> locate;
};

}  // namespace korvane::table
