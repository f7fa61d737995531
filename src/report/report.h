// What a finished run tells its user beside the tables: the run report (report.txt) and
// the overlay picture (overlay.svg). Both are made after the phases, from the files the
// run left in the folder and what the reader noted of the lines as it imported them, so
// they describe exactly what the outputs hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "import/import.h"
#include "report/study.h"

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
  /// Records n1 .. n<records> without an mh row (the download gave them no heading);
  /// Web of Science Core Collection records, which carry no MeSH; values of the .csv
  /// files over a spreadsheet cell's 32,767 characters, and where the first one stands.
  std::int64_t records_without_headings = 0;
  std::int64_t core_collection_records = 0;
  std::int64_t values_over_cell = 0;
  std::string first_value_over_cell;
  std::int64_t distinct_headings = 0;  ///< rows of words.dbf: the matrix columns
  bool base_map = false;               ///< the overlay was made from korvane.dbf (vos.txt is there)
  bool map_file = false;               ///< korvane.dbf is there (perhaps not read: no overlay)
  int mesh_year = 0;                   ///< MESHYEAR of the base map; 0 when unknown
  std::int64_t occurrences = 0;        ///< rows of mh2.dbf: every heading of every record
  std::int64_t headings_found = 0;
  std::int64_t headings_not_found = 0;
  std::int64_t occurrences_not_found = 0;
  /// The most frequent headings not in the base map (heading, occurrences).
  std::vector<std::pair<std::string, std::int64_t>> not_found_listed;
  std::int64_t map_points = 0;  ///< points of vos.txt
  std::int64_t points_with_occurrences = 0;
  /// ti rows per publication year (the first four characters of dp, when digits), in
  /// year order, and the ti rows without one.
  std::vector<std::pair<int, std::int64_t>> years;
  std::int64_t without_year = 0;
  /// Why overlay.json was not written; empty when it was (or when there is no map).
  std::string json_refusal;
  std::int64_t vos_unreadable_lines = 0;  ///< lines of vos.txt that did not parse
  /// The fastest-growing headings, the diversity, years.csv and the links of the network.
  StudyFacts study{};
};

/// One point of vos.txt.
struct MapPoint {
  std::string label;
  double x = 0;
  double y = 0;
  double weight = 0;
  int cluster = 0;  ///< output cluster: 1, 2, 3 or 1000
  std::string id{};        ///< the id as vos.txt writes it
  std::string category{};  ///< the tree number: the description up to its "; "
  /// Its numbers were read (a value too wide for its map field is written as stars:
  /// then they are NaN, and the point is only a vertex of the network).
  bool readable = true;
  bool occupied() const { return weight >= 0.5; }  ///< weight 0.05 marks a point without occurrences
};

/// What the overlay files beyond vos.txt show of a point, from the base map and the
/// records behind the point.
struct PointDetail {
  std::string label;        ///< the base map's label (vos.txt blanks it without occurrences)
  std::int64_t own = 0;     ///< occurrences of the point's own heading
  bool rolled_up = false;   ///< it holds counts rolled up from headings below it
  std::int64_t records = 0;  ///< records with a heading counted at the point
  std::int64_t years = 0;    ///< of them, records with a publication year
  double year_sum = 0;
  std::vector<std::string> titles{};  ///< titles of the first records (up to kTitlesShown)
  /// PMIDs of the first records (up to kPmidsLinked), separated by blanks: one string,
  /// so that a map of many points holds them in little room.
  std::string pmids{};
  std::size_t pmids_linked = 0;
  /// The name the base map gives the point's cluster (field CLNAME), "" when it has none.
  std::string cluster_name{};
};
inline constexpr std::size_t kTitlesShown = 5;
inline constexpr std::size_t kPmidsLinked = 200;

/// The overlay as its picture, map and network show it.
struct OverlayView {
  std::string title;  ///< "MeSH overlay of FOLDER: N records, M headings matched ..."
  std::vector<MapPoint> points;
  std::vector<PointDetail> details;  ///< one per point, or none (then labels from vos.txt)
  /// Names of the output clusters 1, 2, 3 and of the rest (1000), from the MeSH branches
  /// of their points.
  std::string cluster_names[4];
  std::int64_t unreadable_lines = 0;  ///< lines of vos.txt that did not parse
  /// Links between points (indexes into `points`) and the records with both.
  struct Link {
    std::size_t source = 0, target = 0;
    std::int64_t strength = 0;
  };
  std::vector<Link> links{};
};

/// The study's links at the points of the view (by their ids); links to an id that is
/// not a point are left out.
std::vector<OverlayView::Link> LinksAtPoints(const StudyFacts& study,
                                             const std::vector<MapPoint>& points);

/// Name of an output cluster (1, 2, 3, or 1000 for the rest) by the MeSH branches of its
/// points: "Diseases [C]"; a cluster within one subtree by the heading at its top.
std::string ClusterName(const OverlayView& view, int cluster);

/// The details of every point: labels from korvane.dbf, own occurrences and the records
/// behind each point from mh2.dbf and ti.dbf. Leaves every table closed.
std::vector<PointDetail> GatherPointDetails(table::TableStore& db,
                                            const std::vector<MapPoint>& points);

/// Why VOSviewer Online would refuse the map as overlay.json (fewer than 3 points, an
/// empty or repeated id, a cluster outside 1 to 1000, a missing or negative weight, all
/// points at one spot); empty when it would open it.
std::string OverlayJsonRefusal(const OverlayView& view);
/// The same, read from the folder's vos.txt; empty when there is no base map.
std::string OverlayJsonRefusal(FileSystem& fs);
/// Where an output goes piece by piece (pieces of about 64 KiB).
using OutputSink = std::function<void(std::string_view)>;

/// The VOSviewer JSON map of the overlay (VOSviewer and VOSviewer Online), piece by
/// piece: a map of many points is never held whole.
void WriteOverlayJson(const OverlayView& view, const OutputSink& put);
/// The same map whole.
std::string OverlayJson(const OverlayView& view);
/// The Pajek network of the points in the order of pajek.vec, with an edge from every
/// point to its parent in the MeSH tree.
std::string PajekNet(const OverlayView& view);

/// The points of a vos.txt text (header line first); lines that do not parse are counted
/// in *skipped when given, and skipped, or with `keep_unreadable` given as points that are
/// not `readable` (with what of them could be read), so that every point line of
/// vos.txt, and of pajek.vec, has its point.
std::vector<MapPoint> ParseVosPoints(std::string_view vos, std::int64_t* skipped = nullptr,
                                     bool keep_unreadable = false);

/// Reads the facts from the folder of a finished run: the four tables, words.dbf,
/// mh2.dbf, korvane.dbf and vos.txt (whose points go to *points when given). The records
/// read and their PMIDs come from what the reader noted (`read`, when complete), else
/// from data.dbf or data2.txt. Missing files count as empty.
RunFacts GatherFacts(table::TableStore& db, bool pubmed, std::vector<MapPoint>* points = nullptr,
                     const import::RecordsRead* read = nullptr);

/// The report: one fact a line, "name: number" first, lines ended by CR LF.
std::string ReportText(const RunFacts& facts);

/// The overlay picture as a standalone SVG document.
std::string OverlaySvg(const OverlayView& view);

/// Writes report.txt and overlay.svg (once each, whole); in batch mode the report is also
/// shown as line output. A file that cannot be created or written raises TERM/2013 with
/// retry and default. Call with every table closed; leaves every table closed.
void WriteRunReport(table::TableStore& db, console::Console& con, bool pubmed,
                    const import::RecordsRead* read = nullptr);

}  // namespace report
}  // namespace korvane
