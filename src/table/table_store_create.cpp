// Creating tables (from structure rows or from a structure table), packing and copying.
#include <cmath>
#include <cstring>

#include "core/retry.h"
#include "table/dbf_format.h"
#include "table/table_store.h"
#include "table/work_area.h"
#include "value/number.h"

namespace korvane::table {

using subsystem::kDbcmd;
namespace {

// A structure width or decimals as a count: negative (and not-a-number) counts as 0, and
// anything beyond any possible record is held at a bound that still fails the length test.
std::int64_t ToCount(const Value& v) {
  const double d = v.AsDouble();
  if (!(d > 0)) return 0;
  if (d > 1e9) return 1000000000;
  return static_cast<std::int64_t>(d);
}

enum class BuildResult { kOk, kArgument, kSilent };

BuildResult BuildFieldList(const std::vector<StructureRow>& rows, std::vector<FieldDef>& fields) {
  fields.clear();
  if (rows.empty()) return BuildResult::kArgument;
  std::int64_t record_length = 1;
  for (const StructureRow& row : rows) {
    if (row.size() < 4 || !row[0].IsText() || !row[1].IsText() || !row[2].IsNumber() ||
        !row[3].IsNumber()) {
      return BuildResult::kArgument;
    }
    std::string_view name = row[0].text();
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t' || name.front() == '\r' ||
                             name.front() == '\n')) {
      name.remove_prefix(1);
    }
    std::string upper = Upper(name);
    while (!upper.empty() && upper.back() == ' ') upper.pop_back();
    if (upper.empty()) return BuildResult::kSilent;
    if (upper.size() > kFieldNameBytes) upper.resize(kFieldNameBytes);

    if (row[1].text().empty()) return BuildResult::kArgument;
    char type = row[1].text().front();
    if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 'a' + 'A');
    if (!AcceptedFieldType(type)) return BuildResult::kArgument;

    std::int64_t width = ToCount(row[2]);
    std::int64_t decimals = ToCount(row[3]);
    switch (type) {
      case 'C':
        decimals = 0;
        break;
      case 'M':
        width = kMemoFieldWidth;
        decimals = 0;
        break;
      case 'L':
        width = 1;
        decimals = 0;
        break;
      case 'D':
        width = 8;
        decimals = 0;
        break;
      case 'N':
      case 'F':
        // The descriptor keeps width and decimals in one byte each.
        if (width > kMaxNumericWidth || decimals > kMaxNumericWidth) return BuildResult::kArgument;
        break;
      default:
        if (width > kMaxNumericWidth) return BuildResult::kArgument;
        decimals = 0;
        break;
    }
    // A record is at most 65,535 bytes, so a character field at most 65,534 wide; a
    // wider row is refused rather than cut.
    record_length += width;
    if (record_length > kMaxRecordLength) return BuildResult::kSilent;
    fields.push_back({std::move(upper), type, static_cast<int>(width), static_cast<int>(decimals)});
  }
  return BuildResult::kOk;
}

}  // namespace

bool TableStore::DBCREATE(std::string_view name, const std::vector<StructureRow>& structure,
                          std::optional<bool> keep_open, std::string_view alias) {
  ScopedRoutine routine(ctx_.errors.stack(), "DBCREATE");
  const bool open_here = keep_open.has_value() && !*keep_open;
  if (open_here) CloseArea(current_, false);
  std::vector<FieldDef> fields;
  switch (BuildFieldList(structure, fields)) {
    case BuildResult::kOk:
      break;
    case BuildResult::kArgument:
      Raise(ctx_, {.subsystem = kDbcmd,
                   .gencode = gen::kArgument,
                   .subcode = sub::kCreateArgument,
                   .operation = "DBCREATE"});
      return false;
    case BuildResult::kSilent:
      return false;
  }
  std::string use_alias;
  if (open_here) {
    use_alias = alias.empty() ? DefaultAlias(name) : Upper(alias);
    if (!CheckAlias(use_alias)) return false;
  }
  std::unique_ptr<DataFile> file = DataFile::Create(ctx_, *cache_, name, fields);
  if (!file) return false;
  if (open_here) {
    Install(current_, std::move(file), std::move(use_alias));
  } else {
    file->Close(false);
  }
  return true;
}

bool TableStore::DBCREATE_STRUCT(std::string_view name) {
  ScopedRoutine routine(ctx_.errors.stack(), "__DBCREATE");
  CloseArea(current_, false);
  const std::vector<StructureRow> rows = {
      {Value::Text("FIELD_NAME"), Value::Text("C"), Value::Integer(10), Value::Integer(0)},
      {Value::Text("FIELD_TYPE"), Value::Text("C"), Value::Integer(1), Value::Integer(0)},
      {Value::Text("FIELD_LEN"), Value::Text("N"), Value::Integer(3), Value::Integer(0)},
      {Value::Text("FIELD_DEC"), Value::Text("N"), Value::Integer(3), Value::Integer(0)},
  };
  return DBCREATE(name, rows, false, DefaultAlias(name));
}

