// What the overlay's picture, JSON map and network show beyond vos.txt: the base map's
// label of every point, the occurrences of a point's own heading, whether it holds counts
// rolled up from headings below it, and the records behind it (their number, publication
// years, first titles and PMIDs). The counting follows the overlay's own: a heading adds
// to the first map entry with its text and to every entry whose category is its 3- or
// 7-character category prefix.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>

#include "report/overlay_text.h"
#include "report/report.h"
#include "table/table_store.h"
#include "value/text.h"
#include "value/utf8.h"

namespace korvane::report {
namespace {

constexpr std::size_t kLongestPrefix = 7;

// The sixteen branches of the MeSH tree, by their letters.
constexpr std::pair<char, std::string_view> kBranches[] = {
    {'A', "Anatomy"},
    {'B', "Organisms"},
    {'C', "Diseases"},
    {'D', "Chemicals and Drugs"},
    {'E', "Analytical, Diagnostic and Therapeutic Techniques and Equipment"},
    {'F', "Psychiatry and Psychology"},
    {'G', "Phenomena and Processes"},
    {'H', "Disciplines and Occupations"},
    {'I', "Anthropology, Education, Sociology and Social Phenomena"},
    {'J', "Technology, Industry and Agriculture"},
    {'K', "Humanities"},
    {'L', "Information Science"},
    {'M', "Named Groups"},
    {'N', "Health Care"},
    {'V', "Publication Characteristics"},
    {'Z', "Geographicals"},
};

// "n123" -> 123; 0 for a text that is no record id.
std::int64_t RecordNumber(std::string_view nr) {
  nr = TRIM(nr);
  if (nr.size() < 2 || nr[0] != 'n') return 0;
  std::int64_t k = 0;
  auto [end, ec] = std::from_chars(nr.data() + 1, nr.data() + nr.size(), k);
  return ec == std::errc() && end == nr.data() + nr.size() ? k : 0;
}

// The year of a dp text: its first four characters when they are digits, else 0.
int Year(std::string_view dp) {
  if (dp.size() < 4) return 0;
  int year = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(dp[i]))) return 0;
    year = year * 10 + (dp[i] - '0');
  }
  return year;
}

// One entry of the base map.
struct MapEntry {
  std::string mesh;      // without trailing blanks
  std::string category;  // the field as it is
  bool level_one = false;
  std::string label;
};

// Where a heading's count goes: the point of its own entry (or -1) and the points whose
// category is its prefix.
struct HeadingTargets {
  int own_point = -1;
  std::vector<int> points;  // every point the heading counts at, the own one included
};

