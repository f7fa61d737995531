// Analyses and exports: the heading vocabulary with the occurrence matrix and its SPSS
// labels, the overlay on the MeSH base map, the Web of Science search string, and the
// finishing copy that turns work files into clean output files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "procedure/procedure.h"
#include "textio/textio.h"

namespace korvane::analysis {

/// Headings beyond this many make the matrix line too wide for a table field.
inline constexpr std::int64_t kMaxHeadings = 32762;

/// Copies `input` into `output`: the first `k` bytes lose their line breaks (replaced by
/// `r`), end-of-file bytes 26 become blanks, and the blanks at the very end are dropped.
void Finish(procedure::Program& p, std::string_view input, std::string_view output, int k,
            std::string_view r);

/// The finishing copy as a stream: the bytes that Finish would read from its input are
/// given in order through Add, and the output gets exactly what Finish would write. So an
/// output can be finished straight from the rows that make it, without a work file.
class Finisher {
 public:
  /// Creates `output` (replacing it). `k` and `r` as for Finish.
  Finisher(procedure::Program& p, std::string_view output, int k, std::string_view r);
  /// Closes the output when End was not called (a run that unwinds).
  ~Finisher();
  Finisher(const Finisher&) = delete;
  Finisher& operator=(const Finisher&) = delete;

  void Add(std::string_view bytes);
  /// Writes the rest and closes the output.
  void End();
  /// The output will not be complete: it is closed and removed, and nothing more is
  /// written.
  void Abandon();

 private:
  void WriteFirstPiece();
  void Flush(bool all);
  /// Writes to the output; a failure the run goes on without abandons it.
  void Put(std::string_view bytes);

  procedure::Program& p_;
  textio::ByteFileChecks checks_;
  std::string output_;
  std::int64_t out_;
  std::size_t k_;
  std::string r_;
  std::string first_;  // the first piece, up to k bytes
  bool first_written_ = false;
  std::string pending_;     // bytes after the first piece, byte 26 already a blank
  std::uint64_t rest_ = 0;  // bytes after the first piece so far
  bool ended_ = false;
};

/// A field's text as it is written between double quotes in a line file (vos.txt,
/// labels.sps): line-break bytes (CR, LF) become blanks, so that the file keeps one line
/// per point or heading, trailing blanks are cut, and every double quote is doubled, as
/// the quoting of a map file and of SPSS syntax asks.
std::string QuotedLineText(std::string_view field);

/// Output tables larger than this many bytes are beyond what many dBASE readers open.
inline constexpr std::uint64_t kLargeTableBytes = 2147483647;

/// The output tables users open (ti, its memo, au, mh, qualif) larger than `limit`
/// bytes, with their sizes.
std::vector<std::pair<std::string, std::uint64_t>> LargeTables(FileSystem& fs, std::uint64_t limit);

/// One line naming the output tables beyond kLargeTableBytes; nothing when there are none.
/// The run goes on: it reads them itself.
void NoteLargeTables(procedure::Program& p);

/// mh2.dbf, words.dbf, matrix.dbf, matrix.txt and labels.sps from mh.dbf.
void BuildVocabularyAndMatrix(procedure::Program& p);

/// What a batch run without korvane.dbf writes on the error stream: it goes on without
/// the overlay.
inline constexpr std::string_view kNoBaseMapMessage =
    "\r\nNo base map korvane.dbf: the overlay was skipped (README, \"Making the base "
    "map\").\r\n";

/// What the overlay phase found.
struct OverlayOutcome {
  bool made = false;           ///< false: no base map, the overlay files were not made
  int mesh_year = 0;           ///< MeSH year of the base map (field MESHYEAR); 0 when unknown
  int newest_record_year = 0;  ///< latest year of the records' dp; 0 when none
  /// The records reach beyond the tree the map was made from.
  bool records_newer() const { return mesh_year > 0 && newest_record_year > mesh_year; }
};

/// pubmed2.dbf, vos.txt and pajek.vec from the base map korvane.dbf and mh2.dbf. The
/// tables stay open. Without a base map (missing in batch mode, or Default on its open
/// error) nothing is made, and the overlay files of an earlier run are removed.
OverlayOutcome BuildOverlay(procedure::Program& p);

/// string.wos from ti.dbf.
void WriteSearchString(procedure::Program& p);

}  // namespace korvane::analysis
