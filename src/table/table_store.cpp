// Work areas, opening and closing tables, records, fields, DBEVAL and locating.
#include "table/table_store.h"

#include <algorithm>
#include <cstring>

#include "core/retry.h"
#include "table/dbf_format.h"
#include "table/work_area.h"
#include "value/number.h"

namespace korvane::table {

using subsystem::kBase;
using subsystem::kDbcmd;
using subsystem::kDbfntx;
namespace {

// Runs the work areas of a table store: numbered slots that each hold an open table with its
// alias, cursor, relations and index. Most calls take the area in current_, carry out a move still
// pending on it through ApplyPending, and only then read or change the record under the cursor.
// Opening goes through CloseArea, DataFile::Open and Install, and both CloseArea and Install raise
// the area's generation, by which DBEVAL sees that its table has gone. Names of areas and fields
// are resolved through a retry, so a lookup that fails can be repeated after the error handler has
// run.
constexpr int kLetterAreas = 11;  // A .. K

// Compares ASCII ranges, so accented letters do not count as letters whatever the locale is.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Removes spaces only; tabs stay. The result is a view into the caller's text, and a text of
// blanks alone becomes empty.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The area a single letter names (A = 1 ... K = 11, M = 65535), or 0.
int LetterArea(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // K gives 'K' - 'A' + 1 = 11, the last of the run; L falls outside it and gives 0, so L remains
  // usable as an ordinary alias.
  if (c >= 'A' && c < 'A' + kLetterAreas) return c - 'A' + 1;
  if (c == 'M') return TableStore::kAreaM;
  return 0;
}

// Fields() returns a reference, so it needs an empty list that outlives the call when no table is
// open.
const std::vector<FieldDef> kNoFields;

}  // namespace

TableStore::TableStore(Context& ctx, std::size_t cache_bytes, std::size_t index_bytes)
    : ctx_(ctx), cache_(std::make_unique<PageCache>(cache_bytes)), index_bytes_(index_bytes) {}

// Closes quietly, which skips LeaveRecord. The loop starts at 1 because area numbers do: slot 0 of
// areas_ stays empty, so that a number is its own index.
TableStore::~TableStore() {
  for (std::size_t number = 1; number < areas_.size(); ++number) {
    try {
      CloseArea(static_cast<int>(number), true);
    } catch (...) {
      // Closing quietly raises nothing; a throwing key block must not escape a destructor.
    }
  }
}

// Creates the area on first use. The vector holds pointers, so growing it moves the pointers and
// not the areas: a WorkArea reference taken earlier stays valid. Asking for area 5 when there is
// room for 2 grows the vector to 6 slots.
WorkArea& TableStore::Area(int number) {
  if (static_cast<std::size_t>(number) >= areas_.size())
    areas_.resize(static_cast<std::size_t>(number) + 1);
  std::unique_ptr<WorkArea>& slot = areas_[static_cast<std::size_t>(number)];
  if (!slot) slot = std::make_unique<WorkArea>(number);
  return *slot;
}

// Gives null alike for a number out of range, an area never created and an area with no table, so
// callers need only one test. It never creates an area, unlike Area.
WorkArea* TableStore::UsedArea(int number) {
  if (number < 1 || static_cast<std::size_t>(number) >= areas_.size()) return nullptr;
  WorkArea* wa = areas_[static_cast<std::size_t>(number)].get();
  return wa != nullptr && wa->used() ? wa : nullptr;
}

WorkArea* TableStore::CurrentUsed() { return UsedArea(current_); }

int TableStore::LowestFreeArea() {
  for (int number = 1; number <= kMaxArea; ++number) {
    if (UsedArea(number) == nullptr) return number;
  }
  // With every area in use the highest one is returned although it holds a table; there is no
  // value that reports failure.
  return kMaxArea;
}

int TableStore::FindAlias(std::string_view alias) {
  for (std::size_t number = 1; number < areas_.size(); ++number) {
    const WorkArea* wa = areas_[number].get();
    // An area opened without an alias has an empty one and can never be found by name. If several
    // areas matched, the lowest number would win.
    if (wa != nullptr && wa->used() && !wa->alias.empty() && SameName(wa->alias, alias)) {
      return static_cast<int>(number);
    }
  }
  return 0;
}

// Always returns false, so that a logical routine can raise the error and return its result in one
// statement.
bool RaiseNoTable(ErrorSystem& errors, std::string_view operation) {
  Raise(errors, {.subsystem = kDbcmd,
                 .gencode = gen::kNoTable,
                 .subcode = sub::kNoTable,
                 .operation = std::string(operation)});
  return false;
}

// Tries `find` once before any error exists, then hands the same lookup to the retry. `find` must
// therefore be repeatable and look at the current state of the areas each time, since a handler
// may have changed it.
bool TableStore::RetryAliasNotExist(std::string_view name, FunctionRef<bool()> find) {
  if (find()) return true;
  // Made only now: an alias is resolved for every record of a pass.
  ErrorRecord e = MakeError({.subsystem = kBase,
                             .gencode = gen::kAliasNotExist,
                             .subcode = sub::kAliasNotExist,
                             .operation = std::string(name),
                             .can_retry = true});
  return RetryAfterFailure(ctx_.errors, e, 0, [&](int&) { return find(); });
}

// Reads a name as a number first, then as an area letter, then as an alias; ResolveAliasFirst puts
// the alias before the letter. Returns -1 when nothing was found, while 0 is a valid result, the
// number 0 given as text.
int TableStore::ResolveAreaName(std::string_view name) {
  int area = 0;
  const bool found = RetryAliasNotExist(name, [&] {
    std::string_view s = name;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (!s.empty() && IsDigit(s.front())) {
      int number = 0;
      // Stops at the first character that is not a digit, so "12abc" means 12. The test against
      // kAreaM also ends the loop once the number is past 65535, which keeps it at 655359 at most
      // and so within an int, however many digits follow.
      for (std::size_t i = 0; i < s.size() && IsDigit(s[i]) && number <= kAreaM; ++i) {
        number = number * 10 + (s[i] - '0');
      }
      area = std::min(number, kAreaM + 1);  // out of range: the caller picks a free area
      return true;
    }
    area = 0;
    // A letter counts when it stands alone or a blank follows it: "B" and "B xyz" both give area
    // 2, while "BX" goes on to the alias search. A letter that names no area, such as L, is looked
    // up as an alias too.
    if (!s.empty() && (s.size() == 1 || s[1] == ' ')) area = LetterArea(s.front());
    if (area == 0) area = FindAlias(TrimBlanks(s));
    return area != 0;
  });
  return found ? area : -1;
}

// The alias wins over the letter here, and digits get no special meaning. Returns 0 when the name
// stays unresolved, which is unambiguous because areas are numbered from 1.
int TableStore::ResolveAliasFirst(std::string_view name) {
  int area = 0;
  RetryAliasNotExist(name, [&] {
    const std::string_view s = TrimBlanks(name);
    area = FindAlias(s);
    if (area == 0 && s.size() == 1) area = LetterArea(s.front());
    return area != 0;
  });
  return area;
}

bool TableStore::CheckAlias(std::string_view alias) {
  // An empty alias is illegal; the test for emptiness must come first because front() needs a
  // character.
  bool legal = !alias.empty() && (IsLetter(alias.front()) || alias.front() == '_');
  for (char c : alias) legal = legal && (IsLetter(c) || IsDigit(c) || c == '_');
  if (!legal) {
    Raise(ctx_, {.subsystem = kDbcmd,
                 .gencode = gen::kIllegalAlias,
                 .subcode = sub::kIllegalAlias,
                 .operation = std::string(alias),
                 .can_default = true});
    return false;
  }
  // A single letter that names an area is refused as in use even when that area is empty, since
  // ResolveAreaName would take it for the area and never reach the alias. So "A" and "m" are
  // refused and "L" is accepted unless another table has it.
  if ((alias.size() == 1 && LetterArea(alias.front()) != 0) || FindAlias(alias) != 0) {
    Raise(ctx_, {.subsystem = kDbcmd,
                 .gencode = gen::kAliasInUse,
                 .subcode = sub::kAliasInUse,
                 .operation = std::string(alias),
                 .can_default = true});
    return false;
  }
  return true;
}

// Expects an area already emptied by CloseArea: the index, its file, the relations and the locate
// condition are not reset here. The cursor starts on no record, at both ends, and GoTop then
// places it, so the table has to be in the area before that call.
void TableStore::Install(int number, std::unique_ptr<DataFile> file, std::string alias) {
  WorkArea& wa = Area(number);
  wa.table = std::move(file);
  wa.alias = std::move(alias);
  ++wa.generation;
  wa.recno = 0;
  wa.bof = wa.eof = true;
  wa.found = false;
  wa.order_pos = WorkArea::kUnknownPos;
  wa.rekey = false;
  wa.pending_parent = 0;
  GoTop(wa);
}

bool TableStore::OpenInCurrent(std::string_view name, bool with_alias, bool read_only) {
  std::string alias;
  if (with_alias) {
    alias = DefaultAlias(name);
    // The alias is checked before the file is opened, so a refused alias leaves nothing to close
    // again.
    if (!CheckAlias(alias)) return false;
  }
  std::unique_ptr<DataFile> file = DataFile::Open(ctx_, *cache_, name, read_only);
  if (!file) return false;
  Install(current_, std::move(file), std::move(alias));
  return true;
}

// Cuts the relations of an area in both directions: its own to its children, and those of other
// areas that lead to it. Without the second part, a parent would keep a child number that a later
// table could occupy.
void TableStore::DropRelations(int number) {
  for (std::size_t other = 1; other < areas_.size(); ++other) {
    WorkArea* wa = areas_[other].get();
    if (wa == nullptr) continue;
    if (static_cast<int>(other) == number) {
      for (const Relation& rel : wa->relations) {
        // A child still waiting on this area loses that mark, since its parent is about to go. A
        // child waiting on another parent keeps it.
        if (WorkArea* child = UsedArea(rel.child); child && child->pending_parent == number)
          child->pending_parent = 0;
      }
      wa->relations.clear();
      wa->pending_parent = 0;
      continue;
    }
    std::erase_if(wa->relations, [&](const Relation& rel) { return rel.child == number; });
  }
}

// Does nothing for an unused area, so callers may close any number. LeaveRecord comes first
// because it works on the area while the table and index are still in it; the relations go next,
// and only then is the area emptied.
void TableStore::CloseArea(int number, bool quiet) {
  WorkArea* wa = UsedArea(number);
  if (wa == nullptr) return;
  if (!quiet) LeaveRecord(*wa);
  DropRelations(number);
  // Empty the area first: a failure raised while the files are written then leaves no
  // half-closed area behind.
  std::unique_ptr<DataFile> table = std::move(wa->table);
  std::unique_ptr<Index> index = std::move(wa->index);
  std::unique_ptr<File> index_file = std::move(wa->index_file);
  wa->alias.clear();
  // Lets a DBEVAL running over this area notice the closing, even if a block opens another table
  // here at once: closing and Install each add 1, so a pass that started at 7 finds 9.
  ++wa->generation;
  wa->recno = 0;
  wa->bof = wa->eof = true;
  wa->found = false;
  wa->order_pos = WorkArea::kUnknownPos;
  wa->rekey = false;
  wa->locate = nullptr;
  if (index && index_file) {
    // Written only when changed, and before the file is closed. The index and its file are now
    // held by this function alone and are freed when it ends, also when an exception passes
    // through.
    if (index->dirty()) SaveIndex(ctx_, *index, *index_file, quiet);
    index_file->Close();
  }
  table->Close(quiet);
}

// --- Work areas ------------------------------------------------------------------------

void TableStore::DBSELECTAREA(int area) {
  // Any number outside 1 to kMaxArea, 0 included, selects the lowest free area. This is also where
  // the out-of-range result of ResolveAreaName ends up.
  current_ = area >= 1 && area <= kMaxArea ? area : LowestFreeArea();
}

void TableStore::DBSELECTAREA(std::string_view name) {
  ScopedRoutine routine(ctx_.errors.stack(), "DBSELECTAREA");
  const int number = ResolveAreaName(name);
  // An unresolved name leaves the current area as it was. Number 0 passes this test and selects a
  // free area.
  if (number < 0) return;
  DBSELECTAREA(number);
}

bool TableStore::DBUSEAREA(std::string_view name, bool read_only) {
  ScopedRoutine routine(ctx_.errors.stack(), "DBUSEAREA");
  // The old table is closed before the new one is tried, so an opening that fails leaves the
  // current area empty.
  CloseArea(current_, false);
  return OpenInCurrent(name, true, read_only);
}

void TableStore::DBCLOSEAREA() {
  ScopedRoutine routine(ctx_.errors.stack(), "DBCLOSEAREA");
  CloseArea(current_, false);
}

void TableStore::DBCLOSEALL() {
  ScopedRoutine routine(ctx_.errors.stack(), "DBCLOSEALL");
  // Which areas are children is noted before anything is closed, because CloseArea clears the
  // relations this is read from.
  std::vector<bool> child(areas_.size(), false);
  for (std::size_t number = 1; number < areas_.size(); ++number) {
    if (const WorkArea* wa = UsedArea(static_cast<int>(number))) {
      for (const Relation& rel : wa->relations) {
        if (rel.child > 0 && static_cast<std::size_t>(rel.child) < child.size())
          child[rel.child] = true;
      }
    }
  }
  // The first pass closes the areas that are no one's child, the second the children. With a
  // relation from area 3 to area 1, area 3 is closed first although its number is higher, so its
  // child is still open while it leaves its record.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t number = 1; number < child.size(); ++number) {
      if (child[number] == (pass == 1)) CloseArea(static_cast<int>(number), false);
    }
  }
  current_ = 1;
}

