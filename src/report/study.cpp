// The study's own figures: the base map's points, the records of a set with their years
// and headings, and what follows from them (diversity, links, growth, years.csv).
#include "report/study.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

#include "export/export.h"
#include "report/report.h"
#include "table/table_store.h"
#include "value/text.h"

namespace korvane::report {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A text of the data as a report line shows it: control bytes other than tab as "?".
std::string Shown(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 32 && b != '\t') || b == 127) c = '?';
  }
  return out;
}

std::string Shortest(double v) {
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

std::uint64_t PairKey(int a, int b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

}  // namespace

// --- Base map ---------------------------------------------------------------------------

BaseMap::BaseMap(std::vector<BaseEntry> entries) : entries_(std::move(entries)) {
  std::map<double, int> first_of_id;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    const int record = static_cast<int>(k);
    first_of_mesh_.emplace(entries_[k].mesh, record);
    if (first_of_id.emplace(entries_[k].id, record).second && !entries_[k].deleted)
      points_.push_back(record);
  }
  for (const auto& [mesh, record] : first_of_mesh_) {
    const int first = first_of_id[entries_[static_cast<std::size_t>(record)].id];
    if (!entries_[static_cast<std::size_t>(first)].deleted) point_of_heading_.emplace(mesh, first);
  }
  if (points_.empty()) return;
  double min_x = entries_[static_cast<std::size_t>(points_[0])].x, max_x = min_x;
  double min_y = entries_[static_cast<std::size_t>(points_[0])].y, max_y = min_y;
  for (const int p : points_) {
    const BaseEntry& e = entries_[static_cast<std::size_t>(p)];
    min_x = std::min(min_x, e.x);
    max_x = std::max(max_x, e.x);
    min_y = std::min(min_y, e.y);
    max_y = std::max(max_y, e.y);
  }
  diagonal_ = std::hypot(max_x - min_x, max_y - min_y);
}

int BaseMap::PointOf(std::string_view heading) const {
  const auto it = point_of_heading_.find(std::string(heading));
  return it == point_of_heading_.end() ? -1 : it->second;
}

std::string_view BaseMap::TreeNumber(std::string_view heading) const {
  const auto it = first_of_mesh_.find(std::string(heading));
  return it == first_of_mesh_.end() ? std::string_view() : entries_[static_cast<std::size_t>(it->second)].category;
}

bool BaseMap::SamePoints(const BaseMap& other) const {
  return std::equal(entries_.begin(), entries_.end(), other.entries_.begin(), other.entries_.end(),
                    [](const BaseEntry& a, const BaseEntry& b) {
                      return a.mesh == b.mesh && a.id == b.id && a.x == b.x && a.y == b.y;
                    });
}

BaseMap ReadBaseMap(table::TableStore& db) {
  std::vector<BaseEntry> entries;
  if (!db.context().fs.Exists("korvane.dbf")) return {};
  db.DBSELECTAREA(1);
  if (!db.DBUSEAREA("korvane", /*read_only=*/true)) return {};
  const int mesh = db.FieldPos("mesh"), category = db.FieldPos("category"), label = db.FieldPos("label"),
            id = db.FieldPos("id"), x = db.FieldPos("x"), y = db.FieldPos("y");
  if (mesh >= 0 && category >= 0 && label >= 0 && id >= 0 && x >= 0 && y >= 0) {
    for (db.DBGOTOP(); !db.Eof(); db.DBSKIP(1)) {
      BaseEntry e;
      e.mesh = std::string(TRIM(db.Text(mesh)));
      e.category = std::string(TRIM(db.Text(category)));
      e.label = std::string(TRIM(db.Text(label)));
      e.id = db.Get(id).AsDouble();
      e.x = db.Get(x).AsDouble();
      e.y = db.Get(y).AsDouble();
      e.deleted = db.DELETED();
      entries.push_back(std::move(e));
    }
  }
  db.DBCLOSEAREA();
  return BaseMap(std::move(entries));
}