class Details {
 public:
  Details(table::TableStore& db, const std::vector<MapPoint>& points)
      : db_(db), points_(points), details_(points.size()) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      details_[i].label = points[i].label;
      double id = 0;
      const std::string& text = points[i].id;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
      if (ec == std::errc() && end == text.data() + text.size()) point_of_id_.emplace(id, static_cast<int>(i));
    }
  }

  std::vector<PointDetail> Gather() {
    ReadMap();
    CountRecords();
    for (PointDetail& d : details_) {
      if (d.label.empty()) d.label = "?";
      d.pmids.shrink_to_fit();
    }
    return std::move(details_);
  }

 private:
  // The base map's entries; every point gets its entry's label.
  void ReadMap() {
    db_.DBSELECTAREA(1);
    if (!db_.context().fs.Exists("korvane.dbf")) return;
    if (!db_.DBUSEAREA("korvane", /*read_only=*/true)) return;
    const int mesh = db_.FieldPos("mesh"), category = db_.FieldPos("category"),
              level = db_.FieldPos("level"), id = db_.FieldPos("id"), label = db_.FieldPos("label");
    if (mesh < 0 || category < 0 || level < 0 || id < 0 || label < 0) {
      db_.DBCLOSEAREA();
      return;
    }
    const int cluster_name = db_.FieldPos("clname");  // maps built from records name their clusters
    std::map<double, bool> id_seen;
    for (db_.DBGOTOP(); !db_.Eof(); db_.DBSKIP(1)) {
      MapEntry e;
      e.mesh = std::string(TRIM(db_.Text(mesh)));
      e.category = std::string(db_.Text(category));
      e.level_one = db_.Get(level).AsDouble() == 1;
      e.label = std::string(TRIM(db_.Text(label)));
      const std::size_t record = entries_.size();
      // The points are the entries of the lowest record number of each id.
      int point = -1;
      const double id_value = db_.Get(id).AsDouble();
      if (id_seen.emplace(id_value, true).second && !db_.DELETED()) {
        auto it = point_of_id_.find(id_value);
        if (it != point_of_id_.end()) point = it->second;
      }
      point_of_entry_.push_back(point);
      if (point >= 0) {
        PointDetail& d = details_[static_cast<std::size_t>(point)];
        d.label = !e.label.empty() ? e.label : !e.mesh.empty() ? e.mesh : d.label;
        if (cluster_name >= 0) d.cluster_name = std::string(TRIM(db_.Text(cluster_name)));
      }
      first_entry_of_mesh_.emplace(e.mesh, record);
      const std::string_view trimmed = TRIM(e.category);
      if (trimmed.size() <= kLongestPrefix) entries_of_category_[std::string(trimmed)].push_back(record);
      entries_.push_back(std::move(e));
      db_.context().errors.ticker().Step();
    }
    db_.DBCLOSEAREA();
  }

  const HeadingTargets& TargetsOf(std::string_view heading) {
    auto cached = targets_.find(heading);
    if (cached != targets_.end()) return cached->second;
    HeadingTargets t;
    auto found = first_entry_of_mesh_.find(heading);
    if (found != first_entry_of_mesh_.end()) {
      const MapEntry& e = entries_[found->second];
      t.own_point = point_of_entry_[found->second];
      if (t.own_point >= 0) t.points.push_back(t.own_point);
      const std::string prefix(SUBSTR(e.category, 1, e.level_one ? 3 : kLongestPrefix));
      auto members = entries_of_category_.find(prefix);
      if (members != entries_of_category_.end()) {
        for (std::size_t entry : members->second) {
          const int point = point_of_entry_[entry];
          if (point < 0 || std::find(t.points.begin(), t.points.end(), point) != t.points.end()) continue;
          t.points.push_back(point);
        }
      }
    }
    return targets_.emplace(std::string(heading), std::move(t)).first->second;
  }

  // The headings of mh2 record by record, with the ti row of each record beside them
  // (both tables are in record order).
  void CountRecords() {
    if (entries_.empty()) return;
    db_.DBSELECTAREA(2);
    const bool have_ti = db_.context().fs.Exists("ti.dbf") && db_.DBUSEAREA("ti", /*read_only=*/true);
    const int ti_nr = have_ti ? db_.FieldPos("nr") : -1;
    const int ti_pmid = have_ti ? db_.FieldPos("pmid") : -1;
    const int ti_dp = have_ti ? db_.FieldPos("dp") : -1;
    const int ti_title = have_ti ? db_.FieldPos("ti") : -1;
    if (have_ti) db_.DBGOTOP();
    db_.DBSELECTAREA(1);
    if (!db_.context().fs.Exists("mh2.dbf") || !db_.DBUSEAREA("mh2", /*read_only=*/true)) {
      db_.DBCLOSEALL();
      return;
    }
    const int nr = db_.FieldPos("nr"), mh = db_.FieldPos("mh");
    if (nr < 0 || mh < 0) {
      db_.DBCLOSEALL();
      return;
    }
    std::vector<std::int64_t> last_record(points_.size(), -1);
    std::int64_t ti_record = 0;  // record number of the ti row area 2 stands on
    std::int64_t record = -1;
    std::int64_t serial = 0;     // counts groups of rows, so that ids without a number differ
    std::string group_nr;
    int year = 0;
    std::string title, pmid;
    for (db_.DBGOTOP(); !db_.Eof(); db_.DBSKIP(1)) {
      const std::string_view row_nr = TRIM(db_.Text(nr));
      if (record < 0 || row_nr != group_nr) {
        // A new record: its ti row, if it has one.
        group_nr = std::string(row_nr);
        ++serial;
        record = serial;
        const std::int64_t k = RecordNumber(row_nr);
        year = 0;
        title.clear();
        pmid.clear();
        if (have_ti && k > 0 && ti_nr >= 0) {
          db_.DBSELECTAREA(2);
          while (!db_.Eof() && (ti_record = RecordNumber(db_.Text(ti_nr))) < k) db_.DBSKIP(1);
          if (!db_.Eof() && ti_record == k) {
            if (ti_dp >= 0) year = Year(db_.Text(ti_dp));
            if (ti_title >= 0) title = std::string(TRIM(db_.Text(ti_title)));
            if (ti_pmid >= 0) pmid = std::string(TRIM(LTRIM(db_.Text(ti_pmid))));
          }
          db_.DBSELECTAREA(1);
        }
      }
      const HeadingTargets& t = TargetsOf(TRIM(db_.Text(mh)));
      for (const int point : t.points) {
        PointDetail& d = details_[static_cast<std::size_t>(point)];
        if (point == t.own_point) ++d.own; else d.rolled_up = true;
        if (last_record[static_cast<std::size_t>(point)] == record) continue;
        last_record[static_cast<std::size_t>(point)] = record;
        ++d.records;
        if (year > 0) {
          ++d.years;
          d.year_sum += year;
        }
        if (!title.empty() && d.titles.size() < kTitlesShown) d.titles.push_back(title);
        if (!pmid.empty() && d.pmids_linked < kPmidsLinked &&
            pmid.find_first_not_of("0123456789") == std::string::npos) {
          if (d.pmids_linked++ > 0) d.pmids += ' ';
          d.pmids += pmid;
        }
      }
      db_.context().errors.ticker().Step();
    }
    db_.DBCLOSEALL();
  }

  table::TableStore& db_;
  const std::vector<MapPoint>& points_;
  std::vector<PointDetail> details_;
  std::map<double, int> point_of_id_;
  std::vector<MapEntry> entries_;
  std::vector<int> point_of_entry_;
  // Looked up by the texts of the table's fields as they are, without a copy.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <typename T>
  using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;
  TextMap<std::size_t> first_entry_of_mesh_;
  TextMap<std::vector<std::size_t>> entries_of_category_;
  TextMap<HeadingTargets> targets_;
};

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // What needs no escape goes over as a run.
    const std::size_t end = FindControlOr(utf8, i, '"', '\\');
    out.append(utf8.substr(i, end - i));
    if ((i = end) == utf8.size()) break;
    const char ch = utf8[i];
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
}

