// Files for the programs researchers open the results in, written beside the outputs
// at the end of a run: the tables as .csv files and the SPSS syntax that reads the
// matrix.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "procedure/procedure.h"

namespace korvane::exports {

/// A new file written from the start in pieces of 64 KiB: every output file of a run
/// that is not a table goes out through one. A file that cannot be created or written
/// raises TERM/2013 (create or write error) with retry and default, in the routine named
/// `routine`; on default the file is left as far as it got and takes no more bytes.
class OutputFile {
 public:
  OutputFile(Context& ctx, std::string name, std::string_view routine = "EXPORT");
  /// Writes what is gathered without raising anything (a run that unwinds).
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Add(std::string_view bytes);
  /// Writes the rest and closes the file.
  void Close();

 private:
  void Write(bool quiet);
  void Write(std::string_view bytes, bool quiet);

  Context& ctx_;
  std::string name_;
  std::string routine_;
  std::unique_ptr<File> file_;
  std::uint64_t pos_ = 0;
  std::string pending_;
};

/// Writes a whole output file through an OutputFile.
void WriteOutputFile(Context& ctx, std::string_view name, std::string_view bytes,
                     std::string_view routine = "EXPORT");

/// One field of a .csv line as RFC 4180 has it: in double quotes (inner ones doubled),
/// the bytes as UTF-8 (what is not valid UTF-8 shown as U+FFFD).
void AppendCsvText(std::string& line, std::string_view bytes);

/// <name>.csv beside each table of the run (ti, au, mh, qualif, ad), made from the
/// work file whole.dat that the readers wrote: a header row of the column names, then
/// one row per table row in record order with every value whole (the tables cut them to
/// their fields), followed by the columns the tables have no field for (ti: year, doi,
/// pt, la, kw; au: fau, orcid; mh: heading, major). Texts in double quotes without their
/// trailing blanks, numbers unquoted; CR LF line ends, UTF-8 with a byte-order mark.
/// whole.dat is removed afterwards. Without whole.dat the files copy the tables' fields.
/// Leaves every table closed.
void WriteCsvTables(procedure::Program& p);

/// matrix.sps: SPSS syntax that reads matrix.txt (one variable per heading column,
/// named v1, v2, ... as labels.sps names them, and the record id as text), applies the
/// labels of labels.sps and leaves the data set open. `headings`: the matrix columns.
std::string MatrixSyntax(std::int64_t headings);
/// Writes matrix.sps for the vocabulary of the run (the rows of words.dbf).
void WriteMatrixSyntax(procedure::Program& p);

}  // namespace korvane::exports
