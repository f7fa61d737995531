// whole.dat: the rows of the readers with every value whole, for the .csv files.
#include "import/whole_values.h"

#include <algorithm>
#include <vector>

#include "core/errors.h"
#include "core/retry.h"

namespace korvane::import {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

struct TableColumns {
  std::string_view name;
  std::vector<std::string_view> columns;  // each after its kind letter
};

// The columns of each .csv file: those of its table, then what the table has no field for.
const TableColumns& Columns(WholeTable table) {
  static const TableColumns kTables[] = {
      {"ti",
       {"Cnr", "Cpmid", "Cdp", "Cti", "Cabs", "Cad", "Cta", "Cjt", "Cso", "Ccr", "Ntc", "Nyear",
        "Cdoi", "Cpt", "Cla", "Ckw"}},
      {"au", {"Cnr", "Cau", "Naunr", "Cfau", "Corcid"}},
      {"mh", {"Cnr", "Cmh", "Nmhnr", "Cheading", "Nmajor"}},
      {"qualif", {"Cnr", "Cqualif", "Nmhnr"}},
      {"ad", {"Cnr", "Naunr", "Cad"}},
  };
  return kTables[table];
}

void PutCount(std::string& out, std::size_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

}  // namespace

std::int64_t CsvCharacters(std::string_view bytes) {
  // Every byte but the continuation bytes of valid sequences starts a character; a
  // stray continuation byte is one character of its own (U+FFFD in the .csv files).
  std::int64_t n = 0;
  std::size_t follow = 0;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (follow > 0 && (c & 0xC0) == 0x80) {
      --follow;
      continue;
    }
    follow = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    ++n;
  }
  return n;
}

WholeValues::WholeValues(Context& ctx) : ctx_(ctx) {
  ErrorRecord e = MakeError({.subsystem = subsystem::kTerm,
                             .gencode = gen::kCreate,
                             .subcode = sub::kOutputFile,
                             .can_retry = true,
                             .can_default = true});
  file_ = OpenWithRetry(ctx_, kWholeValuesFile, OpenMode::kCreateExclusive, e);
  for (WholeTable t : {kWholeTi, kWholeAu, kWholeMh, kWholeQualif, kWholeAd}) {
    const TableColumns& c = Columns(t);
    std::string entry = "D";
    entry += static_cast<char>(t);
    PutCount(entry, c.columns.size() + 1);
    PutCount(entry, c.name.size());
    entry += c.name;
    for (std::string_view column : c.columns) {
      PutCount(entry, column.size());
      entry += column;
    }
    pending_ += entry;
  }
}

WholeValues::~WholeValues() {
  if (file_) file_->Close();
}

void WholeValues::Row(WholeTable table, std::initializer_list<std::string_view> values) {
  std::size_t k = 0;
  for (std::string_view v : values) {
    if (static_cast<std::int64_t>(v.size()) > kCellCharacters &&
        CsvCharacters(v) > kCellCharacters) {
      if (over_cell_++ == 0) {
        const TableColumns& c = Columns(table);
        first_over_cell_ = std::string(c.name) + ".csv " + std::string(c.columns[k].substr(1)) +
                           " of " + std::string(*values.begin());
      }
    }
    ++k;
  }
  Entry('R', table, values);
}

void WholeValues::Entry(char type, WholeTable table,
                        std::initializer_list<std::string_view> values) {
  if (!file_) return;
  pending_ += type;
  pending_ += static_cast<char>(table);
  PutCount(pending_, values.size());
  for (std::string_view v : values) {
    PutCount(pending_, v.size());
    pending_ += v;
  }
  if (pending_.size() >= kPiece) Flush();
}

void WholeValues::Flush() {
  if (!file_ || pending_.empty()) return;
  std::string_view bytes = pending_;
  auto put = [&](int& oscode) {
    const IoResult<std::size_t> done = file_->WriteAt(pos_, bytes.data(), bytes.size());
    const std::size_t landed = done.ok() ? bytes.size() : std::min(done.value, bytes.size());
    pos_ += landed;
    bytes.remove_prefix(landed);
    oscode = done.oscode;
    return done.ok();
  };
  int oscode = 0;
  if (!put(oscode)) {
    ErrorRecord e = MakeError({.subsystem = subsystem::kTerm,
                               .gencode = gen::kWrite,
                               .subcode = sub::kOutputFile,
                               .filename = std::string(kWholeValuesFile),
                               .can_retry = true,
                               .can_default = true});
    if (!RetryAfterFailure(ctx_.errors, e, oscode, put)) Fail(oscode);
  }
  pending_.clear();
}

// The run goes on without whole.dat: the .csv files are then made from the tables.
void WholeValues::Fail(int) {
  if (file_) file_->Close();
  file_.reset();
  ctx_.fs.Remove(kWholeValuesFile);
}

void WholeValues::Close() {
  Flush();
  if (!file_) return;
  const IoStatus closed = file_->Close();
  file_.reset();
  if (!closed.ok()) Fail(closed.oscode);
}

}  // namespace korvane::import
