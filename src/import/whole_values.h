// The values of the rows the readers append, whole: the tables cut them to their
// fields, the .csv files keep them. A reader writes them to the work file whole.dat as it
// appends the rows; the .csv files are made from it.
//
// whole.dat is a sequence of entries. Each entry is one byte ('D' declares a table,
// 'R' is a row), one byte with the table's number (from 0), a little-endian 32-bit
// count of values, then each value as a little-endian 32-bit length and its bytes.
// A declaration's values are the table's name and its column names, each column name
// after one letter: "C" for a text, "N" for a number. A row's values are its columns in
// the declared order. Every table is declared before its first row.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/file_system.h"

namespace korvane::import {

inline constexpr std::string_view kWholeValuesFile = "whole.dat";

/// The tables of whole.dat, by number.
enum WholeTable : std::uint8_t { kWholeTi, kWholeAu, kWholeMh, kWholeQualif, kWholeAd };

/// A value over this many characters does not fit a spreadsheet cell.
inline constexpr std::int64_t kCellCharacters = 32767;

/// The characters of a value as the .csv files write it (UTF-8; other bytes one each).
std::int64_t CsvCharacters(std::string_view bytes);

/// whole.dat as a reader writes it: created anew, filled in pieces of 64 KiB (one write
/// each). A file that cannot be created or written raises TERM/2013 with retry and
/// default; on default the file is removed and takes nothing more.
class WholeValues {
 public:
  /// Creates whole.dat and declares the five tables ti, au, mh, qualif and ad.
  explicit WholeValues(Context& ctx);
  ~WholeValues();
  WholeValues(const WholeValues&) = delete;
  WholeValues& operator=(const WholeValues&) = delete;

  void Row(WholeTable table, std::initializer_list<std::string_view> values);
  /// Writes the rest and closes the file.
  void Close();

  /// Values over kCellCharacters so far, and where the first one stands
  /// ("ti.csv abs of n12").
  std::int64_t over_cell() const { return over_cell_; }
  const std::string& first_over_cell() const { return first_over_cell_; }

 private:
  void Entry(char type, WholeTable table, std::initializer_list<std::string_view> values);
  void Flush();
  void Fail(int oscode);

  Context& ctx_;
  std::unique_ptr<File> file_;
  std::uint64_t pos_ = 0;
  std::string pending_;
  std::int64_t over_cell_ = 0;
  std::string first_over_cell_;
};

}  // namespace korvane::import
