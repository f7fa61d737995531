// The run report: the facts of a finished run read back from its files, the report text,
// and the writing of report.txt and overlay.svg.
#include "report/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "console/console.h"
#include "console/terminal.h"
#include "core/errors.h"
#include "core/retry.h"
#include "export/export.h"
#include "table/table_store.h"
#include "value/text.h"
#include "value/utf8.h"

namespace korvane::report {
namespace {

constexpr std::string_view kRoutine = "REPORT";

constexpr std::size_t kReadPiece = 64 * 1024;

std::string Trimmed(std::string_view s) { return std::string(TRIM(s)); }

// The k of a record id "n<k>" (k from 1, no leading zero); 0 for any other text.
std::int64_t RecordNumber(std::string_view id) {
  if (id.size() < 2 || id.size() > 19 || id[0] != 'n' || id[1] == '0') return 0;
  std::int64_t k = 0;
  for (const char c : id.substr(1)) {
    if (c < '0' || c > '9') return 0;
    k = k * 10 + (c - '0');
  }
  return k;
}

// A PMID written as a plain number (digits, no leading zero, at most 18 of them) as that
// number; nothing for any other text, so that two texts give one number only when equal.
std::optional<std::uint64_t> PlainNumber(std::string_view text) {
  if (text.empty() || text.size() > 18 || (text[0] == '0' && text.size() > 1)) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

/// Opens a table of the folder in area 1, for reading only; false when the file is not
/// there.
bool OpenTable(table::TableStore& db, std::string_view name) {
  if (!db.context().fs.Exists(std::string(name) + ".dbf")) return false;
  db.DBSELECTAREA(1);
  return db.DBUSEAREA(name, /*read_only=*/true);
}

/// Calls `row` for every record of the table `name` (in area 1) with the bytes of its
/// character field `field` (empty when the table lacks it). Returns the record count, 0
/// when the table is not there.
template <typename Row>
std::int64_t ScanTable(table::TableStore& db, std::string_view name, std::string_view field,
                       Row row) {
  if (!OpenTable(db, name)) return 0;
  const std::int64_t count = db.RECCOUNT();
  const int pos = field.empty() ? -1 : db.FieldPos(field);
  if (pos >= 0) {
    for (db.DBGOTOP(); !db.Eof(); db.DBSKIP(1)) {
      row(db.Text(pos));
      db.context().errors.ticker().Step();
    }
  }
  db.DBCLOSEAREA();
  return count;
}

/// Calls `line` for every line of a text file (ended by LF, a CR before it dropped);
/// false when the file cannot be opened. With `ctx`, a file that is there but cannot be
/// opened, or a read that fails, raises the open or read error of a text file (SDF/1001,
/// SDF/1010) with retry and default, so that a report is never made from half a file
/// without a word; on default the lines read so far count.
template <typename Line>
bool ScanLines(FileSystem& fs, std::string_view name, Line line, Context* ctx = nullptr) {
  IoResult<std::unique_ptr<File>> opened = fs.Open(name, OpenMode::kReadShared);
  if (!opened.ok() && ctx != nullptr && opened.oscode != kOsNotFound) {
    ErrorRecord e = MakeError({.subsystem = subsystem::kSdf, .gencode = gen::kOpen,
                               .subcode = sub::kOpenData, .filename = std::string(name),
                               .can_retry = true, .can_default = true});
    // A file that is gone by the retry is no longer there to read: no more rounds.
    RetryAfterFailure(ctx->errors, e, opened.oscode, [&](int& oscode) {
      opened = fs.Open(name, OpenMode::kReadShared);
      oscode = opened.oscode;
      return opened.ok() || opened.oscode == kOsNotFound;
    });
  }
  if (!opened.ok() || !opened.value) return false;
  // Left unset: only the bytes a read put there are used.
  const auto piece = std::make_unique_for_overwrite<char[]>(kReadPiece);
  std::string current;
  std::uint64_t at = 0;
  for (;;) {
    IoResult<std::size_t> got = opened.value->ReadAt(at, piece.get(), kReadPiece);
    if (!got.ok() && ctx != nullptr) {
      ErrorRecord e = MakeError({.subsystem = subsystem::kSdf, .gencode = gen::kRead,
                                 .subcode = sub::kRead, .filename = std::string(name),
                                 .can_retry = true, .can_default = true});
      RetryAfterFailure(ctx->errors, e, got.oscode, [&](int& oscode) {
        got = opened.value->ReadAt(at, piece.get(), kReadPiece);
        oscode = got.oscode;
        return got.ok();
      });
    }
    if (!got.ok() || got.value == 0) break;
    at += got.value;
    std::string_view data(piece.get(), got.value);
    for (std::size_t nl; (nl = data.find('\n')) != std::string_view::npos;) {
      current.append(data.substr(0, nl));
      if (!current.empty() && current.back() == '\r') current.pop_back();
      line(std::string_view(current));
      current.clear();
      data.remove_prefix(nl + 1);
    }
    current.append(data);
    if (got.value < kReadPiece) break;
  }
  if (!current.empty()) line(std::string_view(current));
  return true;
}

bool ReadWhole(FileSystem& fs, std::string_view name, std::string& out, Context* ctx = nullptr) {
  out.clear();
  return ScanLines(
      fs, name,
      [&](std::string_view line) {
        out.append(line);
        out.push_back('\n');
      },
      ctx);
}

std::string Number(std::int64_t n) { return std::to_string(n); }

// A text from the data as the report shows it: as UTF-8, as every output; a control
// byte other than tab shows as "?", so that nothing in a heading acts on the terminal the
// report is read on.
std::string Shown(std::string_view text) {
  std::string out = AsUtf8(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 32 && b != '\t') || b == 127) c = '?';
  }
  return out;
}

/// The picture's title: the data set (the run folder's name), its records and the
/// headings matched in the base map.
std::string OverlayTitle(const RunFacts& f) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  std::string name;
  if (!ec) {
    const std::u8string u8 = folder.filename().u8string();
    name.assign(u8.begin(), u8.end());
  }
  return "MeSH overlay of " + (name.empty() ? std::string("this folder") : name) + ": " +
         Number(f.records) + " records, " + Number(f.headings_found) +
         " headings matched in the base map";
}

