// Creating and closing indexes, seeking, and relations between work areas.
#include <algorithm>
#include <optional>

#include "core/retry.h"
#include "table/data_file.h"
#include "table/dbf_format.h"
#include "table/table_store.h"
#include "table/work_area.h"

namespace korvane::table {

using subsystem::kBase;
using subsystem::kDbcmd;
using subsystem::kDbfntx;

namespace {

// What the keys of an index are: text or number, and their length and decimals.
struct KeyShape {
  bool numeric = false;
  int length = 0;
  int decimals = 0;
};

// The key block's value on the phantom record (the record after the last); the cursor
// comes back afterwards.
Value ProbeKey(WorkArea& wa, const std::function<Value()>& key) {
  const std::int64_t saved_recno = wa.recno;
  const int saved_pending = std::exchange(wa.pending_parent, 0);
  ScopeExit restore([&] {
    wa.recno = saved_recno;
    wa.pending_parent = saved_pending;
  });
  wa.recno = wa.table->record_count() + 1;
  return key();
}

// The shape of keys like `probe`. Nothing, after the error is raised, for a key that
// cannot be indexed: an empty text, a number too wide, or neither text nor number.
std::optional<KeyShape> ShapeOfKey(Context& ctx, const Value& probe) {
  KeyShape shape;
  if (probe.IsText()) {
    shape.length = static_cast<int>(std::min<std::size_t>(probe.text().size(), kMaxKeyLength));
    if (shape.length == 0) {
      Raise(ctx, {.subsystem = kDbfntx,
                  .gencode = gen::kDataWidth,
                  .subcode = sub::kKeyType,
                  .can_default = true});
      return std::nullopt;
    }
  } else if (probe.IsNumber()) {
    shape.numeric = true;
    shape.decimals = probe.decimals();
    shape.length = probe.width() + (shape.decimals > 0 ? shape.decimals + 1 : 0);
    if (shape.length > kMaxKeyLength) {
      Raise(ctx, {.subsystem = kDbfntx,
                  .gencode = gen::kDataWidth,
                  .subcode = sub::kKeyType,
                  .can_default = true});
      return std::nullopt;
    }
  } else {
    Raise(ctx, {.subsystem = kDbfntx,
                .gencode = gen::kDataType,
                .subcode = sub::kKeyType,
                .can_default = true});
    return std::nullopt;
  }
  return shape;
}

}  // namespace

bool SaveIndex(Context& ctx, Index& index, File& file, bool quiet) {
  const IoStatus s = index.Write(file);
  if (s.ok()) return true;
  if (!quiet)
    Raise(ctx, {.subsystem = kDbfntx,
                .gencode = gen::kWrite,
                .subcode = sub::kWrite,
                .filename = index.file_name(),
                .oscode = s.oscode});
  return false;
}

void TableStore::CloseIndex(WorkArea& wa, bool quiet) {
  std::unique_ptr<Index> index = std::move(wa.index);
  std::unique_ptr<File> file = std::move(wa.index_file);
  wa.order_pos = WorkArea::kUnknownPos;
  wa.rekey = false;
  if (index && file && index->dirty()) SaveIndex(ctx_, *index, *file, quiet);
  if (file) file->Close();
}

void TableStore::RaiseIndexIo(const Index& index, const IndexStatus& status) {
  Raise(ctx_, {.subsystem = kDbfntx,
               .gencode = status.reading ? gen::kRead : gen::kWrite,
               .subcode = status.reading ? sub::kRead : sub::kWrite,
               .filename = index.file_name(),
               .oscode = status.io.oscode});
}

bool TableStore::BuildIndex(WorkArea& wa, std::unique_ptr<Index>& index, File* file) {
  // Every record in record order, deleted or not, whatever the deleted filter says; the
  // cursor is put on each record directly and comes back afterwards.
  const std::int64_t saved_recno = wa.recno;
  const bool saved_bof = wa.bof;
  const bool saved_eof = wa.eof;
  const bool saved_found = wa.found;
  const int saved_pending = std::exchange(wa.pending_parent, 0);
  const int saved_current = std::exchange(current_, wa.number);
  ScopeExit restore([&] {
    wa.recno = saved_recno;
    wa.bof = saved_bof;
    wa.eof = saved_eof;
    wa.found = saved_found;
    wa.pending_parent = saved_pending;
    current_ = saved_current;
  });
  const std::int64_t count = wa.table->record_count();
  Index* const built = index.get();
  index->Reserve(static_cast<std::size_t>(count), file, cache_.get(), index_bytes_,
                 [this, built](int oscode) { RaiseIndexIo(*built, {{oscode}, true}); });
  const std::function<Value()>& key_block = index->key_block();
  std::string key;
  for (std::int64_t record = 1; record <= count; ++record) {
    ctx_.errors.ticker().Step();
    wa.recno = record;
    wa.bof = wa.eof = false;
    current_ = wa.number;
    const Value v = key_block();
    if (!wa.used()) return false;
    if (!index->MakeKey(v, key)) {
      Raise(ctx_, {.subsystem = kDbfntx,
                   .gencode = gen::kDataType,
                   .subcode = sub::kKeyType,
                   .can_default = true});
      return false;
    }
    if (const IndexStatus s = index->Collect(key, static_cast<std::uint32_t>(record)); !s.ok()) {
      RaiseIndexIo(*index, s);
      return false;
    }
  }
  if (const IndexStatus s = index->Build(); !s.ok()) {
    RaiseIndexIo(*index, s);
    return false;
  }
  return true;
}

void TableStore::DBCREATEINDEX(std::string_view name, std::string_view key_text,
                               const std::function<Value()>& key) {
  ScopedRoutine routine(ctx_.errors.stack(), "DBCREATEINDEX");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) {
    RaiseNoTable("ORDCREATE");
    return;
  }
  if (name.empty() || key_text.empty() || !key) {
    Raise(ctx_, {.subsystem = kDbcmd,
                 .gencode = gen::kArgument,
                 .subcode = sub::kOrderArgument,
                 .operation = "ORDCREATE"});
    return;
  }
  ApplyPending(*wa);
  LeaveRecord(*wa);
  if (!wa->table->Flush()) return;

