// The study seen through its own records: which headings go together (the links of the
// overlay's network), how each heading's share of the records moves over the years
// (years.csv, the fastest-growing headings of the report) and how widely the records
// spread over the base map (variety, balance, Rao-Stirling diversity). korvane computes
// them for its run; korvane-compare for each of the two sets it compares.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane {
namespace table {
class TableStore;
}

namespace report {

/// One record of the base map korvane.dbf: the fields the study needs.
struct BaseEntry {
  std::string mesh;      ///< without trailing blanks
  std::string category;  ///< the tree number, without trailing blanks
  std::string label;     ///< without trailing blanks
  double id = 0;
  double x = 0;
  double y = 0;
  bool deleted = false;
};

/// The base map's points and the point of each heading. A point is the first record of
/// each id, unless that record is deleted (as in vos.txt); a heading sits at the point
/// of the id of the first record with its text.
class BaseMap {
 public:
  BaseMap() = default;
  explicit BaseMap(std::vector<BaseEntry> entries);

  const std::vector<BaseEntry>& entries() const { return entries_; }
  /// The record of the heading's point; -1 when the map has none for it.
  int PointOf(std::string_view heading) const;
  /// The tree number of the first record with the heading's text; empty when none.
  std::string_view TreeNumber(std::string_view heading) const;
  /// The records that are points, in record order.
  const std::vector<int>& points() const { return points_; }
  /// The diagonal of the smallest box around all points (0 without points).
  double diagonal() const { return diagonal_; }
  /// True when both maps have the same records with the same MESH, ID, X and Y.
  bool SamePoints(const BaseMap& other) const;

 private:
  std::vector<BaseEntry> entries_;
  std::unordered_map<std::string, int> first_of_mesh_;
  std::unordered_map<std::string, int> point_of_heading_;
  std::vector<int> points_;
  double diagonal_ = 0;
};

/// korvane.dbf of the folder through the table store (area 1, closed again); an empty
/// map when the file is not there or lacks one of MESH, CATEGORY, LABEL, ID, X, Y.
BaseMap ReadBaseMap(table::TableStore& db);

inline constexpr int kNoYear = std::numeric_limits<int>::min();

/// The records of a set, each with its publication year and its headings (each once).
class StudyRecords {
 public:
  /// A new record; returns its number (from 0).
  int AddRecord(int year);
  /// The heading (stars and trailing blanks already removed) to record `record`.
  void AddHeading(int record, std::string_view heading);
  /// Sorts the headings of every record and drops repeats; call once, after the adding.
  void Finish();

  std::size_t records() const { return years_.size(); }
  int year(std::size_t record) const { return years_[record]; }
  const std::vector<std::string>& headings() const { return names_; }
  /// The headings of record `record` (numbers into headings()), each once.
  const int* begin(std::size_t record) const { return flat_.data() + start_[record]; }
  const int* end(std::size_t record) const { return flat_.data() + start_[record + 1]; }
  /// Records indexed with each heading.
  std::vector<std::int64_t> RecordsPerHeading() const;

 private:
  std::vector<int> years_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, int> number_of_;
  void AddOutOfOrder(int record, int heading);
  // Headings that come record by record go straight into flat_, record k's from
  // start_[k]; the first that comes for an earlier record turns all into pairs.
  std::vector<std::size_t> start_;
  std::vector<int> flat_;
  bool as_pairs_ = false;
  std::vector<std::pair<int, int>> pairs_;  // (record, heading)
};

/// How widely the records spread over the base map.
struct Diversity {
  std::int64_t variety = 0;  ///< headings with records that the base map has
  double balance = 0;        ///< Shannon evenness; 0 with fewer than two headings
  double rao_stirling = 0;
};
Diversity DiversityOf(const StudyRecords& records, const BaseMap& map);

/// A link between two points (records of the base map) and the records indexed with
/// headings at both.
struct StudyLink {
  int source = 0;  ///< the point with the lower id
  int target = 0;
  std::int64_t strength = 0;
};

/// Links shown at most: as many as VOSviewer shows by default.
inline constexpr std::size_t kLinksKept = 1000;

/// Co-occurrence of the points over the records of one or more sets.
class LinkCounter {
 public:
  void Add(const StudyRecords& records, const BaseMap& map);
  /// The strongest `keep` links, strongest first (equal ones by the ids of their points).
  std::vector<StudyLink> Strongest(const BaseMap& map, std::size_t keep = kLinksKept) const;

 private:
  std::unordered_map<std::uint64_t, std::int64_t> counts_;
};

/// Each heading's records per publication year and its growth.
struct YearTable {
  std::vector<int> years;  ///< the years with records, ascending
  std::vector<std::int64_t> records_of_year;
  struct Row {
    int heading = 0;                       ///< number into StudyRecords::headings()
    std::int64_t records = 0;              ///< with or without a year
    std::vector<std::int64_t> per_year;    ///< one per year of `years`
    double growth = 0;  ///< percentage points a year
    bool has_growth = false;  ///< two or more years with records
  };
  std::vector<Row> rows;  ///< most records first, then by heading
};
YearTable YearsOf(const StudyRecords& records);

/// years.csv: heading, records, a column per year, growth; UTF-8 with a byte-order mark,
/// CR LF line ends.
std::string YearsCsv(const YearTable& table, const StudyRecords& records);

/// A figure with at least seven significant digits ("0.5000000", "1.234568e-05").
std::string Significant(double v);

/// Lines (CR LF) naming the fastest-growing headings with at least kGrowingFloor records.
inline constexpr std::size_t kGrowingListed = 10;
inline constexpr std::int64_t kGrowingFloor = 5;
std::string GrowthLines(const YearTable& table, const StudyRecords& records);
/// Lines (CR LF) of the diversity figures, each name prefixed by `prefix`.
std::string DiversityLines(const Diversity& d, std::string_view prefix = "");

/// What the run's report, years.csv and overlay.json take from the study.
struct StudyFacts {
  std::string report_lines;  ///< CR LF lines for report.txt
  std::string years_csv;
  /// Links between points, by the base map's ids of their points.
  struct IdLink {
    double source = 0, target = 0;
    std::int64_t strength = 0;
  };
  std::vector<IdLink> links;
};

/// The study of the run in the folder: ti.dbf (records and years), mh2.dbf (headings,
/// stars removed) and korvane.dbf. Mh rows of a record without a ti row are left out.
/// Leaves every table closed.
StudyFacts GatherStudy(table::TableStore& db);

}  // namespace report
}  // namespace korvane