// --- Records ----------------------------------------------------------------------------

int StudyRecords::AddRecord(int year) {
  years_.push_back(year);
  return static_cast<int>(years_.size() - 1);
}

void StudyRecords::AddHeading(int record, std::string_view heading) {
  auto [it, added] = number_of_.try_emplace(std::string(heading), static_cast<int>(names_.size()));
  if (added) names_.emplace_back(heading);
  const auto k = static_cast<std::size_t>(record);
  if (as_pairs_ || k + 1 < start_.size()) return AddOutOfOrder(record, it->second);
  while (start_.size() <= k) start_.push_back(flat_.size());
  flat_.push_back(it->second);
}

void StudyRecords::AddOutOfOrder(int record, int heading) {
  if (!as_pairs_) {
    as_pairs_ = true;
    for (std::size_t k = 0; k < start_.size(); ++k) {
      const std::size_t end = k + 1 < start_.size() ? start_[k + 1] : flat_.size();
      for (std::size_t i = start_[k]; i < end; ++i) pairs_.emplace_back(static_cast<int>(k), flat_[i]);
    }
    flat_ = {};
    start_ = {};
  }
  pairs_.emplace_back(record, heading);
}

void StudyRecords::Finish() {
  if (as_pairs_) {
    std::sort(pairs_.begin(), pairs_.end());
    start_.assign(years_.size() + 1, 0);
    for (const auto& [record, heading] : pairs_) ++start_[static_cast<std::size_t>(record) + 1];
    std::partial_sum(start_.begin(), start_.end(), start_.begin());
    flat_.reserve(pairs_.size());
    for (const auto& [record, heading] : pairs_) flat_.push_back(heading);
    pairs_ = {};
    as_pairs_ = false;
  }
  while (start_.size() <= years_.size()) start_.push_back(flat_.size());
  // Each record's headings sorted and once.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < years_.size(); ++k) {
    const auto first = flat_.begin() + static_cast<std::ptrdiff_t>(start_[k]);
    const auto last = flat_.begin() + static_cast<std::ptrdiff_t>(start_[k + 1]);
    std::sort(first, last);
    start_[k] = kept;
    for (auto h = first; h != last; ++h) {
      if (h == first || *h != *(h - 1)) flat_[kept++] = *h;
    }
  }
  start_[years_.size()] = kept;
  flat_.resize(kept);
  flat_.shrink_to_fit();
}

std::vector<std::int64_t> StudyRecords::RecordsPerHeading() const {
  std::vector<std::int64_t> counts(names_.size(), 0);
  for (const int h : flat_) ++counts[static_cast<std::size_t>(h)];
  return counts;
}

// --- Diversity --------------------------------------------------------------------------

Diversity DiversityOf(const StudyRecords& records, const BaseMap& map) {
  const std::vector<std::int64_t> counts = records.RecordsPerHeading();
  std::vector<std::pair<int, double>> on_map;  // (point, records)
  double total = 0;
  for (std::size_t h = 0; h < counts.size(); ++h) {
    const int point = map.PointOf(records.headings()[h]);
    if (point < 0 || counts[h] == 0) continue;
    on_map.emplace_back(point, static_cast<double>(counts[h]));
    total += static_cast<double>(counts[h]);
  }
  Diversity d;
  d.variety = static_cast<std::int64_t>(on_map.size());
  if (on_map.size() < 2) return d;
  double entropy = 0;
  for (const auto& [point, n] : on_map) entropy -= n / total * std::log(n / total);
  d.balance = entropy / std::log(static_cast<double>(on_map.size()));
  if (map.diagonal() <= 0) return d;
  double sum = 0;
  for (std::size_t i = 0; i < on_map.size(); ++i) {
    const BaseEntry& a = map.entries()[static_cast<std::size_t>(on_map[i].first)];
    double row = 0;
    for (std::size_t j = i + 1; j < on_map.size(); ++j) {
      const BaseEntry& b = map.entries()[static_cast<std::size_t>(on_map[j].first)];
      row += on_map[j].second * std::hypot(a.x - b.x, a.y - b.y);
    }
    sum += on_map[i].second * row;
  }
  // Each unordered pair stands for i,j and j,i.
  d.rao_stirling = 2 * sum / (total * total) / map.diagonal();
  return d;
}