// A number of vos.txt. A plain decimal of at most 15 digits is its digits as a whole
// number divided by a power of ten: both are exact doubles and the division rounds once,
// to the double from_chars gives. Everything else is left to from_chars.
bool ParseNumber(std::string_view text, double& value) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr std::size_t kMaxPlainDigits = 15;
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  std::int64_t digits = 0;
  std::size_t count = 0;
  std::size_t places = 0;
  bool point = false;
  for (; i < text.size() && count <= kMaxPlainDigits; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + (c - '0');
      ++count;
      if (point) ++places;
    } else if (c == '.' && !point && count > 0) {
      point = true;
    } else {
      break;
    }
  }
  if (i == text.size() && count > 0 && count <= kMaxPlainDigits && (!point || places > 0)) {
    const double magnitude = static_cast<double>(digits) / kPowers[places];
    value = negative ? -magnitude : magnitude;
    return true;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The lines of vos.txt after its header line (its text as ReadWhole gives it).
std::int64_t CountPointLines(std::string_view vos) {
  const std::size_t header_end = vos.find('\n');
  if (header_end == std::string_view::npos) return 0;
  std::int64_t lines = 0;
  for (std::string_view rest = vos.substr(header_end + 1); !rest.empty();) {
    const std::size_t nl = rest.find('\n');
    ++lines;
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  return lines;
}

// Records read and their PMIDs: the PMID lines of the work table data (PubMed), or the PT
// lines of the normalised download data2.txt (Web of Knowledge, whose PMIDs are the UT
// numbers of the ti rows: each record gets one); with them the text bytes of the lines.
// The reader's own notes are used where they stand; others are gathered here, the PMIDs
// into `gathered`. Gives the PubMed PMIDs (empty for the Web of Knowledge).
const std::vector<std::string>& CountRecordsRead(table::TableStore& db,
                                                 const import::RecordsRead* read, RunFacts& f,
                                                 std::vector<std::string>& gathered) {
  const std::vector<std::string>* pmids = &gathered;
  import::RecordsRead text;  // the text bytes of the lines
  if (read != nullptr) {
    f.core_collection_records = read->core_collection_records;
    f.values_over_cell = read->values_over_cell;
    f.first_value_over_cell = read->first_value_over_cell;
  }
  if (read != nullptr && read->complete) {
    // The reader noted them from the same lines as it imported them.
    f.records = read->records;
    if (f.pubmed) pmids = &read->pmids;
    text.lines_non_ascii = read->lines_non_ascii;
    text.lines_not_utf8 = read->lines_not_utf8;
  } else if (f.pubmed) {
    if (OpenTable(db, "data")) {
      const int field = db.FieldPos("field");
      const int line = db.FieldPos("line");
      if (field >= 0 && line >= 0) {
        for (db.DBGOTOP(); !db.Eof(); db.DBSKIP(1)) {
          if (db.Text(field).find("PMID") != std::string_view::npos)
            gathered.push_back(Trimmed(db.Text(line)));
          text.NoteText(db.Text(field).substr(0, 4), db.Text(line), true, true);
          db.context().errors.ticker().Step();
        }
      }
      db.DBCLOSEAREA();
    }
    f.records = static_cast<std::int64_t>(gathered.size());
  } else {
    auto note = [&](std::string_view line) {
      // The reader's own test: the three-byte tag contains PT.
      if (line.substr(0, 3).find("PT") != std::string_view::npos) ++f.records;
      text.NoteText(line.substr(0, 3), line.substr(std::min<std::size_t>(3, line.size())), true,
                    false);
    };
    ScanLines(db.context().fs, "data2.txt", note, &db.context());
  }
  f.lines_non_ascii = text.lines_non_ascii;
  f.lines_not_utf8 = text.lines_not_utf8;
  return *pmids;
}

// The ti rows, and which records n1 .. n<records> have one: one bit each.
std::vector<bool> CountTiRows(table::TableStore& db, RunFacts& f) {
  std::vector<bool> with_ti(static_cast<std::size_t>(std::max<std::int64_t>(f.records, 0)) + 1);
  f.ti_rows = ScanTable(db, "ti", "nr", [&](std::string_view nr) {
    const std::int64_t k = RecordNumber(TRIM(nr));
    if (k >= 1 && k <= f.records) with_ti[static_cast<std::size_t>(k)] = true;
  });
  return with_ti;
}

// The records without a ti row: their count and the first ones with their PMIDs.
void ListRecordsWithoutTi(RunFacts& f, const std::vector<bool>& with_ti,
                          const std::vector<std::string>& pmids) {
  for (std::int64_t k = 1; k <= f.records; ++k) {
    if (with_ti[static_cast<std::size_t>(k)]) continue;
    if (f.without_ti_listed.size() < kListLimit) {
      std::string id = "n" + Number(k);
      std::string pmid =
          f.pubmed && k <= static_cast<std::int64_t>(pmids.size()) ? pmids[k - 1] : "";
      f.without_ti_listed.emplace_back(id, std::move(pmid));
    }
    ++f.without_ti;
  }
}

// PMIDs given more than once, in the order they first come, each with its count. Plain
// numbers are counted in a sorted list of 8 bytes each; other texts (rare) by name.
// Records without a PMID are counted apart and never compared.
void CountRepeatedPmids(RunFacts& f, const std::vector<std::string>& pmids) {
  std::vector<std::uint64_t> numbers;
  std::unordered_map<std::string, std::int64_t> other_times;
  for (const std::string& pmid : pmids) {
    if (!(CompareText(pmid, " ", false) > 0)) {
      ++f.without_pmid;
    } else if (const std::optional<std::uint64_t> n = PlainNumber(pmid)) {
      numbers.push_back(*n);
    } else {
      ++other_times[pmid];
    }
  }
  std::sort(numbers.begin(), numbers.end());
  std::unordered_set<std::string> repeated;
  for (const std::string& pmid : pmids) {
    if (!(CompareText(pmid, " ", false) > 0)) continue;
    std::int64_t times = 0;
    if (const std::optional<std::uint64_t> n = PlainNumber(pmid)) {
      const auto [lo, hi] = std::equal_range(numbers.begin(), numbers.end(), *n);
      times = hi - lo;
    } else {
      times = other_times[pmid];
    }
    if (times < 2 || !repeated.insert(pmid).second) continue;  // each repeated PMID once
    ++f.repeated_pmids;
    if (f.repeated_listed.size() < kListLimit) f.repeated_listed.emplace_back(pmid, times);
  }
}

// The MeSH year of the base map's tree: its MESHYEAR field (the same on every point);
// 0 when the map lacks the field or holds no plausible year there.
int MeshYearOfMap(table::TableStore& db) {
  if (!OpenTable(db, "korvane")) return 0;
  const int pos = db.FieldPos("MESHYEAR");
  int year = 0;
  if (pos >= 0 && !db.Eof()) {
    const std::string_view digits = TRIM(LTRIM(db.Text(pos)));
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && end == digits.data() + digits.size() && value >= 1960 && value <= 9999)
      year = value;
  }
  db.DBCLOSEAREA();
  return year;
}

// A share as a percentage with one decimal, rounded: "12.5%".
std::string Percent(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return "0.0%";
  const std::int64_t tenths = (part * 1000 + whole / 2) / whole;
  return Number(tenths / 10) + "." + Number(tenths % 10) + "%";
}

// The base map's lines of the report: its year, how much of the records it lacks and
// the records newer than it; or, without it, that the overlay was skipped.
void MapLines(const RunFacts& f, const std::function<void(std::string_view)>& line) {
  if (!f.base_map) {
    line(f.map_file ? "base map: korvane.dbf not read" : "base map: korvane.dbf missing");
    line(
        "overlay: skipped (no vos.txt, pajek.vec, pajek.net, overlay.svg, overlay.json); "
        "make the base map with korvane-basemap (README, \"Making the base map\")");
    return;
  }
  line("base map MeSH year: " + (f.mesh_year > 0 ? Number(f.mesh_year) : std::string("unknown")));
  line("occurrences whose heading the base map lacks: " + Number(f.occurrences_not_found) + " of " +
       Number(f.occurrences) + " (" + Percent(f.occurrences_not_found, f.occurrences) + ")");
  if (f.mesh_year <= 0 || f.years.empty() || f.years.back().first <= f.mesh_year) return;
  std::int64_t newer = 0;
  for (const auto& [year, n] : f.years) newer += year > f.mesh_year ? n : 0;
  line("records newer than the base map: " + Number(newer) + " (publication years up to " +
       Number(f.years.back().first) +
       "); make the base map from the current MeSH tree (README, \"Making the base map\")");
}

// Headings: the vocabulary's rows are the matrix columns; mh2 (stars removed) gives the
// occurrences; the base map's mesh texts decide found and not found.
void CountHeadings(table::TableStore& db, RunFacts& f) {
  f.distinct_headings = ScanTable(db, "words", "", [](std::string_view) {});
  std::unordered_map<std::string, std::int64_t> occurrences;
  ScanTable(db, "mh2", "mh", [&](std::string_view mh) { ++occurrences[Trimmed(mh)]; });
  for (const auto& heading : occurrences) f.occurrences += heading.second;
  std::unordered_set<std::string> map_headings;
  f.map_file = db.context().fs.Exists("korvane.dbf");
  // A run that skipped the overlay (no map, or one that could not be read) left no
  // vos.txt.
  f.base_map = f.map_file && db.context().fs.Exists("vos.txt");
  if (f.base_map) {
    f.mesh_year = MeshYearOfMap(db);
    ScanTable(db, "korvane", "mesh",
              [&](std::string_view mesh) { map_headings.insert(Trimmed(mesh)); });
  }
  std::vector<std::pair<std::string, std::int64_t>> missing;
  for (auto& [heading, n] : occurrences) {
    if (map_headings.count(heading)) {
      ++f.headings_found;
    } else {
      ++f.headings_not_found;
      f.occurrences_not_found += n;
      missing.emplace_back(heading, n);
    }
  }
  const std::size_t listed = std::min(missing.size(), kListLimit);
  std::partial_sort(missing.begin(), missing.begin() + static_cast<std::ptrdiff_t>(listed),
                    missing.end(), [](const auto& a, const auto& b) {
                      return a.second != b.second ? a.second > b.second : a.first < b.first;
                    });
  missing.resize(listed);
  f.not_found_listed = std::move(missing);
}

// Records per publication year: the first four characters of dp, when digits.
void CountYears(table::TableStore& db, RunFacts& f) {
  std::map<int, std::int64_t> years;
  std::int64_t with_year = 0;
  ScanTable(db, "ti", "dp", [&](std::string_view dp) {
    if (dp.size() < 4 || dp.substr(0, 4).find_first_not_of("0123456789") != std::string_view::npos) return;
    ++years[(dp[0] - '0') * 1000 + (dp[1] - '0') * 100 + (dp[2] - '0') * 10 + (dp[3] - '0')];
    ++with_year;
  });
  f.years.assign(years.begin(), years.end());
  f.without_year = f.ti_rows - with_year;
}

// The points of vos.txt, those with occurrences, and its lines that do not parse.
std::vector<MapPoint> CountMapPoints(Context& ctx, RunFacts& f) {
  std::string vos;
  ReadWhole(ctx.fs, "vos.txt", vos, &ctx);
  std::vector<MapPoint> parsed = ParseVosPoints(vos, &f.vos_unreadable_lines, true);
  // Every line after the header is a point, also one whose numbers cannot be read back
  // (a value too wide for its map field is written as stars).
  f.map_points = CountPointLines(vos);
  for (const MapPoint& point : parsed) {
    if (point.occupied()) ++f.points_with_occurrences;
  }
  return parsed;
}

}  // namespace

