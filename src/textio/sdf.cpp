// __DBSDF: fixed-width text import into the current table and export from it.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/retry.h"
#include "textio/sdf_io.h"
#include "textio/textio.h"
#include "value/number.h"

namespace korvane::textio {
namespace {

// One field's place in the fixed-width line. Import and export both work from these, so a file
// written with a field list reads back with the same list and table structure.
struct Column {
  int pos = 0;  // field position in the table
  char type = 'C';
  std::size_t offset = 0;  // first byte in the line
  std::size_t width = 0;   // bytes in the line (0 for memo)
  // Kept apart from width, which is 0 for a memo whatever its field width; NumberText takes this
  // one.
  int field_width = 0;
  int decimals = 0;
  std::string name;
};

Column MakeColumn(int pos, const table::FieldDef& def, std::size_t offset) {
  Column c;
  c.pos = pos;
  c.type = def.type;
  c.offset = offset;
  c.field_width = std::max(def.width, 0);
  c.decimals = std::max(def.decimals, 0);
  // A memo takes no room in the line, so the column after it starts at the same offset.
  c.width = def.type == 'M' ? 0 : static_cast<std::size_t>(c.field_width);
  c.name = def.name;
  return c;
}

// The transfer columns in list order (all fields for an empty list); sets `width` to W.
std::vector<Column> BuildColumns(table::TableStore& store, const std::vector<std::string>& names,
                                 std::size_t& width) {
  const std::vector<table::FieldDef>& defs = store.Fields();
  std::vector<Column> columns;
  width = 0;
  // The running width is the next column's offset. Fields C 10, M 10 and N 5 get offsets 0, 10 and
  // 10, and W ends at 15.
  auto add = [&](int pos) {
    columns.push_back(MakeColumn(pos, defs[static_cast<std::size_t>(pos)], width));
    width += columns.back().width;
  };
  if (names.empty()) {
    for (std::size_t field_idx = 0; field_idx < defs.size(); ++field_idx) {
      add(static_cast<int>(field_idx));
    }
    return columns;
  }
  // The list decides the order of the columns. A name that matches no field is skipped without an
  // error, and a name listed twice gets two columns.
  for (const std::string& name : names) {
    for (std::size_t field_idx = 0; field_idx < defs.size(); ++field_idx) {
      if (SameName(defs[field_idx].name, name)) {
        add(static_cast<int>(field_idx));
        break;
      }
    }
  }
  return columns;
}

// Gives each column of the record text to its field of the freshly appended record.
void StoreRecord(table::TableStore& store, const std::vector<Column>& columns,
                 std::string_view record) {
  for (const Column& c : columns) {
    // The record must hold all W bytes: substr cuts short a column that runs past the end, and
    // throws std::out_of_range when the offset itself lies past it. The line reader pads to W, so
    // a shape function has to keep that length.
    std::string_view text = record.substr(c.offset, c.width);
    switch (c.type) {
      case 'C':
        store.PutText(c.pos, text);
        break;
      case 'N':
        store.Put(c.pos, NumberScan(text));
        break;
      case 'L': {
        // Only the first byte counts, and anything but T or Y in either case, a blank included,
        // stores false. The test for empty covers a column of width 0.
        const char first = text.empty() ? ' ' : text[0];
        store.Put(c.pos,
                  Value::Logical(first == 'T' || first == 't' || first == 'Y' || first == 'y'));
        break;
      }
      case 'M':
        // A memo column has no bytes; the new record's memo is already empty.
        break;
      default:
        store.Put(c.pos, Value::Text(text));
        break;
    }
  }
}

// Opens (or creates) the text file of a transfer, raising the open (or create) error with
// retry and default until it opens or the handler lets the run go on without it (null).
std::unique_ptr<File> OpenTextFile(Context& ctx, const std::string& name, OpenMode mode,
                                   int gencode, int subcode) {
  ErrorRecord e = MakeError({.subsystem = subsystem::kSdf,
                             .gencode = gencode,
                             .subcode = subcode,
                             .filename = name,
                             .can_retry = true,
                             .can_default = true});
  // Stays null unless an attempt succeeds, so callers test the pointer and the result of the retry
  // loop is not needed.
  std::unique_ptr<File> file;
  RetryUntilDone(ctx.errors, e, [&](int& oscode) {
    IoResult<std::unique_ptr<File>> opened = ctx.fs.Open(name, mode);
    // On open, a refused access shows as a sharing violation, so the handler treats a
    // file that another program holds like one that is locked.
    oscode = opened.oscode;
    // Only the read mode is mapped; a create that is refused access reports that code unchanged.
    if (mode == OpenMode::kReadShared && oscode == kOsAccessDenied) oscode = kOsSharingViolation;
    if (!opened.ok() || !opened.value) return false;
    file = std::move(opened.value);
    return true;
  });
  return file;
}

// Writes the column text of the current record into line[0, W).
void FillLine(ErrorSystem& errors, table::TableStore& store, const std::vector<Column>& columns,
              std::string& line, std::vector<char>& number) {
  // Export passes the same line for each record, so each column that has bytes must fill its whole
  // width, or text of the previous record would show through.
  for (const Column& c : columns) {
    char* out = line.data() + c.offset;
    switch (c.type) {
      case 'M':
        break;
      case 'C': {
        std::string_view bytes = store.Text(c.pos);
        const std::size_t n = std::min(bytes.size(), c.width);
        std::memcpy(out, bytes.data(), n);
        std::memset(out + n, ' ', c.width - n);
        break;
      }
      case 'N': {
        Value v = store.Get(c.pos);
        // Scratch space lent by Export, so its memory is reused from record to record. It has one
        // byte more than the column, and only the column's bytes are copied out.
        number.resize(c.width + 1);
        if (!v.IsNumber()) {
          std::memset(out, ' ', c.width);
          break;
        }
        // The text goes into the line before the width error is raised. If the handler lets the
        // run go on, the line keeps what NumberText produced and the next column follows.
        const bool fits = NumberText(v, c.field_width, c.decimals, number.data());
        std::memcpy(out, number.data(), c.width);
        if (!fits) {
          Raise(errors, {.subsystem = subsystem::kSdf,
                         .gencode = gen::kDataWidth,
                         .subcode = sub::kDataWidth,
                         .operation = c.name,
                         .can_default = true});
        }
        break;
      }
      case 'L': {
        Value v = store.Get(c.pos);
        std::memset(out, ' ', c.width);
        // A value that is not logical is written as F. The width test keeps a column of no bytes
        // from writing into its neighbour or the line end.
        if (c.width > 0) out[0] = v.IsLogical() && v.logical() ? 'T' : 'F';
        break;
      }
      default: {
        Value v = store.Get(c.pos);
        // A value that is not text leaves the column blank.
        const std::string_view bytes = v.IsText() ? std::string_view(v.text()) : "";
        const std::size_t n = std::min(bytes.size(), c.width);
        std::memcpy(out, bytes.data(), n);
        std::memset(out + n, ' ', c.width - n);
        break;
      }
    }
  }
}

bool Export(Context& ctx, table::TableStore& store, std::string_view file,
            const std::vector<std::string>& fields) {
  ErrorSystem& errors = ctx.errors;
  if (!store.Used()) {
    table::RaiseNoTable(errors, "COPY TO");
    return false;
  }
  std::size_t width = 0;
  const std::vector<Column> columns = BuildColumns(store, fields, width);
  // The extension .txt is the default for a name given without one.
  const std::string name = WithExtension(file, ".txt");

  std::unique_ptr<File> text =
      OpenTextFile(ctx, name, OpenMode::kCreateExclusive, gen::kCreate, sub::kCreateData);
  if (!text) return false;

  // A failed write ends the transfer; the file keeps what reached it and gets no byte 26,
  // so it never looks complete.
  auto write_failed = [&](int oscode) {
    // Neither retry nor default is requested here, unlike for the create error and the width
    // error.
    Raise(errors, {.subsystem = subsystem::kSdf,
                   .gencode = gen::kWrite,
                   .subcode = sub::kWrite,
                   .filename = name,
                   .oscode = oscode});
    return false;
  };
  SdfWriter out(*text);
  // The line end is placed once, because FillLine writes only the first W bytes. With W = 15 each
  // record takes 17 bytes in the file.
  std::string line(width + kLineEnd.size(), ' ');
  std::memcpy(line.data() + width, kLineEnd.data(), kLineEnd.size());
  std::vector<char> number;
  // The closing byte 26 is written only after at least one record, so a table with nothing to copy
  // gives an empty file.
  bool any = false;
  store.DBGOTOP();
  while (!store.Eof()) {
    // Deleted records are counted as work too, so a long run of them still reaches the ticker.
    errors.ticker().Step();
    if (!store.DELETED()) {
      FillLine(errors, store, columns, line, number);
      // Add mostly just gathers lines, so a failure returned here may concern lines added many
      // records earlier.
      if (IoStatus st = out.Add(line); !st.ok()) return write_failed(st.oscode);
      any = true;
    }
    store.DBSKIP(1);
  }
  if (any) {
    if (IoStatus st = out.Add(std::string_view(&kEndOfFile, 1)); !st.ok()) {
      return write_failed(st.oscode);
    }
  }
  // SdfWriter does not write its remainder when destroyed, so the last lines and the byte 26 reach
  // the file only through this call, which must come before Close.
  if (IoStatus st = out.Flush(); !st.ok()) return write_failed(st.oscode);
  if (IoStatus st = text->Close(); !st.ok()) return write_failed(st.oscode);
  return true;
}

}  // namespace

// The name is used exactly as given, while the SdfImport constructors add .txt to a name without
// an extension.
std::unique_ptr<File> OpenImportFile(Context& ctx, std::string_view name) {
  return OpenTextFile(ctx, std::string(name), OpenMode::kReadShared, gen::kOpen, sub::kOpenData);
}

// Defined here because Column is local to this source file. The destructor is defined below for
// the same reason: the unique_ptr to this type needs it complete when it is destroyed.
struct SdfImport::Columns {
  std::vector<Column> list;
};

SdfImport::SdfImport(table::TableStore& store, std::string_view file,
                     const std::vector<std::string>& fields, bool lf_ends_line, RecordShape shape)
    : SdfImport(store, nullptr, file, fields, lf_ends_line, std::move(shape)) {}

// The source is held by reference while lines are read, so it must outlive the import.
SdfImport::SdfImport(table::TableStore& store, SdfSource& source, std::string_view file,
                     const std::vector<std::string>& fields, bool lf_ends_line, RecordShape shape)
    : SdfImport(store, &source, file, fields, lf_ends_line, std::move(shape)) {}

// Both public constructors end here, with a null source meaning that the named file is to be
// opened. Construction can end in the failed state, after which Next returns false at once. The
// area current now is remembered as the one that receives the records.
SdfImport::SdfImport(table::TableStore& store, SdfSource* source, std::string_view file,
                     const std::vector<std::string>& fields, bool lf_ends_line, RecordShape shape)
    : store_(store),
      area_(store.current_area()),
      name_(WithExtension(file, ".txt")),
      shape_(std::move(shape)),
      columns_(std::make_unique<Columns>()) {
  Context& ctx = store.context();
  ScopedRoutine sdf(ctx.errors.stack(), "__DBSDF");
  ScopedRoutine append(ctx.errors.stack(), "__DBAPP");
  if (!store.Used()) {
    table::RaiseNoTable(ctx.errors, "APPEND FROM");
    state_ = State::kFailed;
    return;
  }
  std::size_t width = 0;
  columns_->list = BuildColumns(store, fields, width);
  // With a source no file is opened and Start is not needed, as it only looks for the end of a
  // file. The name then serves only the read error.
  if (source != nullptr) {
    lines_ = std::make_unique<SdfLineReader>(*source, width, lf_ends_line);
    lines_->SetTicker(&ctx.errors.ticker());
    return;
  }
  text_ = OpenTextFile(ctx, name_, OpenMode::kReadShared, gen::kOpen, sub::kOpenData);
  if (!text_) {
    state_ = State::kFailed;
    return;
  }
  lines_ = std::make_unique<SdfLineReader>(*text_, width, lf_ends_line);
  lines_->SetTicker(&ctx.errors.ticker());
  // Start must come before the first Next, because it finds where the data ends. Its failure is
  // handled like any later read failure.
  if (IoStatus st = lines_->Start(); !st.ok()) ReadFailed(st.oscode);
}

SdfImport::~SdfImport() = default;

void SdfImport::ReadFailed(int oscode) {
  state_ = State::kFailed;
  // The file is let go at once, as when the whole import ends on the failure.
  lines_.reset();
  // Released after the reader, which refers to this file.
  text_.reset();
  // A source that raised its own failure ends the import without a second one.
  if (oscode != kSourceFailed) {
    Raise(store_.context(), {.subsystem = subsystem::kSdf,
                             .gencode = gen::kRead,
                             .subcode = sub::kRead,
                             .filename = name_,
                             .oscode = oscode,
                             .can_default = true});
  }
  // Records appended before the failure are kept and committed.
  Commit();
}

// The caller may have selected another area between calls of Next, so the commit is made in the
// import's own area and the caller's selection is then restored.
void SdfImport::Commit() {
  const int current = store_.current_area();
  if (current != area_) store_.DBSELECTAREA(area_);
  store_.DBCOMMIT();
  if (current != area_) store_.DBSELECTAREA(current);
}

// Appends one record per call, so the caller can work between records. False means the end or a
// failure, and failed() tells which; from then on every call returns false.
bool SdfImport::Next() {
  if (state_ != State::kReading) return false;
  ErrorSystem& errors = store_.context().errors;
  // The routine names are on the stack only while a call runs, so errors the caller raises between
  // records do not carry them.
  ScopedRoutine sdf(errors.stack(), "__DBSDF");
  ScopedRoutine append(errors.stack(), "__DBAPP");
  IoResult<bool> next = lines_->Next();
  if (!next.ok()) {
    ReadFailed(next.oscode);
    return false;
  }
  if (!next.value) {
    state_ = State::kDone;
    // There is no file to close when the lines come from a source.
    if (text_) text_->Close();
    Commit();
    return false;
  }
  errors.ticker().Step();
  // Appending must hit the import's area whatever the caller has selected, and each return below
  // puts the caller's area back.
  const int current = store_.current_area();
  if (current != area_) store_.DBSELECTAREA(area_);
  if (!store_.DBAPPEND()) {
    state_ = State::kFailed;
    if (current != area_) store_.DBSELECTAREA(current);
    return false;
  }
  if (shape_) {
    // The reader's record is a read-only view, so the shape function edits a copy, which record()
    // then returns.
    shaped_.assign(lines_->record());
    shape_(shaped_);
    StoreRecord(store_, columns_->list, shaped_);
  } else {
    StoreRecord(store_, columns_->list, lines_->record());
  }
  if (current != area_) store_.DBSELECTAREA(current);
  return true;
}

// With a shape function this is the shaped text, otherwise the reader's own record. After a
// failure has released the reader, it falls back to the shaped text, which is empty if there is no
// shape function. The view holds until the next call of Next.
std::string_view SdfImport::record() const {
  if (shape_ || !lines_) return shaped_;
  return lines_->record();
}

// Bytes are collected while a line is read, so this must be set before the Next that reads the
// line. They come from the raw line, before shaping: with W = 20, from = 20 and limit = 100, a
// line of 50 bytes keeps its last 30.
void SdfImport::KeepFrom(std::size_t from, std::size_t limit) {
  if (lines_) lines_->KeepFrom(from, limit);
}

std::string_view SdfImport::kept() const { return lines_ ? lines_->kept() : std::string_view(); }

bool DBSDF(table::TableStore& store, bool is_export, std::string_view file,
           const std::vector<std::string>& fields, bool lf_ends_line, const RecordShape& shape) {
  if (!is_export) {
    // The import puts its own routine names on the stack, in its constructor and in Next; only the
    // export needs them set here.
    SdfImport import(store, file, fields, lf_ends_line, shape);
    while (import.Next()) {
    }
    // An empty file counts as success: no record is appended and the import ends without failing.
    return !import.failed();
  }
  Context& ctx = store.context();
  ScopedRoutine sdf(ctx.errors.stack(), "__DBSDF");
  ScopedRoutine copy(ctx.errors.stack(), "__DBCOPY");
  return Export(ctx, store, file, fields);
}

}  // namespace korvane::textio