std::string TableStore::ALIAS() const {
  if (current_ < 1 || static_cast<std::size_t>(current_) >= areas_.size()) return {};
  const WorkArea* wa = areas_[static_cast<std::size_t>(current_)].get();
  return wa != nullptr && wa->used() ? wa->alias : std::string();
}

bool TableStore::Used() const {
  if (current_ < 1 || static_cast<std::size_t>(current_) >= areas_.size()) return false;
  const WorkArea* wa = areas_[static_cast<std::size_t>(current_)].get();
  return wa != nullptr && wa->used();
}

void TableStore::PassOnce() {
  if (WorkArea* wa = CurrentUsed()) wa->table->PassOnce();
}

void TableStore::DBCOMMIT() {
  ScopedRoutine routine(ctx_.errors.stack(), "DBCOMMIT");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) return;
  // The pending move and the leaving of the record come before Flush, so that whatever they change
  // in the table is included.
  ApplyPending(*wa);
  LeaveRecord(*wa);
  wa->table->Flush();
}

// --- Records and cursor ----------------------------------------------------------------

bool TableStore::DBAPPEND() {
  ScopedRoutine routine(ctx_.errors.stack(), "DBAPPEND");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) return RaiseNoTable("DBAPPEND");
  ApplyPending(*wa);
  LeaveRecord(*wa);
  wa->table->Append();
  // The new record is the last one, so its number is the new record count. Its place in the index
  // order is not known yet.
  Arrive(*wa, wa->table->record_count(), WorkArea::kUnknownPos);
  if (wa->index) {
    wa->rekey = true;
    // A record just appended has no index entry yet, so there is no old key to take out when it is
    // rekeyed.
    wa->rekey_had_entry = false;
  }
  return true;
}