// --- Links ------------------------------------------------------------------------------

void LinkCounter::Add(const StudyRecords& records, const BaseMap& map) {
  std::vector<int> points;
  std::vector<int> point_of(records.headings().size());
  for (std::size_t h = 0; h < point_of.size(); ++h) point_of[h] = map.PointOf(records.headings()[h]);
  for (std::size_t r = 0; r < records.records(); ++r) {
    points.clear();
    for (const int* h = records.begin(r); h != records.end(r); ++h) {
      if (point_of[static_cast<std::size_t>(*h)] >= 0) points.push_back(point_of[static_cast<std::size_t>(*h)]);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    for (std::size_t i = 0; i < points.size(); ++i) {
      for (std::size_t j = i + 1; j < points.size(); ++j) ++counts_[PairKey(points[i], points[j])];
    }
  }
}

std::vector<StudyLink> LinkCounter::Strongest(const BaseMap& map, std::size_t keep) const {
  std::vector<StudyLink> links;
  links.reserve(counts_.size());
  for (const auto& [key, n] : counts_) {
    int a = static_cast<int>(key >> 32), b = static_cast<int>(key & 0xFFFFFFFFu);
    if (map.entries()[static_cast<std::size_t>(b)].id < map.entries()[static_cast<std::size_t>(a)].id) std::swap(a, b);
    links.push_back({a, b, n});
  }
  auto id = [&](int p) { return map.entries()[static_cast<std::size_t>(p)].id; };
  auto stronger = [&](const StudyLink& l, const StudyLink& r) {
    if (l.strength != r.strength) return l.strength > r.strength;
    if (id(l.source) != id(r.source)) return id(l.source) < id(r.source);
    return id(l.target) < id(r.target);
  };
  const std::size_t kept = std::min(keep, links.size());
  std::partial_sort(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(kept), links.end(), stronger);
  links.resize(kept);
  return links;
}

// --- Years ------------------------------------------------------------------------------

namespace {

// The least-squares slope of the shares (percent) of the heading over the years.
double Slope(const YearTable& t, const std::vector<std::int64_t>& per_year) {
  const double n = static_cast<double>(t.years.size());
  double mean_x = 0, mean_y = 0;
  std::vector<double> share(t.years.size());
  for (std::size_t k = 0; k < t.years.size(); ++k) {
    share[k] = 100.0 * static_cast<double>(per_year[k]) / static_cast<double>(t.records_of_year[k]);
    mean_x += t.years[k] / n;
    mean_y += share[k] / n;
  }
  double sxy = 0, sxx = 0;
  for (std::size_t k = 0; k < t.years.size(); ++k) {
    sxy += (t.years[k] - mean_x) * (share[k] - mean_y);
    sxx += (t.years[k] - mean_x) * (t.years[k] - mean_x);
  }
  return sxx > 0 ? sxy / sxx : 0;
}

}  // namespace

YearTable YearsOf(const StudyRecords& records) {
  YearTable t;
  std::map<int, std::int64_t> of_year;
  for (std::size_t r = 0; r < records.records(); ++r) {
    if (records.year(r) != kNoYear) ++of_year[records.year(r)];
  }
  std::unordered_map<int, std::size_t> column;
  for (const auto& [year, n] : of_year) {
    column[year] = t.years.size();
    t.years.push_back(year);
    t.records_of_year.push_back(n);
  }
  t.rows.resize(records.headings().size());
  for (std::size_t h = 0; h < t.rows.size(); ++h) {
    t.rows[h].heading = static_cast<int>(h);
    t.rows[h].per_year.assign(t.years.size(), 0);
  }
  for (std::size_t r = 0; r < records.records(); ++r) {
    const int year = records.year(r);
    for (const int* h = records.begin(r); h != records.end(r); ++h) {
      YearTable::Row& row = t.rows[static_cast<std::size_t>(*h)];
      ++row.records;
      if (year != kNoYear) ++row.per_year[column[year]];
    }
  }
  std::erase_if(t.rows, [](const YearTable::Row& row) { return row.records == 0; });
  for (YearTable::Row& row : t.rows) {
    row.has_growth = t.years.size() >= 2;
    if (row.has_growth) row.growth = Slope(t, row.per_year);
  }
  const std::vector<std::string>& names = records.headings();
  std::sort(t.rows.begin(), t.rows.end(), [&](const YearTable::Row& a, const YearTable::Row& b) {
    if (a.records != b.records) return a.records > b.records;
    return names[static_cast<std::size_t>(a.heading)] < names[static_cast<std::size_t>(b.heading)];
  });
  return t;
}

std::string YearsCsv(const YearTable& t, const StudyRecords& records) {
  std::string out(kByteOrderMark);
  out += "heading,records";
  for (const int year : t.years) out += "," + std::to_string(year);
  out += ",growth\r\n";
  for (const YearTable::Row& row : t.rows) {
    exports::AppendCsvText(out, records.headings()[static_cast<std::size_t>(row.heading)]);
    out += "," + std::to_string(row.records);
    for (const std::int64_t n : row.per_year) out += "," + std::to_string(n);
    out += ",";
    if (row.has_growth) out += Shortest(row.growth);
    out += "\r\n";
  }
  return out;
}

std::string Significant(double v) {
  if (v == 0) v = 0;  // no "-0"
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%#.7g", v);
  return buffer;
}

std::string GrowthLines(const YearTable& t, const StudyRecords& records) {
  std::vector<const YearTable::Row*> rows;
  for (const YearTable::Row& row : t.rows) {
    if (row.has_growth && row.records >= kGrowingFloor) rows.push_back(&row);
  }
  const std::vector<std::string>& names = records.headings();
  const std::size_t listed = std::min(rows.size(), kGrowingListed);
  std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(listed), rows.end(),
                    [&](const YearTable::Row* a, const YearTable::Row* b) {
                      if (a->growth != b->growth) return a->growth > b->growth;
                      return names[static_cast<std::size_t>(a->heading)] < names[static_cast<std::size_t>(b->heading)];
                    });
  std::string out;
  for (std::size_t k = 0; k < listed; ++k) {
    const YearTable::Row& row = *rows[k];
    out += "growing: " + Significant(row.growth) + " percentage points a year, " +
           std::to_string(row.records) + " records: " +
           Shown(names[static_cast<std::size_t>(row.heading)]) + "\r\n";
  }
  return out;
}