  // The key's kind and length come from its value on the phantom record.
  const Value probe = ProbeKey(*wa, key);
  if (!wa->used()) return;
  const std::optional<KeyShape> shape = ShapeOfKey(ctx_, probe);
  if (!shape) return;

  const std::string file_name = WithExtension(name, ".ntx");
  auto index =
      std::make_unique<Index>(file_name, std::string(key_text.substr(0, kNtxKeyTextBytes)), key,
                              ctx_.settings.unique, shape->numeric, shape->length, shape->decimals);
  auto create = [&]() -> std::unique_ptr<File> {
    // The index being replaced may hold the very file that is about to be created.
    if (wa->index && wa->index->file_name() == file_name) CloseIndex(*wa, false);
    ErrorRecord create_error = MakeError({.subsystem = kDbfntx,
                                          .gencode = gen::kCreate,
                                          .subcode = sub::kCreateIndex,
                                          .can_retry = true,
                                          .can_default = true});
    return OpenWithRetry(ctx_, file_name, OpenMode::kCreateExclusive, create_error);
  };
  // Keys that would pass the memory budget are sorted on the index file itself, which
  // is made first; a smaller index is built in memory and written whole.
  std::unique_ptr<File> file;
  const auto records = static_cast<std::size_t>(wa->table->record_count());
  if (index->BuildsOnFile(records, index_bytes_)) {
    file = create();
    if (!file) return;
  }
  if (!BuildIndex(*wa, index, file.get())) {
    if (file) {
      // As when the keys fail before anything is written: no index file.
      index.reset();
      file->Close();
      ctx_.fs.Remove(file_name);
    }
    return;
  }
  wa = CurrentUsed();
  if (wa == nullptr) return;

