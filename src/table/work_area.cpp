// Cursor movement of a work area in record-number or key order: going to a record, to
// the top, skipping with the deleted filter, seeking, locating, pending relations, and
// keeping an open index in step with changed records.
#include "table/work_area.h"

#include <cmath>
#include <cstring>

#include "table/dbf_format.h"
#include "table/table_store.h"

namespace korvane::table {
namespace {

// The record number a relation value names; anything else goes to the phantom record.
std::int64_t ToRecord(const Value& v) {
  if (!v.IsNumber()) return 0;
  const double d = v.AsDouble();
  if (!(d >= 1) || d > 4294967295.0) return 0;
  return static_cast<std::int64_t>(d);
}

}  // namespace

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string DefaultAlias(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return Upper(base);
}

const char* TableStore::RecordBytes(WorkArea& wa) {
  if (wa.phantom()) return wa.table->Blank();
  return wa.table->Read(wa.recno);
}

bool TableStore::IsDeleted(WorkArea& wa, std::int64_t record) {
  if (record < 1 || record > wa.table->record_count()) return false;
  return wa.table->Read(record)[0] == kDeletedFlag;
}

void TableStore::ApplyPending(WorkArea& wa) {
  if (wa.pending_parent == 0) return;
  const int parent_number = std::exchange(wa.pending_parent, 0);
  WorkArea* parent = UsedArea(parent_number);
  if (parent == nullptr || !wa.used()) return;
  std::function<Value()> block;
  for (const Relation& rel : parent->relations) {
    if (rel.child == wa.number) {
      block = rel.block;
      break;
    }
  }
  if (!block) return;
  ApplyPending(*parent);
  if (parent->phantom()) {
    GoTo(wa, 0);
    return;
  }
  Value v;
  {
    const int saved = std::exchange(current_, parent_number);
    ScopeExit restore([&] { current_ = saved; });
    v = block();
  }
  if (!wa.used()) return;
  if (wa.index) {
    Seek(wa, v);
  } else {
    GoTo(wa, ToRecord(v));
  }
}

bool TableStore::EvalKey(WorkArea& wa, std::string& key) {
  // The key is computed with this area current and its own relation held back, so that
  // reading the record does not move it.
  const int saved_pending = std::exchange(wa.pending_parent, 0);
  const int saved = std::exchange(current_, wa.number);
  ScopeExit restore([&] {
    current_ = saved;
    wa.pending_parent = saved_pending;
  });
  const Value v = wa.index->key_block()();
  return wa.index->MakeKey(v, key);
}

void TableStore::BeginChange(WorkArea& wa) {
  if (!wa.index || wa.rekey || wa.phantom()) return;
  std::string key;
  wa.rekey_had_entry = false;
  if (EvalKey(wa, key)) {
    bool exact = false;
    wa.index->Locate(key, static_cast<std::uint32_t>(wa.recno), exact, wa.order_pos);
    wa.rekey_had_entry = exact;
  }
  wa.rekey_old_key = std::move(key);
  wa.rekey = true;
}

void TableStore::LeaveRecord(WorkArea& wa) {
  if (!wa.rekey) return;
  wa.rekey = false;
  if (!wa.index || wa.phantom()) return;
  std::string key;
  if (!EvalKey(wa, key)) return;
  const auto record = static_cast<std::uint32_t>(wa.recno);
  if (wa.rekey_had_entry) {
    if (key == wa.rekey_old_key) return;
    bool exact = false;
    const std::size_t pos = wa.index->Locate(wa.rekey_old_key, record, exact);
    if (exact) wa.index->Erase(pos);
  }
  wa.index->Insert(key, record);
  wa.order_pos = WorkArea::kUnknownPos;
}

void TableStore::Arrive(WorkArea& wa, std::int64_t record, std::size_t order_pos) {
  const std::int64_t count = wa.table->record_count();
  if (record >= 1 && record <= count) {
    wa.recno = record;
    wa.bof = wa.eof = false;
    wa.order_pos = order_pos;
  } else {
    wa.recno = count + 1;
    wa.bof = wa.eof = true;
    wa.order_pos = wa.index ? wa.index->size() : WorkArea::kUnknownPos;
  }
  wa.found = false;
  for (const Relation& rel : wa.relations) {
    if (WorkArea* child = UsedArea(rel.child)) child->pending_parent = wa.number;
  }
}

void TableStore::GoTo(WorkArea& wa, std::int64_t record) {
  LeaveRecord(wa);
  Arrive(wa, record, WorkArea::kUnknownPos);
}

std::size_t TableStore::OrderSize(WorkArea& wa) {
  return wa.index ? wa.index->size() : static_cast<std::size_t>(wa.table->record_count());
}

std::int64_t TableStore::OrderRecord(WorkArea& wa, std::size_t pos) {
  return wa.index ? std::int64_t{wa.index->RecordAt(pos)} : static_cast<std::int64_t>(pos) + 1;
}

std::size_t TableStore::OrderPosition(WorkArea& wa, bool& exact) {
  exact = false;
  if (wa.phantom()) return OrderSize(wa);
  if (!wa.index) {
    exact = true;
    return static_cast<std::size_t>(wa.recno - 1);
  }
  const auto record = static_cast<std::uint32_t>(wa.recno);
  if (wa.order_pos < wa.index->size() && wa.index->RecordAt(wa.order_pos) == record) {
    exact = true;
    return wa.order_pos;
  }
  // Reached by record number (a relation, DBGOTO, an append): find it by its key. A record
  // that has no entry (a second record of a unique key) stands where its key would.
  std::string key;
  if (!EvalKey(wa, key)) return 0;
  const std::size_t pos = wa.index->Locate(key, record, exact);
  if (exact) wa.order_pos = pos;
  return pos;
}

void TableStore::GoTop(WorkArea& wa) {
  LeaveRecord(wa);
  const std::size_t size = OrderSize(wa);
  std::size_t pos = 0;
  if (ctx_.settings.deleted) {
    while (pos < size && IsDeleted(wa, OrderRecord(wa, pos))) {
      ctx_.errors.ticker().Step();
      ++pos;
    }
  }
  if (pos < size) {
    Arrive(wa, OrderRecord(wa, pos), pos);
  } else {
    Arrive(wa, 0, 0);
  }
}

void TableStore::Skip(WorkArea& wa, std::int64_t n) {
  ApplyPending(wa);
  LeaveRecord(wa);
  if (n == 0) {
    Arrive(wa, wa.recno, wa.order_pos);
    return;
  }
  const bool filter = ctx_.settings.deleted;
  const std::size_t size = OrderSize(wa);
  if (n > 0) {
    for (std::int64_t step = 0; step < n; ++step) {
      if (wa.phantom()) break;
      bool exact = false;
      const std::size_t pos = OrderPosition(wa, exact);
      std::size_t next = exact ? pos + 1 : pos;
      while (filter && next < size && IsDeleted(wa, OrderRecord(wa, next))) {
        ctx_.errors.ticker().Step();
        ++next;
      }
      if (next >= size) {
        Arrive(wa, 0, 0);
        break;
      }
      Arrive(wa, OrderRecord(wa, next), next);
    }
    wa.bof = false;
    return;
  }
  for (std::int64_t step = 0; step > n; --step) {
    std::size_t prev = 0;
    if (wa.phantom()) {
      if (size == 0) {
        Arrive(wa, 0, 0);
        wa.bof = true;
        return;
      }
      prev = size - 1;
    } else {
      bool exact = false;
      const std::size_t pos = OrderPosition(wa, exact);
      if (pos == 0) {
        GoTop(wa);
        wa.bof = true;
        break;
      }
      prev = pos - 1;
    }
    bool ran_out = false;
    while (filter && IsDeleted(wa, OrderRecord(wa, prev))) {
      ctx_.errors.ticker().Step();
      if (prev == 0) {
        ran_out = true;
        break;
      }
      --prev;
    }
    if (ran_out) {
      GoTop(wa);
      wa.bof = true;
      break;
    }
    Arrive(wa, OrderRecord(wa, prev), prev);
  }
  if (!wa.phantom()) wa.eof = false;
}

bool TableStore::Seek(WorkArea& wa, const Value& v) {
  LeaveRecord(wa);
  Index& index = *wa.index;
  std::string key;
  if (!index.MakeSearchKey(v, key)) {
    Arrive(wa, 0, 0);
    return false;
  }
  const std::size_t length = key.size();
  const std::size_t size = index.size();
  std::size_t pos = index.LowerBound(key.data(), length);
  if (pos >= size || std::memcmp(index.KeyAt(pos), key.data(), length) != 0) {
    Arrive(wa, 0, 0);
    return false;
  }
  if (ctx_.settings.deleted) {
    while (pos < size && IsDeleted(wa, index.RecordAt(pos))) {
      ctx_.errors.ticker().Step();
      ++pos;
    }
  }
  if (pos >= size) {
    Arrive(wa, 0, 0);
    return false;
  }
  Arrive(wa, index.RecordAt(pos), pos);
  wa.found = std::memcmp(index.KeyAt(pos), key.data(), length) == 0;
  return wa.found;
}

void TableStore::LocateScan(WorkArea& start) {
  const int area = start.number;
  const std::uint64_t generation = start.generation;
  for (;;) {
    WorkArea* wa = UsedArea(area);
    if (wa == nullptr || wa->generation != generation) return;
    ApplyPending(*wa);
    if (wa->phantom()) {
      wa->found = false;
      return;
    }
    ctx_.errors.ticker().Step();
    current_ = area;
    const std::function<bool()> condition = wa->locate;
    if (!condition) return;
    const bool hit = condition();
    wa = UsedArea(area);
    if (wa == nullptr || wa->generation != generation) return;
    if (hit) {
      wa->found = true;
      return;
    }
    Skip(*wa, 1);
  }
}

}  // namespace korvane::table