void TableStore::DBDELETE() {
  ScopedRoutine routine(ctx_.errors.stack(), "DBDELETE");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) {
    RaiseNoTable("DBDELETE");
    return;
  }
  ApplyPending(*wa);
  // With the cursor on no record there is nothing to mark. Otherwise only the first byte of the
  // record, its deletion flag, changes; the record keeps its place and number.
  if (wa->phantom()) return;
  wa->table->Change(wa->recno)[0] = kDeletedFlag;
}

bool TableStore::DELETED() {
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) return false;
  ApplyPending(*wa);
  return !wa->phantom() && IsDeleted(*wa, wa->recno);
}

void TableStore::DBEVAL(FunctionRef<void()> block) { DBEVAL(block, nullptr); }

// Visits the records from the top in the area's order. The block may select other areas or close
// tables, so the loop remembers the area's number and generation and fetches the area again after
// each call instead of relying on the first pointer.
void TableStore::DBEVAL(FunctionRef<void()> block, FunctionRef<bool()> for_cond) {
  ScopedRoutine routine(ctx_.errors.stack(), "DBEVAL");
  WorkArea* start = CurrentUsed();
  if (start == nullptr) {
    RaiseNoTable("DBEVAL");
    return;
  }
  if (!block) {
    Raise(ctx_, {.subsystem = kDbcmd,
                 .gencode = gen::kArgument,
                 .subcode = sub::kEvalArgument,
                 .operation = "DBEVAL"});
    return;
  }
  const int area = start->number;
  const std::uint64_t generation = start->generation;
  // The pass is one batch of its table: records it changes in another order than the
  // file's (an index order) are written together when it ends, still in this statement.
  // A table the block closed has written them already.
  auto end_batch = [&](bool write) {
    WorkArea* wa = UsedArea(area);
    if (wa != nullptr && wa->generation == generation) wa->table->EndBatch(write);
  };
  start->table->BeginBatch();
  try {
    ApplyPending(*start);
    GoTop(*start);
    for (;;) {
      WorkArea* wa = UsedArea(area);
      // The generation test catches a table that was closed and replaced: the area is in use
      // again, but the pass must not go on over the new table.
      if (wa == nullptr || wa->generation != generation) break;  // the block closed the table
      ApplyPending(*wa);
      if (wa->phantom()) break;
      ctx_.errors.ticker().Step();
      // Set before the condition and again before the block, because either may have selected
      // another area and both must see this table as current.
      current_ = area;
      if (!for_cond || for_cond()) {
        current_ = area;
        block();
      }
      wa = UsedArea(area);
      if (wa == nullptr || wa->generation != generation) break;
      Skip(*wa, 1);
    }
  } catch (...) {
    // On an exception the batch is ended without asking for the write, and the exception goes on
    // to the caller.
    end_batch(false);
    throw;
  }
  end_batch(true);
}