RunFacts GatherFacts(table::TableStore& db, bool pubmed, std::vector<MapPoint>* points,
                     const import::RecordsRead* read) {
  RunFacts f;
  f.pubmed = pubmed;
  std::vector<std::string> gathered;
  const std::vector<std::string>* pmids = &CountRecordsRead(db, read, f, gathered);
  const std::vector<bool> with_ti = CountTiRows(db, f);
  if (!pubmed) {
    ScanTable(db, "ti", "pmid", [&](std::string_view pmid) { gathered.push_back(Trimmed(pmid)); });
    pmids = &gathered;
  }
  f.au_rows = ScanTable(db, "au", "", [](std::string_view) {});
  std::unordered_set<std::string> with_headings;
  f.mh_rows = ScanTable(db, "mh", "nr", [&](std::string_view nr) { with_headings.insert(Trimmed(nr)); });
  with_headings.erase("n0");
  f.records_without_headings =
      std::max<std::int64_t>(0, f.records - static_cast<std::int64_t>(with_headings.size()));
  f.qualif_rows = ScanTable(db, "qualif", "", [](std::string_view) {});
  ListRecordsWithoutTi(f, with_ti, *pmids);
  CountRepeatedPmids(f, *pmids);
  CountHeadings(db, f);
  CountYears(db, f);
  f.study = GatherStudy(db);
  std::vector<MapPoint> parsed = CountMapPoints(db.context(), f);
  if (points) *points = std::move(parsed);
  return f;
}