std::string Utf8Text(std::string_view s) {
  std::string out = AsUtf8(s);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = ' ';
  }
  return out;
}

std::string MarkupText(std::string_view s, bool quotes) {
  const std::string text = Utf8Text(s);
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += quotes ? "&quot;" : "\"";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

Extent ExtentOf(const std::vector<MapPoint>& points) {
  Extent e;
  bool first = true;
  for (const MapPoint& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;  // a place not read
    if (first) {
      e.min_x = e.max_x = p.x;
      e.min_y = e.max_y = p.y;
      first = false;
    }
    e.min_x = std::min(e.min_x, p.x);
    e.max_x = std::max(e.max_x, p.x);
    e.min_y = std::min(e.min_y, p.y);
    e.max_y = std::max(e.max_y, p.y);
  }
  return e;
}

std::string_view BranchName(char letter) {
  for (const auto& [l, name] : kBranches)
    if (l == letter) return name;
  return {};
}

std::string ClusterName(const OverlayView& view, int cluster) {
  const std::vector<MapPoint>& points = view.points;
  // The map's own name for the cluster, when it gives one.
  for (std::size_t i = 0; i < points.size() && i < view.details.size(); ++i) {
    if (points[i].cluster == cluster && !view.details[i].cluster_name.empty())
      return Utf8Text(view.details[i].cluster_name);
  }
  // The tree numbers of the cluster's points: their branch letters, and the part before
  // the first dot that they all share, if they do.
  std::map<char, std::int64_t> letters;
  std::string common;
  bool first = true;
  for (const MapPoint& p : points) {
    if (p.cluster != cluster || p.category.empty()) continue;
    ++letters[p.category[0]];
    const std::string top = p.category.substr(0, p.category.find('.'));
    if (first) common = top;
    else if (common != top) common.clear();
    first = false;
  }
  if (letters.empty()) return {};
  // One subtree below a branch: the heading at its top names it.
  if (common.size() > 1) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      const MapPoint& p = points[i];
      if (p.cluster != cluster || p.category != common) continue;
      const std::string& label = i < view.details.size() ? view.details[i].label : p.label;
      if (!label.empty()) return Utf8Text(label) + " [" + common + "]";
    }
  }
  std::string name;
  if (letters.size() <= 2) {
    for (const auto& [letter, count] : letters) {
      if (!name.empty()) name += "; ";
      const std::string_view branch = BranchName(letter);
      name += branch.empty() ? std::string("branch") : std::string(branch);
      name += " [";
      name += Utf8Text(std::string(1, letter));
      name += ']';
    }
    return name;
  }
  name = std::to_string(letters.size()) + " MeSH branches (";
  bool next = false;
  for (const auto& [letter, count] : letters) {
    if (next) name += ' ';
    name += Utf8Text(std::string(1, letter));
    next = true;
  }
  return name + ")";
}

std::vector<PointDetail> GatherPointDetails(table::TableStore& db,
                                            const std::vector<MapPoint>& points) {
  return Details(db, points).Gather();
}

}  // namespace korvane::report