  if (!file) file = create();
  if (!file) return;
  if (!SaveIndex(ctx_, *index, *file, false)) return;
  CloseIndex(*wa, false);
  wa->index = std::move(index);
  wa->index_file = std::move(file);
  GoTop(*wa);
}

void TableStore::ORDLISTCLEAR() {
  ScopedRoutine routine(ctx_.errors.stack(), "ORDLISTCLEAR");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) {
    RaiseNoTable("ORDLISTCLEAR");
    return;
  }
  ApplyPending(*wa);
  LeaveRecord(*wa);
  CloseIndex(*wa, false);
}

std::string_view TableStore::OrderKey() {
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr || !wa->index || wa->index->numeric()) return {};
  ApplyPending(*wa);
  LeaveRecord(*wa);
  if (wa->phantom()) return {};
  bool exact = false;
  const std::size_t pos = OrderPosition(*wa, exact);
  if (!exact) return {};
  return {wa->index->KeyAt(pos), static_cast<std::size_t>(wa->index->key_length())};
}

bool TableStore::DBSEEK(const Value& v) {
  ScopedRoutine routine(ctx_.errors.stack(), "DBSEEK");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) return RaiseNoTable("DBSEEK");
  if (v.IsNil()) {
    Raise(ctx_, {.subsystem = kDbcmd,
                 .gencode = gen::kArgument,
                 .subcode = sub::kSeekArgument,
                 .operation = "DBSEEK"});
    return false;
  }
  ApplyPending(*wa);
  LeaveRecord(*wa);
  if (!wa->index) {
    Raise(ctx_, {.subsystem = kDbfntx,
                 .gencode = gen::kNotIndexed,
                 .subcode = sub::kNotIndexed,
                 .can_default = true});
    return false;
  }
  return Seek(*wa, v);
}

void TableStore::AddRelation(int child, std::function<Value()> block, std::string_view text) {
  WorkArea* parent = CurrentUsed();
  WorkArea* target = UsedArea(child);
  if (parent == nullptr) return;
  if (target == nullptr) {
    Raise(ctx_,
          {.subsystem = kBase, .gencode = gen::kAliasNotExist, .subcode = sub::kAliasNotExist});
    return;
  }
  parent->relations.push_back({child, std::move(block), std::string(text)});
  target->pending_parent = parent->number;
}

bool TableStore::RelationCallValid(const std::function<Value()>& block) {
  if (CurrentUsed() == nullptr) {
    RaiseNoTable("DBSETRELATION");
    return false;
  }
  if (!block) {
    Raise(ctx_, {.subsystem = kDbcmd,
                 .gencode = gen::kArgument,
                 .subcode = sub::kOrderArgument,
                 .operation = "DBSETRELATION"});
    return false;
  }
  return true;
}

void TableStore::DBSETRELATION(std::string_view child, std::function<Value()> block,
                               std::string_view text) {
  ScopedRoutine routine(ctx_.errors.stack(), "DBSETRELATION");
  if (!RelationCallValid(block)) return;
  const int number = ResolveAreaName(child);
  if (number < 0) return;
  AddRelation(number, std::move(block), text);
}

void TableStore::DBSETRELATION(int child, std::function<Value()> block, std::string_view text) {
  ScopedRoutine routine(ctx_.errors.stack(), "DBSETRELATION");
  if (!RelationCallValid(block)) return;
  AddRelation(child, std::move(block), text);
}

void TableStore::DBCLEARRELATION() {
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) return;
  for (const Relation& rel : wa->relations) {
    if (WorkArea* child = UsedArea(rel.child); child && child->pending_parent == wa->number) {
      child->pending_parent = 0;
    }
  }
  wa->relations.clear();
}

}  // namespace korvane::table