namespace {

// The last four fields of a vos.txt line, x, y, weight and cluster, from its end: a field
// that is no number is NaN. `rest` keeps what stands before them. False when one was no
// number or the line has fewer than four commas.
bool ReadTrailingNumbers(std::string_view& rest, double (&numbers)[4]) {
  bool ok = true;
  for (int i = 3; i >= 0; --i) {
    const std::size_t comma = rest.rfind(',');
    if (comma == std::string_view::npos) {
      for (int k = i; k >= 0; --k) numbers[k] = std::numeric_limits<double>::quiet_NaN();
      return false;
    }
    std::string_view text = TRIM(rest.substr(comma + 1));
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!ParseNumber(text, numbers[i])) {
      numbers[i] = std::numeric_limits<double>::quiet_NaN();
      ok = false;
    }
    rest = rest.substr(0, comma);
  }
  return ok;
}

// id,"label","description" before the numbers; false when the quotes are not so.
bool ReadTexts(std::string_view rest, MapPoint& p) {
  // The label is quoted with its own double quotes doubled.
  const std::size_t open = rest.find('"');
  std::string label;
  std::size_t close = open == std::string_view::npos ? rest.size() : open + 1;
  for (; close < rest.size(); ++close) {
    if (rest[close] != '"') {
      label += rest[close];
    } else if (close + 1 < rest.size() && rest[close + 1] == '"') {
      label += '"';
      ++close;
    } else {
      break;
    }
  }
  p.id = std::string(TRIM(LTRIM(rest.substr(0, rest.find(',')))));
  if (open == std::string_view::npos || rest.substr(close, 3) != "\",\"") return false;
  p.label = std::string(TRIM(label));
  std::string_view description = rest.substr(close + 3);
  if (!description.empty() && description.back() == '"') description.remove_suffix(1);
  p.category = std::string(TRIM(description.substr(0, description.find("; "))));
  return true;
}

}  // namespace

