// The occurrence matrix in the Matrix Market coordinate format, beside matrix.txt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"

namespace korvane::analysis {

/// An output file written in pieces of 64 KiB from a given offset on. A create or write
/// that fails raises "Create error" / "Write error" (TERM/2013, TERM/2014) with retry and
/// default; on default the file is erased and later output is dropped.
class MatrixFile {
 public:
  MatrixFile(Context& ctx, std::string name, std::uint64_t start);
  ~MatrixFile();
  MatrixFile(const MatrixFile&) = delete;
  MatrixFile& operator=(const MatrixFile&) = delete;

  void Add(std::string_view bytes);
  /// Writes what is gathered.
  void Flush();
  /// Writes bytes at an offset, outside the gathered output. False when the file was let go.
  bool WriteAt(std::uint64_t offset, std::string_view bytes);
  /// Writes the rest and closes the file. False when it is incomplete.
  bool End();

 private:
  Context& ctx_;
  std::string name_;
  std::unique_ptr<File> file_;
  std::uint64_t pos_;
  std::string pending_;
};

/// matrix.mtx ("%%MatrixMarket matrix coordinate pattern general", one "row column" line
/// per 1 of matrix.txt, rows and columns numbered from 1 as in matrix.txt), with
/// matrix_rows.txt (one record id a line) and matrix_cols.txt (one heading a line).
class MatrixMarket {
 public:
  /// Creates the files; `headings` are the columns in order (v1 first), written at once.
  MatrixMarket(Context& ctx, const std::vector<std::string_view>& headings);
  /// The next row: its record id and the columns of its 1s (sorted and made unique here).
  void Row(std::string_view id, std::vector<std::int64_t>& columns);
  /// Writes the header with the counts and closes the files.
  void End();

 private:
  std::uint64_t columns_;
  std::uint64_t row_count_ = 0;
  std::uint64_t cell_count_ = 0;
  MatrixFile cells_;
  MatrixFile rows_;
  std::string line_;
};

}  // namespace korvane::analysis