void TableStore::DBGOTOP() {
  ScopedRoutine routine(ctx_.errors.stack(), "DBGOTOP");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) {
    RaiseNoTable("DBGOTOP");
    return;
  }
  ApplyPending(*wa);
  GoTop(*wa);
}

void TableStore::DBSKIP(std::int64_t n) {
  ScopedRoutine routine(ctx_.errors.stack(), "DBSKIP");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) {
    RaiseNoTable("DBSKIP");
    return;
  }
  Skip(*wa, n);
}

void TableStore::DBGOTO(std::int64_t k) {
  ScopedRoutine routine(ctx_.errors.stack(), "DBGOTO");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) {
    RaiseNoTable("DBGOTO");
    return;
  }
  ApplyPending(*wa);
  GoTo(*wa, k);
}

bool TableStore::Eof() {
  WorkArea* wa = CurrentUsed();
  // No open table counts as the end, so a loop that runs until Eof stops at once. Bof answers the
  // same way.
  if (wa == nullptr) return true;
  ApplyPending(*wa);
  return wa->eof;
}

bool TableStore::Bof() {
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) return true;
  ApplyPending(*wa);
  return wa->bof;
}

bool TableStore::Found() {
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) return false;
  ApplyPending(*wa);
  return wa->found;
}

std::int64_t TableStore::RECNO() {
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) return 0;
  ApplyPending(*wa);
  return wa->recno;
}

