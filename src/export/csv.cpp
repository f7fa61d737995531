// The tables as .csv files: what spreadsheets, statistics programs and data-frame
// libraries open without being told the encoding.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/export.h"

#include "core/errors.h"
#include "core/retry.h"
#include "table/table_store.h"
#include "value/text.h"
#include "value/utf8.h"

namespace korvane::exports {
namespace {

// The work file of the readers with every value of the rows whole (its layout is
// described where the readers write it, import/whole_values.h).
constexpr std::string_view kWholeValuesFile = "whole.dat";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kTables[] = {"ti", "au", "mh", "qualif", "ad"};

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view Stripped(std::string_view s) {
  s = TRIM(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

void WriteTable(procedure::Program& p, std::string_view name) {
  table::TableStore& db = p.db;
  db.DBSELECTAREA(1);
  if (!db.DBUSEAREA(name)) return;
  const std::vector<table::FieldDef> fields = db.Fields();
  OutputFile out(p.ctx, std::string(name) + ".csv");
  std::string line(kByteOrderMark);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) line += ',';
    std::string lower = fields[k].name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    line += lower;
  }
  line += "\r\n";
  out.Add(line);
  for (db.DBGOTOP(); !db.Eof(); db.DBSKIP(1)) {
    p.ctx.errors.ticker().Step();
    if (db.DELETED()) continue;
    line.clear();
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (k > 0) line += ',';
      const table::FieldDef& f = fields[k];
      const int pos = static_cast<int>(k);
      if (f.type == 'M') {
        const Value memo = db.Get(pos);
        AppendCsvText(line, memo.IsText() ? std::string_view(memo.text()) : "");
      } else if (f.type == 'C') {
        const std::string_view text = TRIM(db.Text(pos));
        // The numbering fields are numbers to the programs that read the file.
        if ((f.name == "AUNR" || f.name == "MHNR") && IsDigits(text)) {
          line += text;
        } else {
          AppendCsvText(line, text);
        }
      } else {
        line += Stripped(db.Text(pos));
      }
    }
    line += "\r\n";
    out.Add(line);
  }
  out.Close();
  db.DBCLOSEAREA();
}

// whole.dat (written by the readers) read entry by entry, in pieces of 64 KiB. The
// bytes before the current entry are dropped only when more are read.
class WholeValuesFile {
 public:
  WholeValuesFile(Context& ctx, std::unique_ptr<File> file) : ctx_(ctx), file_(std::move(file)) {}

  // The next entry: its type, table and values (views into the entry, valid until the
  // next call). False at the end, or at bytes that end in the middle of an entry.
  bool Next(char& type, std::uint8_t& table, std::vector<std::string_view>& values) {
    entry_ = at_;
    std::uint32_t count = 0;
    if (!Take(2) || !Count(count)) return false;
    // The values' offsets in the entry first: taking more bytes may move the entry.
    spans_.clear();
    for (std::uint32_t k = 0; k < count; ++k) {
      std::uint32_t size = 0;
      if (!Count(size) || !Take(size)) return false;
      spans_.emplace_back(at_ - size - entry_, size);
    }
    const char* head = buffer_.data() + entry_;
    type = head[0];
    table = static_cast<std::uint8_t>(head[1]);
    values.clear();
    for (const auto& [from, size] : spans_) values.emplace_back(head + from, size);
    return true;
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;

  bool Count(std::uint32_t& n) {
    if (!Take(4)) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data() + at_ - 4);
    n = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
        static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return true;
  }

  // Moves past the next n bytes of the entry, reading more of the file as needed.
  bool Take(std::size_t n) {
    while (buffer_.size() - at_ < n) {
      if (done_) return false;
      buffer_.erase(0, entry_);
      at_ -= entry_;
      entry_ = 0;
      const std::size_t have = buffer_.size();
      buffer_.resize(have + std::max(kPiece, n));
      const std::size_t got = ReadPiece(buffer_.data() + have, buffer_.size() - have);
      buffer_.resize(have + got);
      if (got == 0) {
        done_ = true;
        return false;
      }
    }
    at_ += n;
    return true;
  }

