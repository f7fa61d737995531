// The table store: numbered work areas holding dBASE tables (data, memo and index files)
// with a cursor, record buffer, indexes and relations; creating, packing and copying
// tables. Every failure is raised through the error system with the operation's codes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/function_ref.h"
#include "table/field_def.h"
#include "value/value.h"

namespace korvane::table {

class WorkArea;
class DataFile;
class Index;
class PageCache;
struct IndexStatus;

/// Raises DBCMD/2001 "Workarea not in use" for `operation` (nothing offered); false.
bool RaiseNoTable(ErrorSystem& errors, std::string_view operation);

/// The operations named in upper case put that name on the routine stack while they run
/// (line 0), so that error reports show them ("Called from DBUSEAREA(0)"); callers do not
/// push them. Failures are launched through ctx.errors; an operation that the handler
/// lets go on has done nothing and returns false where it returns a result. A Quit or
/// cancel (RunEnd) may unwind through any operation; the store stays consistent and its
/// destructor still closes every table.
///
/// Each open data file keeps a window of consecutive records; changed and appended
/// records reach the file when the window moves, before index creation, pack and copy,
/// and when the table is closed. A failed write raises DBFNTX/1011 then. The records are
/// read through one page cache for all tables, so a table visited out of record order
/// is read from its file once while it fits in the cache's budget.
class TableStore {
 public:
  static constexpr int kMaxArea = 65534;
  /// The area that the letter M names; no table can occupy it.
  static constexpr int kAreaM = 65535;
  /// Memory for cached pages of records and of index leaves, for all tables together.
  static constexpr std::size_t kDefaultCacheBytes = std::size_t{64} << 20;
  /// Memory for the keys of an index being built. An index whose keys take more is
  /// sorted in runs of this size on its file, merged there into its tree and read back
  /// from its leaves through the page cache; it is then not held in memory at all.
  static constexpr std::size_t kDefaultIndexBytes = std::size_t{16} << 20;

  explicit TableStore(Context& ctx, std::size_t cache_bytes = kDefaultCacheBytes,
                      std::size_t index_bytes = kDefaultIndexBytes);
  /// Closes every table (as DBCLOSEALL) without raising errors.
  ~TableStore();
  TableStore(const TableStore&) = delete;
  TableStore& operator=(const TableStore&) = delete;

  Context& context() { return ctx_; }

  // --- Work areas -------------------------------------------------------------------
  /// Selects by number; outside 1..65534 selects the lowest free area.
  void DBSELECTAREA(int area);
  /// Selects by name: digits, a letter A..K (M), or an alias ("Alias does not exist").
  void DBSELECTAREA(std::string_view name);
  int current_area() const { return current_; }
  /// Opens a data file in the current area (closing what it held), exclusively, with the
  /// default alias, and goes to the top. False when the open failed. `read_only`: for
  /// reading only, which a file the run may not write allows; others may read it at the
  /// same time, and nobody may hold it for writing.
  bool DBUSEAREA(std::string_view name, bool read_only = false);
  void DBCLOSEAREA();
  void DBCLOSEALL();
  /// Alias of the current area's table, "" when none.
  std::string ALIAS() const;
  bool Used() const;  ///< the current area holds a table
  /// The current area's table is written or read in one pass and not visited again while
  /// it is open (a work table read right behind its import, an export written once): its
  /// records leave the page cache behind its window instead of pushing out the pages of
  /// tables that the run reads again. Nothing without a table.
  void PassOnce();
  /// Writes the changes of the current area's table that its window still holds, so that
  /// a failing write shows at the statement that made them. Nothing without a table.
  void DBCOMMIT();

  // --- Records and cursor -----------------------------------------------------------
  /// Appends a blank record and makes it current (DBCMD/2001 without a table).
  bool DBAPPEND();
  /// Marks the current record deleted; nothing on the phantom record.
  void DBDELETE();
  bool DELETED();
  /// DBEVAL(block): every record from the top in the current order. The operation is on
  /// the routine stack as "DBEVAL" while the block runs.
  void DBEVAL(FunctionRef<void()> block);
  void DBEVAL(FunctionRef<void()> block, FunctionRef<bool()> for_cond);
  void DBGOTOP();
  void DBSKIP(std::int64_t n = 1);
  bool Eof();
  bool Bof();
  bool Found();
  std::int64_t RECNO();
  std::int64_t RECCOUNT();
  /// DBGOTO: goes to record k; outside 1..RECCOUNT to the phantom record.
  void DBGOTO(std::int64_t k);
  void DBLOCATE(std::function<bool()> condition);  ///< __DBLOCATE with only `for`
  void DBCONTINUE();                               ///< __DBCONTINUE

  // --- Fields -------------------------------------------------------------------------
  /// Field list of the current table (empty when none).
  const std::vector<FieldDef>& Fields();
  /// Number of fields of the current table (0 when none).
  int FCOUNT() { return static_cast<int>(Fields().size()); }
  /// Position (0-based) of a field of the current table, -1 when it has none. No error.
  int FieldPos(std::string_view name);
  /// Position of a field of the current table; while there is none, raises
  /// BASE/1003 "Variable does not exist" (retry offered) with the name upper-cased.
  int Field(std::string_view name);
  /// Reads a field of the current record (phantom: blanks, 0, "").
  Value Get(int pos);
  Value Get(std::string_view name) { return Get(Field(name)); }
  /// Bytes of a character field of the current record; valid until the cursor or the
  /// record buffer changes. Phantom: blanks.
  std::string_view Text(int pos);
  /// FIELD->name := value, with the data width and data type errors.
  void Put(int pos, const Value& v);
  void Put(std::string_view name, const Value& v) { Put(Field(name), v); }
  /// Fast FIELD->name := text for a character field (cut or padded to the width).
  void PutText(int pos, std::string_view text);
  /// x->name: reads a field of the area named by alias x (alias first, then a letter),
  /// leaving the current area as it was.
  Value GetAliased(std::string_view alias, std::string_view name);