std::int64_t TableStore::RECCOUNT() {
  WorkArea* wa = CurrentUsed();
  // No pending move is applied here, because the count does not depend on where the cursor stands.
  return wa == nullptr ? 0 : wa->table->record_count();
}

void TableStore::DBLOCATE(std::function<bool()> condition) {
  ScopedRoutine routine(ctx_.errors.stack(), "__DBLOCATE");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) return;
  // The condition is stored in the area so that DBCONTINUE can go on with it later; each area has
  // its own, and CloseArea drops it.
  wa->locate = std::move(condition);
  wa->found = false;
  ApplyPending(*wa);
  GoTop(*wa);
  LocateScan(*wa);
}

void TableStore::DBCONTINUE() {
  ScopedRoutine routine(ctx_.errors.stack(), "__DBCONTINUE");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) {
    RaiseNoTable("__DBCONTINUE");
    return;
  }
  if (!wa->locate) return;
  // Steps off the record found last; a scan from where the cursor stands would match that record
  // again.
  Skip(*wa, 1);
  wa->found = false;
  LocateScan(*wa);
}

// --- Fields ----------------------------------------------------------------------------

const std::vector<FieldDef>& TableStore::Fields() {
  WorkArea* wa = CurrentUsed();
  return wa == nullptr ? kNoFields : wa->table->fields();
}

