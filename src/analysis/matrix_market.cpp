// The occurrence matrix as a sparse file for R, Python and network tools: matrix.mtx in
// the Matrix Market coordinate format (one "row column" line per 1 of matrix.txt), with
// matrix_rows.txt (the record id of each row) and matrix_cols.txt (the heading of each
// column, in the order of labels.sps).
#include <algorithm>
#include <cstring>

#include "analysis/matrix_market.h"
#include "core/retry.h"
#include "value/number.h"

namespace korvane::analysis {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
// Room at the start of matrix.mtx for its header, written last when the counts are
// known: the banner, the comment naming the order, a comment of blanks that takes up
// the slack and the size line.
constexpr std::size_t kHeaderBytes = 512;
constexpr int kSubFileCreate = 2013;
constexpr int kSubFileWrite = 2014;

void AppendNumber(std::string& out, std::uint64_t n) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* at = end;
  do {
    *--at = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.append(at, end);
}

}  // namespace

MatrixFile::MatrixFile(Context& ctx, std::string name, std::uint64_t start)
    : ctx_(ctx), name_(std::move(name)), pos_(start) {
  ErrorRecord e = MakeError("TERM", gen::kCreate, kSubFileCreate);
  e.can_retry = true;
  e.can_default = true;
  file_ = OpenWithRetry(ctx_, name_, OpenMode::kCreateExclusive, e);
}

MatrixFile::~MatrixFile() {
  // A run that unwinds leaves the file with what reached it.
  if (file_ && !pending_.empty()) file_->WriteAt(pos_, pending_.data(), pending_.size());
}

void MatrixFile::Add(std::string_view bytes) {
  if (!file_) return;
  pending_.append(bytes);
  if (pending_.size() >= kPiece) Flush();
}

bool MatrixFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (!file_) return false;
  ErrorRecord e = MakeError("TERM", gen::kWrite, kSubFileWrite);
  e.filename = name_;
  e.can_retry = true;
  e.can_default = true;
  // A file cut short (a full disk) is a failure the user must hear of: retry writes the
  // rest; default lets the file go, and it is erased.
  const bool written = RetryUntilDone(ctx_.errors, e, [&](int& oscode) {
    const IoResult<std::size_t> done = file_->WriteAt(offset, bytes.data(), bytes.size());
    const std::size_t landed = done.ok() ? bytes.size() : std::min(done.value, bytes.size());
    offset += landed;
    bytes.remove_prefix(landed);
    oscode = done.oscode;
    return done.ok();
  });
  if (!written) {
    file_->Close();
    file_.reset();
    pending_.clear();
    ctx_.fs.Remove(name_);
  }
  return written;
}

void MatrixFile::Flush() {
  if (pending_.empty()) return;
  if (WriteAt(pos_, pending_)) pos_ += pending_.size();
  pending_.clear();
  ctx_.errors.ticker().Step();
}

bool MatrixFile::End() {
  Flush();
  if (!file_) return false;
  const bool ok = file_->Close().ok();
  file_.reset();
  return ok;
}

MatrixMarket::MatrixMarket(Context& ctx, const std::vector<std::string_view>& headings)
    : columns_(headings.size()),
      cells_(ctx, "matrix.mtx", kHeaderBytes),
      rows_(ctx, "matrix_rows.txt", 0) {
  MatrixFile cols(ctx, "matrix_cols.txt", 0);
  std::string line;
  for (const std::string_view heading : headings) {
    // One line a column: a line-break byte of the data becomes a blank.
    line.assign(heading);
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += '\n';
    cols.Add(line);
  }
  cols.End();
}

void MatrixMarket::Row(std::string_view id, std::vector<std::int64_t>& columns) {
  ++row_count_;
  rows_.Add(id);
  rows_.Add("\n");
  // A heading twice in a record is one cell.
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  line_.clear();
  for (const std::int64_t column : columns) {
    if (column < 1 || static_cast<std::uint64_t>(column) > columns_) continue;
    AppendNumber(line_, row_count_);
    line_ += ' ';
    AppendNumber(line_, static_cast<std::uint64_t>(column));
    line_ += '\n';
    ++cell_count_;
  }
  cells_.Add(line_);
}

void MatrixMarket::End() {
  rows_.End();
  // The header goes last, into the room left for it: a comment line of blanks fills what
  // the size line leaves, so the cells follow it directly.
  std::string head =
      "%%MatrixMarket matrix coordinate pattern general\n"
      "% rows: the rows of matrix.txt in order, their record ids in matrix_rows.txt; "
      "columns: the values of a row of matrix.txt, v1 onwards, their headings in "
      "matrix_cols.txt (the order of labels.sps)\n";
  std::string size;
  AppendNumber(size, row_count_);
  size += ' ';
  AppendNumber(size, columns_);
  size += ' ';
  AppendNumber(size, cell_count_);
  size += '\n';
  head += '%';
  head.append(kHeaderBytes - head.size() - 1 - size.size(), ' ');
  head += '\n';
  head += size;
  cells_.Flush();
  if (cells_.WriteAt(0, head)) cells_.End();
}

}  // namespace korvane::analysis