std::vector<MapPoint> ParseVosPoints(std::string_view vos, std::int64_t* skipped,
                                     bool keep_unreadable) {
  std::vector<MapPoint> points;
  bool header = true;
  while (!vos.empty()) {
    std::size_t nl = vos.find('\n');
    std::string_view line = vos.substr(0, nl);
    vos.remove_prefix(nl == std::string_view::npos ? vos.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (header) {
      header = false;
      continue;
    }
    // id,"label","description",x,y,weight,cluster: the four numbers are the last four
    // fields; the label is what stands between the first two quotes.
    double numbers[4];
    std::string_view rest = line;
    MapPoint p;
    const bool numbers_read = ReadTrailingNumbers(rest, numbers);
    const bool texts_read = ReadTexts(rest, p);
    if (!numbers_read || !texts_read) {
      if (line.empty()) continue;
      if (skipped) ++*skipped;
      if (!keep_unreadable) continue;
      p.readable = false;
    }
    p.x = numbers[0];
    p.y = numbers[1];
    p.weight = numbers[2];
    p.cluster =
        std::isfinite(numbers[3]) && std::fabs(numbers[3]) < 1e9 ? static_cast<int>(numbers[3]) : 0;
    points.push_back(std::move(p));
  }
  return points;
}

std::string ReportText(const RunFacts& f) {
  std::string out;
  auto line = [&](std::string_view text) {
    out.append(text);
    out.append("\r\n");
  };
  auto fact = [&](std::string_view name, std::int64_t n) { line(std::string(name) + ": " + Number(n)); };
  line("korvane run report");
  line(f.pubmed ? "source: PubMed MEDLINE" : "source: Web of Knowledge Medline");
  fact(f.pubmed ? "records read (PMID lines)" : "records read (PT lines)", f.records);
  fact("ti rows", f.ti_rows);
  fact("au rows", f.au_rows);
  fact("mh rows", f.mh_rows);
  fact("qualif rows", f.qualif_rows);
  fact("records without a ti row", f.without_ti);
  for (const auto& [id, pmid] : f.without_ti_listed)
    line("no ti row: " + id + (pmid.empty() ? "" : " PMID " + Shown(pmid)));
  if (f.without_ti > static_cast<std::int64_t>(f.without_ti_listed.size()))
    fact("no ti row, not listed", f.without_ti - static_cast<std::int64_t>(f.without_ti_listed.size()));
  fact("PMIDs occurring more than once", f.repeated_pmids);
  for (const auto& [pmid, times] : f.repeated_listed)
    line("repeated PMID: " + Shown(pmid) + " " + Number(times) + " times");
  if (f.repeated_pmids > static_cast<std::int64_t>(f.repeated_listed.size()))
    fact("repeated PMIDs, not listed",
         f.repeated_pmids - static_cast<std::int64_t>(f.repeated_listed.size()));
  fact("records without a PMID", f.without_pmid);
  // Records that add nothing to the matrix, and values a spreadsheet cuts.
  fact("records without headings", f.records_without_headings);
  if (f.core_collection_records > 0) {
    fact("Core Collection records carry no MeSH", f.core_collection_records);
  }
  if (f.values_over_cell > 0) {
    fact("values over 32,767 characters in the .csv files (a spreadsheet cell cuts them)",
         f.values_over_cell);
    line("first value over 32,767 characters: " + Shown(f.first_value_over_cell));
  }
  fact("lines with bytes outside ASCII", f.lines_non_ascii);
  fact("lines not valid UTF-8 (their stray bytes shown as U+FFFD)", f.lines_not_utf8);
  fact("distinct headings (matrix columns)", f.distinct_headings);
  MapLines(f, line);
  if (f.base_map) {
    fact("headings found in the base map", f.headings_found);
    fact("headings not found in the base map", f.headings_not_found);
    fact("occurrences of headings not found", f.occurrences_not_found);
    for (const auto& [heading, n] : f.not_found_listed)
      line("not found: " + Number(n) + " " + Shown(heading));
    if (f.headings_not_found > static_cast<std::int64_t>(f.not_found_listed.size()))
      fact("not found, not listed",
           f.headings_not_found - static_cast<std::int64_t>(f.not_found_listed.size()));
  }
  fact("map points", f.map_points);
  fact("map points with occurrences", f.points_with_occurrences);
  for (const auto& [year, n] : f.years) fact("publication year " + Number(year), n);
  fact("no publication year", f.without_year);
  out += f.study.report_lines;  // the fastest-growing headings, the diversity
  if (!f.json_refusal.empty()) line("overlay.json not written: " + f.json_refusal);
  return out;
}

namespace {

// The points of the view whose numbers were read, with their details.
void KeepReadablePoints(OverlayView& view) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < view.points.size(); ++i) {
    if (!view.points[i].readable) continue;
    if (kept != i) {
      view.points[kept] = std::move(view.points[i]);
      if (i < view.details.size()) view.details[kept] = std::move(view.details[i]);
    }
    ++kept;
  }
  view.points.resize(kept);
  if (view.details.size() > kept) view.details.resize(kept);
}

}  // namespace