int TableStore::FieldPos(std::string_view name) {
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) return -1;
  const std::string_view wanted = TrimBlanks(name);
  const std::vector<FieldDef>& fields = wa->table->fields();
  for (std::size_t field_idx = 0; field_idx < fields.size(); ++field_idx) {
    if (SameName(fields[field_idx].name, wanted)) return static_cast<int>(field_idx);
  }
  return -1;
}

// Returns the position, or -1 if the name is still unknown after the retries. Get, Text and Put
// all accept -1: the first two return an empty result and Put does nothing.
int TableStore::Field(std::string_view name) {
  int pos = FieldPos(name);
  if (pos >= 0) return pos;
  // Made only now: a field is looked up by name for every record of a pass.
  ErrorRecord e = MakeError({.subsystem = kBase,
                             .gencode = gen::kVariableNotExist,
                             .subcode = sub::kVariableNotExist,
                             .operation = Upper(TrimBlanks(name)),
                             .can_retry = true});
  RetryAfterFailure(ctx_.errors, e, 0, [&](int&) {
    pos = FieldPos(name);
    return pos >= 0;
  });
  return pos;
}

Value TableStore::Get(int pos) {
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr || pos < 0 || static_cast<std::size_t>(pos) >= wa->table->fields().size())
    return Value();
  // May move the cursor, so it has to come before the record's bytes are fetched.
  ApplyPending(*wa);
  const FieldDef& f = wa->table->fields()[static_cast<std::size_t>(pos)];
  const char* bytes = RecordBytes(*wa) + wa->table->offsets()[static_cast<std::size_t>(pos)];
  const std::string_view text(bytes, static_cast<std::size_t>(f.width));
  switch (f.type) {
    case 'N':
    case 'F':
      return FieldNumber(text, f.width, f.decimals);
    case 'M':
      // The field itself holds only a reference; the text comes from the memo file.
      return Value::Text(wa->table->ReadMemo(text));
    case 'L':
      // strchr also finds the terminating zero of its string, so a field that begins with a zero
      // byte would count as true without the last test.
      return Value::Logical(!text.empty() && std::strchr("TtYy", text.front()) != nullptr &&
                            text.front() != '\0');
    default:
      return Value::Text(text);
  }
}

// Returns the raw bytes of the field at full width, with no conversion: a memo field gives its
// reference, not its text. It is a view and not a copy, so use it before the cursor moves or the
// record is changed.
std::string_view TableStore::Text(int pos) {
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr || pos < 0 || static_cast<std::size_t>(pos) >= wa->table->fields().size())
    return {};
  ApplyPending(*wa);
  const FieldDef& f = wa->table->fields()[static_cast<std::size_t>(pos)];
  return std::string_view(RecordBytes(*wa) + wa->table->offsets()[static_cast<std::size_t>(pos)],
                          static_cast<std::size_t>(f.width));
}