bool TableStore::DBCREATE_FROM(std::string_view name, std::string_view from) {
  ScopedRoutine routine(ctx_.errors.stack(), "__DBCREATE");
  CloseArea(current_, false);
  const int area = current_;
  // Should an error end the operation by unwinding, the area is left empty.
  bool done = false;
  ScopeExit close_on_unwind([&] {
    if (!done) CloseArea(area, true);
  });
  if (!OpenInCurrent(from, false)) {
    done = true;
    return false;
  }
  const int name_pos = Field("FIELD_NAME");
  const int type_pos = Field("FIELD_TYPE");
  const int len_pos = Field("FIELD_LEN");
  const int dec_pos = Field("FIELD_DEC");
  std::vector<StructureRow> rows;
  WorkArea* wa = UsedArea(area);
  if (wa != nullptr) GoTop(*wa);
  while (wa != nullptr && !wa->phantom()) {
    ctx_.errors.ticker().Step();
    rows.push_back({Get(name_pos), Get(type_pos), Get(len_pos), Get(dec_pos)});
    Skip(*wa, 1);
    wa = UsedArea(area);
  }
  CloseArea(area, false);
  done = true;

  // A character field wider than 255 is given as width mod 256 and width div 256.
  for (StructureRow& row : rows) {
    if (row.size() < 4 || !row[1].IsText() || row[1].text().empty() || !row[2].IsNumber() ||
        !row[3].IsNumber()) {
      continue;
    }
    const char type = row[1].text().front();
    if ((type == 'C' || type == 'c') && row[3].AsDouble() != 0) {
      const double width = row[2].AsDouble() + 256.0 * row[3].AsDouble();
      row[2] = Value::Real(width, 0, 0);
      row[3] = Value::Integer(0);
    }
  }
  return DBCREATE(name, rows, false, DefaultAlias(name));
}

bool TableStore::DBPACK() {
  ScopedRoutine routine(ctx_.errors.stack(), "__DBPACK");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) return RaiseNoTable("__DBPACK");
  ApplyPending(*wa);
  LeaveRecord(*wa);
  std::int64_t dropped = 0;
  const bool ok = wa->table->Pack(ctx_.errors.ticker(), dropped);
  if (ok && dropped > 0 && wa->index) {
    auto rebuilt = std::make_unique<Index>(
        wa->index->file_name(), wa->index->key_text(), wa->index->key_block(), wa->index->unique(),
        wa->index->numeric(), wa->index->key_length(), wa->index->key_decimals());
    if (BuildIndex(*wa, rebuilt)) {
      wa->index = std::move(rebuilt);
      if (wa->index_file) SaveIndex(ctx_, *wa->index, *wa->index_file, false);
    }
  }
  GoTo(*wa, 1);
  return ok;
}

bool TableStore::DBCOPY(std::string_view name) {
  ScopedRoutine routine(ctx_.errors.stack(), "__DBCOPY");
  WorkArea* wa = CurrentUsed();
  if (wa == nullptr) return RaiseNoTable("COPY TO");
  ApplyPending(*wa);
  LeaveRecord(*wa);
  if (!wa->table->Flush()) return false;
  const std::vector<FieldDef> fields = wa->table->fields();
  std::unique_ptr<DataFile> copy = DataFile::Create(ctx_, *cache_, name, fields);
  if (!copy) return false;

  std::vector<std::size_t> memo_fields;
  std::vector<std::size_t> number_fields;
  for (std::size_t field_idx = 0; field_idx < fields.size(); ++field_idx) {
    if (fields[field_idx].type == 'M') memo_fields.push_back(field_idx);
    if (fields[field_idx].type == 'N' || fields[field_idx].type == 'F') {
      number_fields.push_back(field_idx);
    }
  }
  std::string number_text;
  const int area = wa->number;
  const std::uint64_t generation = wa->generation;
  const std::size_t record_length = static_cast<std::size_t>(copy->record_length());
  GoTop(*wa);
  for (;;) {
    WorkArea* src = UsedArea(area);
    if (src == nullptr || src->generation != generation) break;
    ApplyPending(*src);
    if (src->phantom()) break;
    ctx_.errors.ticker().Step();
    // The field lists are the same, so a record's bytes (deletion flag included) carry
    // every character value as it is. Numbers are stored anew as this store writes them
    // (a blank or foreign-looking field of another program becomes its value's text),
    // and memo texts move to the new memo file.
    char* out = copy->Append();
    std::memcpy(out, RecordBytes(*src), record_length);
    for (std::size_t field_idx : number_fields) {
      const FieldDef& f = fields[field_idx];
      char* field = out + copy->offsets()[field_idx];
      const std::string_view text(field, static_cast<std::size_t>(f.width));
      // Most fields already hold the text their value is written as.
      if (IsOwnNumberText(text, f.decimals)) continue;
      const Value v = FieldNumber(text, f.width, f.decimals);
      number_text.resize(static_cast<std::size_t>(f.width) + 1);
      // A value whose text would not fit (foreign digits without their point) keeps
      // the bytes it had rather than becoming asterisks.
      if (NumberText(v, f.width, f.decimals, number_text.data())) {
        std::memcpy(field, number_text.data(), static_cast<std::size_t>(f.width));
      }
    }
    for (std::size_t field_idx : memo_fields) {
      const FieldDef& f = fields[field_idx];
      char* ref = out + copy->offsets()[field_idx];
      const std::string text =
          src->table->ReadMemo(std::string_view(ref, static_cast<std::size_t>(f.width)));
      std::memset(ref, ' ', static_cast<std::size_t>(f.width));
      if (!text.empty()) copy->WriteMemo(text, ref, f.width);
    }
    Skip(*src, 1);
  }
  copy->Close(false);
  return true;
}

}  // namespace korvane::table