  // --- Creating, packing, copying -----------------------------------------------------
  /// __DBCREATE(name) with `from` absent: the structure table, open in the current area.
  bool DBCREATE_STRUCT(std::string_view name);
  /// __DBCREATE(name, from): a table from the rows of the structure table `from`.
  bool DBCREATE_FROM(std::string_view name, std::string_view from);
  /// DBCREATE: keep_open false leaves it open in the current area (closing what it held)
  /// with `alias` (the default alias when empty); absent creates and closes it. A row of
  /// the wrong shape, an unknown type letter, a numeric width or decimals over 255, or no
  /// rows at all raise DBCMD/1014. An empty name, or a record that would pass 65,535
  /// bytes (a character row of 65,535 or more), fail silently: false, no file written.
  bool DBCREATE(std::string_view name, const std::vector<StructureRow>& structure,
                std::optional<bool> keep_open = std::nullopt, std::string_view alias = {});
  /// __DBPACK: drops the deleted records, rebuilds the open index and the memo file, and
  /// goes to record 1.
  bool DBPACK();
  /// __DBCOPY with an empty field list: every record in the current order (deletion flags
  /// kept, memo texts copied) into the new table `name`; the source ends on its phantom
  /// record.
  bool DBCOPY(std::string_view name);

  // --- Indexes, seeking, relations ----------------------------------------------------
  /// DBCREATEINDEX(name, keyText, keyBlock): unique keys when the unique-keys switch is on.
  /// The new index is the only one of the area and controls it; the cursor goes to the
  /// top. The index follows later changes of its table and is written again at close.
  void DBCREATEINDEX(std::string_view name, std::string_view key_text,
                     const std::function<Value()>& key);
  void ORDLISTCLEAR();
  /// The key of the current record in the controlling text index, read from the index
  /// (not the record); valid until the next call into the store. Empty without such an
  /// index, on the phantom record, or when the record has no entry of its own.
  std::string_view OrderKey();
  /// Seeks a text by the prefix rule (a shorter text matches the first key beginning
  /// with it) or a number; a miss goes to the phantom record. Result: FOUND().
  bool DBSEEK(const Value& v);
  /// DBSETRELATION(child, block, text) from the current area.
  void DBSETRELATION(std::string_view child, std::function<Value()> block, std::string_view text);
  void DBSETRELATION(int child, std::function<Value()> block, std::string_view text);
  void DBCLEARRELATION();

 private:
  WorkArea& Area(int number);
  WorkArea* UsedArea(int number);
  WorkArea* CurrentUsed();
  int LowestFreeArea();
  int FindAlias(std::string_view alias);
  /// Resolves a work area name; -1 after the alias error when it names nothing.
  int ResolveAreaName(std::string_view name);
  int ResolveAliasFirst(std::string_view name);
  /// Runs `find` until it finds the area, raising BASE/1002 naming `name` after each miss
  /// (retry offered). False when the handler gave up.
  bool RetryAliasNotExist(std::string_view name, FunctionRef<bool()> find);
  bool RaiseNoTable(std::string_view operation) {
    return table::RaiseNoTable(ctx_.errors, operation);
  }
  bool CheckAlias(std::string_view alias);
  /// Puts an open data file into area `number` with `alias`, cursor at the top.
  void Install(int number, std::unique_ptr<DataFile> file, std::string alias);
  bool OpenInCurrent(std::string_view name, bool with_alias, bool read_only = false);
  void CloseArea(int number, bool quiet);

  // Cursor machinery (work_area.cpp).
  const char* RecordBytes(WorkArea& wa);
  bool IsDeleted(WorkArea& wa, std::int64_t record);
  void ApplyPending(WorkArea& wa);
  void LeaveRecord(WorkArea& wa);
  void BeginChange(WorkArea& wa);
  void Arrive(WorkArea& wa, std::int64_t record, std::size_t order_pos);
  void GoTo(WorkArea& wa, std::int64_t record);
  void GoTop(WorkArea& wa);
  void Skip(WorkArea& wa, std::int64_t n);
  std::size_t OrderSize(WorkArea& wa);
  std::int64_t OrderRecord(WorkArea& wa, std::size_t pos);
  std::size_t OrderPosition(WorkArea& wa, bool& exact);
  bool EvalKey(WorkArea& wa, std::string& key);
  bool Seek(WorkArea& wa, const Value& v);
  void LocateScan(WorkArea& wa);
  void CloseIndex(WorkArea& wa, bool quiet);
  /// Collects and orders the keys of every record; with a file, a large index is built
  /// on it (see kDefaultIndexBytes). False after a failure was raised.
  bool BuildIndex(WorkArea& wa, std::unique_ptr<Index>& index, File* file = nullptr);
  /// Raises a failure of an index file while it is built or read.
  void RaiseIndexIo(const Index& index, const IndexStatus& status);
  void AddRelation(int child, std::function<Value()> block, std::string_view text);
  /// The checks both forms of DBSETRELATION make before the child is resolved.
  bool RelationCallValid(const std::function<Value()>& block);
  void DropRelations(int number);

  Context& ctx_;
  std::unique_ptr<PageCache> cache_;  // outlives the tables: declared before them
  std::size_t index_bytes_;
  int current_ = 1;
  std::vector<std::unique_ptr<WorkArea>> areas_;  // index = area number; grown on demand
};

}  // namespace korvane::table