// Each case checks the kind of the value before it calls BeginChange, so a value of the wrong kind
// raises an error and leaves the record as it was. With the cursor on no record the value is
// dropped silently.
void TableStore::Put(int pos, const Value& v) {
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr || pos < 0 || static_cast<std::size_t>(pos) >= wa->table->fields().size())
    return;
  ApplyPending(*wa);
  if (wa->phantom()) return;
  DataFile& table = *wa->table;
  const FieldDef& f = table.fields()[static_cast<std::size_t>(pos)];
  const std::size_t width = static_cast<std::size_t>(f.width);
  const int offset = table.offsets()[static_cast<std::size_t>(pos)];
  auto type_error = [&](std::string operation, std::string file) {
    Raise(ctx_, {.subsystem = kDbfntx,
                 .gencode = gen::kDataType,
                 .subcode = sub::kDataType,
                 .operation = std::move(operation),
                 .filename = std::move(file),
                 .can_default = true});
  };
  switch (f.type) {
    case 'N':
    case 'F': {
      if (!v.IsNumber()) return type_error(f.name, "");
      char text[kMaxNumericWidth + 2];
      const bool fits = NumberText(v, f.width, f.decimals, text);
      BeginChange(*wa);
      std::memcpy(table.Change(wa->recno) + offset, text, width);
      // The error is raised after the field has been written, so a number that is too wide still
      // changes the record.
      if (!fits) {
        Raise(ctx_, {.subsystem = kDbfntx,
                     .gencode = gen::kDataWidth,
                     .subcode = sub::kDataWidth,
                     .operation = f.name,
                     .can_default = true});
      }
      return;
    }
    case 'M': {
      if (!v.IsText()) return type_error("", table.memo_name());
      char ref[kMaxNumericWidth + 1];
      std::memset(ref, ' ', width);
      // The memo is written first and the record then gets its new reference; if that write fails,
      // the field keeps the old one. An empty text writes no memo and leaves the reference blank.
      if (!v.text().empty() && !table.WriteMemo(v.text(), ref, f.width)) return;
      BeginChange(*wa);
      std::memcpy(table.Change(wa->recno) + offset, ref, width);
      return;
    }
    case 'L': {
      if (!v.IsLogical()) return type_error(f.name, "");
      BeginChange(*wa);
      char* bytes = table.Change(wa->recno) + offset;
      std::memset(bytes, ' ', width);
      // A field of width 3 becomes "T" or "F" followed by two blanks.
      if (width > 0) bytes[0] = v.logical() ? 'T' : 'F';
      return;
    }
    default: {
      if (!v.IsText()) return type_error(f.name, "");
      PutText(pos, v.text());
      return;
    }
  }
}

void TableStore::PutText(int pos, std::string_view text) {
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr || pos < 0 || static_cast<std::size_t>(pos) >= wa->table->fields().size())
    return;
  const FieldDef& f = wa->table->fields()[static_cast<std::size_t>(pos)];
  // Put sends every other type back to this function, so the types listed here must match the
  // cases of its switch; a type missing from one of the two would make them call each other
  // without end. Text for a numeric or logical field ends in Put's type error.
  if (f.type == 'N' || f.type == 'F' || f.type == 'M' || f.type == 'L') {
    Put(pos, Value::Text(text));
    return;
  }
  ApplyPending(*wa);
  if (wa->phantom()) return;
  BeginChange(*wa);
  const std::size_t width = static_cast<std::size_t>(f.width);
  char* bytes = wa->table->Change(wa->recno) + wa->table->offsets()[static_cast<std::size_t>(pos)];
  // Text longer than the field is cut and shorter text is padded: at width 5, "abcdefg" is stored
  // as "abcde" and "abc" as "abc" with two blanks.
  const std::size_t n = std::min(width, text.size());
  std::memmove(bytes, text.data(), n);  // the text may be this very field
  std::memset(bytes + n, ' ', width - n);
}

Value TableStore::GetAliased(std::string_view alias, std::string_view name) {
  const int number = ResolveAliasFirst(alias);
  if (number == 0) return Value();
  // Field and Get work on the current area, so it is switched for both calls. The guard puts it
  // back when the function returns and also when an exception leaves it.
  const int saved = std::exchange(current_, number);
  ScopeExit restore([&] { current_ = saved; });
  return Get(Field(name));
}

}  // namespace korvane::table