  // Reads into `out`: the count of bytes, 0 at the end of the file or when the run goes
  // on without the rest (the .csv files would miss rows: the failure is the run's).
  std::size_t ReadPiece(char* out, std::size_t n) {
    IoResult<std::size_t> got = file_->ReadAt(pos_, out, n);
    if (!got.ok()) {
      ErrorRecord e = MakeError({.subsystem = subsystem::kTerm,
                                 .gencode = gen::kRead,
                                 .subcode = sub::kOutputFile,
                                 .filename = std::string(kWholeValuesFile),
                                 .can_retry = true,
                                 .can_default = true});
      auto read = [&](int& oscode) {
        got = file_->ReadAt(pos_, out, n);
        oscode = got.oscode;
        return got.ok();
      };
      if (!RetryAfterFailure(ctx_.errors, e, got.oscode, read)) return 0;
    }
    pos_ += got.value;
    return got.value;
  }

  Context& ctx_;
  std::unique_ptr<File> file_;
  std::uint64_t pos_ = 0;
  std::string buffer_;
  std::size_t at_ = 0;     // the next byte to take
  std::size_t entry_ = 0;  // where the current entry begins
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  bool done_ = false;
};

// One .csv file made from the entries of its table in whole.dat.
struct CsvFromWhole {
  std::unique_ptr<OutputFile> out;
  std::vector<bool> numbers;  // per column: written as a number when it is one
};

void AppendCsvCell(std::string& line, std::string_view value, bool number) {
  value = TRIM(value);
  if (number && (value.empty() || IsDigits(value))) {
    line += value;
  } else {
    AppendCsvText(line, value);
  }
}

// The .csv files from whole.dat; false when it cannot be read (nothing was written).
bool WriteCsvFromWhole(procedure::Program& p) {
  if (!p.ctx.fs.Exists(kWholeValuesFile)) return false;
  ErrorRecord e = MakeError({.subsystem = subsystem::kTerm,
                             .gencode = gen::kOpen,
                             .subcode = sub::kOutputFile,
                             .can_retry = true,
                             .can_default = true});
  std::unique_ptr<File> opened = OpenWithRetry(p.ctx, kWholeValuesFile, OpenMode::kReadShared, e);
  if (!opened) return false;
  WholeValuesFile whole(p.ctx, std::move(opened));
  std::vector<CsvFromWhole> files;
  char type = 0;
  std::uint8_t table = 0;
  std::vector<std::string_view> values;
  std::string line;
  while (whole.Next(type, table, values)) {
    p.ctx.errors.ticker().Step();
    if (type == 'D' && !values.empty()) {
      if (files.size() <= table) files.resize(table + 1u);
      CsvFromWhole& f = files[table];
      f.out = std::make_unique<OutputFile>(p.ctx, std::string(values[0]) + ".csv");
      line.assign(kByteOrderMark);
      for (std::size_t k = 1; k < values.size(); ++k) {
        if (k > 1) line += ',';
        line += values[k].substr(1);
        f.numbers.push_back(values[k].substr(0, 1) == "N");
      }
    } else if (type == 'R' && table < files.size() && files[table].out) {
      CsvFromWhole& f = files[table];
      line.clear();
      for (std::size_t k = 0; k < f.numbers.size(); ++k) {
        if (k > 0) line += ',';
        AppendCsvCell(line, k < values.size() ? values[k] : "", f.numbers[k]);
      }
    } else {
      continue;
    }
    line += "\r\n";
    files[table].out->Add(line);
  }
  for (CsvFromWhole& f : files) {
    if (f.out) f.out->Close();
  }
  return !files.empty();
}

}  // namespace

void AppendCsvText(std::string& line, std::string_view bytes) {
  line += '"';
  for (std::size_t at = 0;;) {
    const std::size_t quote = bytes.find('"', at);
    AppendAsUtf8(line, bytes.substr(at, quote == std::string_view::npos ? quote : quote - at));
    if (quote == std::string_view::npos) break;
    line += "\"\"";
    at = quote + 1;
  }
  line += '"';
}

void WriteCsvTables(procedure::Program& p) {
  p.db.DBCLOSEALL();
  if (!WriteCsvFromWhole(p)) {
    for (std::string_view name : kTables) {
      if (p.ctx.fs.Exists(std::string(name) + ".dbf")) WriteTable(p, name);
    }
  }
  if (p.ctx.fs.Exists(kWholeValuesFile)) p.ctx.fs.Remove(kWholeValuesFile);
  p.db.DBCLOSEALL();
}

}  // namespace korvane::exports