std::string DiversityLines(const Diversity& d, std::string_view prefix) {
  const std::string p(prefix);
  return p + "variety (headings with records on the base map): " + std::to_string(d.variety) + "\r\n" +
         p + "balance (Shannon evenness): " + Significant(d.balance) + "\r\n" + p +
         "Rao-Stirling diversity: " + Significant(d.rao_stirling) + "\r\n";
}

// --- The run's study --------------------------------------------------------------------

namespace {

// The year of a dp text: its first four characters when they are digits.
int YearOf(std::string_view dp) {
  if (dp.size() < 4) return kNoYear;
  int year = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (dp[i] < '0' || dp[i] > '9') return kNoYear;
    year = year * 10 + (dp[i] - '0');
  }
  return year;
}

// The record of each record id: "n1", "n2", ... by their numbers, other texts by name.
class RecordIndex {
 public:
  void Add(std::string_view nr, int record) {
    const std::size_t k = Number(nr);
    if (k == 0 || k > 16 * (static_cast<std::size_t>(record) + 1024)) {
      others_.emplace(std::string(nr), record);
      return;
    }
    if (by_number_.size() <= k) by_number_.resize(std::max(k + 1, by_number_.size() * 2), -1);
    if (by_number_[k] < 0) by_number_[k] = record;
  }
  int Find(std::string_view nr) const {
    const std::size_t k = Number(nr);
    if (k > 0 && k < by_number_.size() && by_number_[k] >= 0) return by_number_[k];
    const auto it = others_.find(std::string(nr));
    return it == others_.end() ? -1 : it->second;
  }

