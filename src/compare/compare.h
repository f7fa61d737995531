// korvane-compare: two sets of records on one base map. A set is the folder of a finished
// korvane run (its ti.csv, mh.csv and korvane.dbf), or the records of such a run published
// in a range of years. Every heading with records in either set gets its counts, shares,
// log2 ratio, two-proportion z, p and Benjamini-Hochberg q; the files compare.csv,
// compare.json, compare.svg and compare.txt show them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/study.h"

namespace korvane::compare {

/// Bad input: the message says what and where.
struct CompareError {
  std::string message;
};

/// A set as the command line names it: FOLDER, or FOLDER:YYYY-YYYY.
struct SetSource {
  std::string text;    ///< as given
  std::string folder;
  bool ranged = false;
  int from = 0, to = 0;
};
/// Nothing when a range is given but not as YYYY-YYYY with the first year not after the
/// second.
std::optional<SetSource> ParseSetSource(std::string_view text);

/// What counts as a heading of a record.
struct HeadingFilter {
  bool major_only = false;    ///< only starred headings (the star is dropped)
  bool no_check_tags = false;  ///< leave out NLM's check tags
};

/// The check tags that --no-check-tags leaves out, in the order the README lists them.
const std::vector<std::string_view>& CheckTags();

/// The rows of a CSV file as korvane writes them (a byte-order mark, fields in double
/// quotes or plain, CR LF or LF), read in pieces.
class CsvReader {
 public:
  /// Throws CompareError when the file cannot be opened.
  explicit CsvReader(std::string path);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;
  /// The next row; false at the end.
  bool Next(std::vector<std::string>& fields);

 private:
  bool Fill();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// One set loaded: its records with their years and headings, and its base map.
struct LoadedSet {
  SetSource source;
  report::StudyRecords records;
  report::BaseMap map;
};
/// Reads ti.csv, mh.csv and korvane.dbf of the set's folder. Throws CompareError for a
/// folder without them, a table that cannot be read, or a set without records.
LoadedSet LoadSet(const SetSource& source, const HeadingFilter& filter);

/// The records of korvane.dbf read from its bytes. Throws CompareError when it is not a
/// dBASE table with MESH, CATEGORY, LABEL, ID, X and Y.
report::BaseMap ParseBaseMap(std::string_view bytes, const std::string& name);

/// The figures of one heading.
struct HeadingFigures {
  std::string heading;
  std::string tree;  ///< its tree number; empty when the map lacks it
  int point = -1;    ///< the record of its point in the base map, or -1
  std::int64_t a = 0, b = 0;
  double share_a = 0, share_b = 0;
  double difference = 0;  ///< share_b - share_a
  double log2_ratio = 0;  ///< log2(((b + 0.5) / nB) / ((a + 0.5) / nA))
  double z = 0;           ///< two-proportion z with the pooled share, B minus A
  double p = 1;           ///< two-sided, under the normal distribution
  double q = 1;           ///< Benjamini-Hochberg over all headings compared
};

inline constexpr double kSignificant = 0.05;

/// Two-sided p of z under the standard normal distribution.
double TwoSidedP(double z);
/// Benjamini-Hochberg q values of the p values, in their order.
std::vector<double> BenjaminiHochberg(const std::vector<double>& p);

/// The figures of every heading with records in either set, smallest q first (then
/// smallest p, then by heading).
std::vector<HeadingFigures> CompareSets(const LoadedSet& a, const LoadedSet& b);

/// The output files.
struct Comparison {
  const LoadedSet& a;
  const LoadedSet& b;
  const std::vector<HeadingFigures>& figures;
  const std::vector<report::StudyLink>& links;  ///< over the records of both sets
  HeadingFilter filter;
};
std::string CompareCsv(const Comparison& c);
std::string CompareJson(const Comparison& c);
std::string CompareSvg(const Comparison& c);
std::string CompareText(const Comparison& c);

}  // namespace korvane::compare
