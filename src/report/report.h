// What a finished run tells its user beside the tables: the run report (report.txt) and
// the overlay picture (overlay.svg). Both are made after the phases, from the files the
// run left in the folder and what the reader noted of the lines as it imported them, so
// they describe exactly what the outputs hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "procedure/procedure.h"

namespace korvane {
namespace console {
class Console;
}
namespace table {
class TableStore;
}

namespace report {

/// Items listed by name in the report before the rest is only counted.
inline constexpr std::size_t kListLimit = 20;

/// The facts of one run, read back from its files.
struct RunFacts {
  bool pubmed = true;
  std::int64_t records = 0;  ///< PMID lines (PubMed) or PT lines (Web of Knowledge)
  std::int64_t ti_rows = 0;
  std::int64_t au_rows = 0;
  std::int64_t mh_rows = 0;
  std::int64_t qualif_rows = 0;
  /// Records n1 .. n<records> with no ti row: their count and the first ones (record id,
  /// PMID).
  std::int64_t without_ti = 0;
  std::vector<std::pair<std::string, std::string>> without_ti_listed;
  /// PMIDs that occur more than once: their count and the first ones (PMID, times), in
  /// the order they first occur.
  std::int64_t repeated_pmids = 0;
  std::vector<std::pair<std::string, std::int64_t>> repeated_listed;
  /// Records without a PMID (a Web of Science record of another database, or an empty
  /// PMID line): they are left out of string.wos and of the repeated PMIDs.
  std::int64_t without_pmid = 0;
  /// Lines of the download with bytes outside ASCII, and those not valid UTF-8.
  std::int64_t lines_non_ascii = 0;
  std::int64_t lines_not_utf8 = 0;
  std::int64_t distinct_headings = 0;  ///< rows of words.dbf: the matrix columns
  bool base_map = false;               ///< korvane.dbf was there to compare with
  std::int64_t headings_found = 0;
  std::int64_t headings_not_found = 0;
  std::int64_t occurrences_not_found = 0;
  /// The most frequent headings not in the base map (heading, occurrences).
  std::vector<std::pair<std::string, std::int64_t>> not_found_listed;
  std::int64_t map_points = 0;  ///< points of vos.txt
  std::int64_t points_with_occurrences = 0;
};

/// One point of vos.txt.
struct MapPoint {
  std::string label;
  double x = 0;
  double y = 0;
  double weight = 0;
  int cluster = 0;  ///< output cluster: 1, 2, 3 or 1000
  bool occupied() const { return weight >= 0.5; }  ///< weight 0.05 marks a point without occurrences
};

/// The points of a vos.txt text (header line first); lines that do not parse are skipped.
std::vector<MapPoint> ParseVosPoints(std::string_view vos);

/// Reads the facts from the folder of a finished run: the four tables, words.dbf,
/// mh2.dbf, korvane.dbf and vos.txt (whose points go to *points when given). The records
/// read and their PMIDs come from what the reader noted (`read`, when complete), else
/// from data.dbf or data2.txt. Missing files count as empty.
RunFacts GatherFacts(table::TableStore& db, bool pubmed, std::vector<MapPoint>* points = nullptr,
                     const procedure::RecordsRead* read = nullptr);

/// The report: one fact a line, "name: number" first, lines ended by CR LF.
std::string ReportText(const RunFacts& facts);

/// The overlay picture as a standalone SVG document.
std::string OverlaySvg(const std::vector<MapPoint>& points, std::int64_t records,
                       std::int64_t matched_headings);

/// Writes report.txt and overlay.svg (once each, whole); in batch mode the report is also
/// shown as line output. A file that cannot be created or written raises TERM/2013 with
/// retry and default. Call with every table closed; leaves every table closed.
void WriteRunReport(table::TableStore& db, console::Console& con, bool pubmed,
                    const procedure::RecordsRead* read = nullptr);

}  // namespace report
}  // namespace korvane