 private:
  static std::size_t Number(std::string_view nr) {
    if (nr.size() < 2 || nr.size() > 10 || nr[0] != 'n' || nr[1] == '0') return 0;
    std::size_t k = 0;
    for (const char c : nr.substr(1)) {
      if (c < '0' || c > '9') return 0;
      k = k * 10 + static_cast<std::size_t>(c - '0');
    }
    return k;
  }
  std::vector<int> by_number_;
  std::unordered_map<std::string, int> others_;
};

// The records of ti.dbf and the headings of mh2.dbf.
StudyRecords ReadRunRecords(table::TableStore& db) {
  StudyRecords records;
  RecordIndex record_of;
  db.DBSELECTAREA(1);
  if (db.context().fs.Exists("ti.dbf") && db.DBUSEAREA("ti", /*read_only=*/true)) {
    const int nr = db.FieldPos("nr"), dp = db.FieldPos("dp");
    for (db.DBGOTOP(); nr >= 0 && !db.Eof(); db.DBSKIP(1)) {
      const int record = records.AddRecord(dp >= 0 ? YearOf(db.Text(dp)) : kNoYear);
      record_of.Add(TRIM(db.Text(nr)), record);
      db.context().errors.ticker().Step();
    }
    db.DBCLOSEAREA();
  }
  if (db.context().fs.Exists("mh2.dbf") && db.DBUSEAREA("mh2", /*read_only=*/true)) {
    const int nr = db.FieldPos("nr"), mh = db.FieldPos("mh");
    for (db.DBGOTOP(); nr >= 0 && mh >= 0 && !db.Eof(); db.DBSKIP(1)) {
      const int record = record_of.Find(TRIM(db.Text(nr)));
      const std::string_view heading = TRIM(db.Text(mh));
      if (record >= 0 && !heading.empty()) records.AddHeading(record, heading);
      db.context().errors.ticker().Step();
    }
    db.DBCLOSEAREA();
  }
  records.Finish();
  return records;
}

}  // namespace

StudyFacts GatherStudy(table::TableStore& db) {
  StudyFacts facts;
  const StudyRecords records = ReadRunRecords(db);
  const YearTable years = YearsOf(records);
  facts.years_csv = YearsCsv(years, records);
  facts.report_lines = GrowthLines(years, records);
  if (!db.context().fs.Exists("korvane.dbf")) return facts;
  const BaseMap map = ReadBaseMap(db);
  facts.report_lines += DiversityLines(DiversityOf(records, map));
  LinkCounter counter;
  counter.Add(records, map);
  for (const StudyLink& link : counter.Strongest(map)) {
    facts.links.push_back({map.entries()[static_cast<std::size_t>(link.source)].id,
                           map.entries()[static_cast<std::size_t>(link.target)].id, link.strength});
  }
  return facts;
}

}  // namespace korvane::report

namespace korvane::report {

std::vector<OverlayView::Link> LinksAtPoints(const StudyFacts& study,
                                             const std::vector<MapPoint>& points) {
  std::unordered_map<double, std::size_t> index_of;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::string& text = points[i].id;
    double id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec == std::errc() && end == text.data() + text.size()) index_of.emplace(id, i);
  }
  std::vector<OverlayView::Link> links;
  for (const StudyFacts::IdLink& link : study.links) {
    const auto source = index_of.find(link.source), target = index_of.find(link.target);
    if (source != index_of.end() && target != index_of.end())
      links.push_back({source->second, target->second, link.strength});
  }
  return links;
}

}  // namespace korvane::report