std::string OverlayJsonRefusal(FileSystem& fs) {
  if (!fs.Exists("korvane.dbf")) return {};
  OverlayView view;
  std::string vos;
  ReadWhole(fs, "vos.txt", vos);
  view.points = ParseVosPoints(vos, &view.unreadable_lines);
  return OverlayJsonRefusal(view);
}

void WriteRunReport(table::TableStore& db, console::Console& con, bool pubmed,
                    const import::RecordsRead* read) {
  Context& ctx = db.context();
  std::vector<MapPoint> points;
  RunFacts facts = GatherFacts(db, pubmed, &points, read);
  db.DBCLOSEALL();
  if (facts.base_map) {
    // The picture, the JSON map and the network of the overlay.
    OverlayView view;
    view.title = OverlayTitle(facts);
    view.points = std::move(points);
    view.unreadable_lines = facts.vos_unreadable_lines;
    view.details = GatherPointDetails(db, view.points);
    // The network has a vertex for every point of pajek.vec; the picture and the map
    // show the points whose place and weight were read.
    const std::string network = PajekNet(view);
    if (view.unreadable_lines > 0) KeepReadablePoints(view);
    for (int i = 0; i < 4; ++i) view.cluster_names[i] = ClusterName(view, i < 3 ? i + 1 : 1000);
    view.links = LinksAtPoints(facts.study, view.points);
    facts.json_refusal = OverlayJsonRefusal(view);
    exports::WriteOutputFile(ctx, "overlay.svg", OverlaySvg(view), kRoutine);
    if (facts.json_refusal.empty()) {
      exports::OutputFile json(ctx, "overlay.json", kRoutine);
      WriteOverlayJson(view, [&](std::string_view piece) { json.Add(piece); });
      json.Close();
    } else if (ctx.fs.Exists("overlay.json")) {
      ctx.fs.Remove("overlay.json");  // not one of this run's outputs
    }
    exports::WriteOutputFile(ctx, "pajek.net", network, kRoutine);
  }
  exports::WriteOutputFile(ctx, "years.csv", facts.study.years_csv, kRoutine);
  const std::string text = ReportText(facts);
  exports::WriteOutputFile(ctx, "report.txt", text, kRoutine);
  if (con.terminal().batch()) {
    std::string_view rest = text;
    while (!rest.empty()) {
      std::size_t end = rest.find("\r\n");
      con.QOUT(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
  }
}

}  // namespace korvane::report
