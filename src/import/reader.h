// What the two readers share: the record counter as text, the tag test of a
// continuation line, the work table data made final as it is imported, and the rows
// they append to the output tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "import/import.h"
#include "import/whole_values.h"
#include "procedure/procedure.h"
#include "textio/textio.h"

namespace korvane::import {

/// Notes the text bytes of a record of the PubMed reader's data table (value, then tag).
void NotePubMedText(RecordsRead& read, std::string_view record);

/// Notes the text bytes of a record of the Web of Knowledge reader's data table (value,
/// then tag) and the rest of a longer line (`kept`).
void NoteWokText(RecordsRead& read, std::string_view record, std::string_view kept);

/// A counter as the tables store it: the number without leading blanks.
std::string Counter(std::int64_t n);

/// The year of a date as a whole number ("2021 Mar 15": "2021"): its first run of four
/// digits; "" when it has none.
std::string YearOf(std::string_view date);

/// Texts joined by "; ".
std::string Joined(const std::vector<std::string>& values);

/// A trimmed tag that compares less than " ": empty, as on a continuation line.
bool IsContinuation(std::string_view field);

/// The data table's record (the value field `line` of `line_width` bytes, then the tag
/// field `field`) as the two field passes after the import would leave it: `field`
/// holds the line's first `tag_width` bytes, `line` the line from byte `value_from`
/// (counted from 1) on, both blank-padded.
textio::RecordShape SplitTagAndValue(std::size_t line_width, std::size_t tag_width,
                                     std::size_t value_from);

/// The output tables ti, mh, qualif and au in their work areas, with the positions of
/// their fields resolved once when a pass starts (this run created them, so every field
/// is there). Each Append selects the table's area, appends one row and fills it; the
/// caller selects its own area again.
class OutputTables {
 public:
  explicit OutputTables(table::TableStore& db);

  /// ti: nr, pmid, dp, ti, ad, ta, jt, so (each cut to its field).
  struct TiRow {
    std::string_view nr, pmid, dp, ti, ad, ta, jt, so;
  };
  void AppendTi(const TiRow& row);
  /// The memo field abs of the ti row just appended.
  void PutAbstract(std::string_view text);
  /// The cited references (cut to the field) and the times cited of that row.
  void PutCitedReferences(std::string_view text);
  void PutTimesCited(std::int64_t n);
  void AppendHeading(std::string_view nr, std::string_view heading, std::int64_t number);
  void AppendQualifier(std::string_view nr, std::string_view qualifier, std::int64_t number);
  void AppendAuthor(std::string_view nr, std::string_view author, std::int64_t number);
  /// ad: one author's (aunr 0: the record's) affiliation; nothing when ad is not open.
  void AppendAddress(std::string_view nr, std::int64_t aunr, std::string_view address);

 private:
  table::TableStore& db_;
  struct {
    int nr, pmid, dp, ti, abs, ad, ta, jt, so, cr, tc;
  } ti_;
  struct {
    int nr, mh, mhnr;
  } mh_;
  struct {
    int nr, qualif, mhnr;
  } qualif_;
  struct {
    int nr, au, aunr;
  } au_;
  struct {
    int nr = -1, aunr = -1, ad = -1;
  } ad_;
};

/// The import of the download into the work table data, pulled one line at a time by the
/// pass over data, so that the pass runs right behind the import: data is written once
/// and never read back. Each pull runs as the import statement, on its program line.
class LineFeed {
 public:
  /// `line`: the program line of the import. `note` sees the bytes of each line as it is
  /// appended (the value field, then the tag field).
  LineFeed(procedure::Program& p, textio::SdfImport& import, int line,
           std::function<void(std::string_view record)> note);

  /// Appends the next line to data; false when none comes any more.
  bool Pull();
  /// DBSKIP(1) on data (selected): on its last record, while the import has more, the
  /// next line is pulled instead and becomes the current record, where the skip would
  /// have gone.
  void Down();

 private:
  procedure::Program& p_;
  textio::SdfImport& import_;
  int line_;
  std::function<void(std::string_view)> note_;
};

/// What a pass over the lines of the data table (selected, in its work area) works with:
/// the program, the output tables, and the current line's tag field and value.
class DataPass {
 protected:
  DataPass(procedure::Program& p, LineFeed& feed, WholeValues& whole);

  /// The next line of data (DBSKIP(1)), pulled from the import when it is not there yet.
  void Down() { feed_.Down(); }
  /// Joins the continuation lines that follow the current line to `value`, `separator`
  /// before each, and leaves the cursor on the last line of the value. A value that
  /// reached `limit` bytes takes no more lines.
  void JoinContinuations(std::string& value, std::size_t limit = std::string::npos,
                         std::string_view separator = " ");

  /// The current line's value without trailing blanks.
  std::string line();
  /// The current line's tag field, as stored.
  std::string_view field();

  procedure::Program& p_;
  table::TableStore& db_;
  OutputTables out_;
  LineFeed& feed_;
  WholeValues& whole_;

 private:
  const int line_pos_;
  const int field_pos_;
};

}  // namespace korvane::import
