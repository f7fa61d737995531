// The two sets: their names on the command line, the tables of their runs (ti.csv,
// mh.csv, korvane.dbf) and the records and headings read from them.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "compare/compare.h"
#include "table/dbf_format.h"

namespace korvane::compare {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

bool FourDigits(std::string_view s, int& year) {
  if (s.size() != 4 || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
  year = std::stoi(std::string(s));
  return true;
}

int YearOf(std::string_view dp) {
  int year = 0;
  return dp.size() >= 4 && FourDigits(dp.substr(0, 4), year) ? year : report::kNoYear;
}

std::string PathIn(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + std::string(name);
}

}  // namespace

std::optional<SetSource> ParseSetSource(std::string_view text) {
  SetSource source;
  source.text = std::string(text);
  source.folder = source.text;
  // FOLDER:YYYY-YYYY; a colon followed by anything else belongs to the folder's name.
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos && colon > 0) {
    const std::string_view range = text.substr(colon + 1);
    const std::size_t dash = range.find('-');
    const bool looks_ranged = range.find_first_not_of("0123456789-") == std::string_view::npos &&
                              dash != std::string_view::npos;
    if (looks_ranged) {
      if (!FourDigits(range.substr(0, dash), source.from) || !FourDigits(range.substr(dash + 1), source.to) ||
          source.from > source.to)
        return std::nullopt;
      source.ranged = true;
      source.folder = std::string(text.substr(0, colon));
    }
  }
  while (source.folder.size() > 1 && source.folder.back() == '/') source.folder.pop_back();
  if (source.folder.empty()) return std::nullopt;
  return source;
}

const std::vector<std::string_view>& CheckTags() {
  static const std::vector<std::string_view> tags = {
      "Humans", "Animals", "Male", "Female", "Pregnancy",
      // the age groups
      "Infant, Newborn", "Infant", "Child, Preschool", "Child", "Adolescent", "Young Adult",
      "Adult", "Middle Aged", "Aged", "Aged, 80 and over",
      // the periods of history
      "History, Ancient", "History, Medieval", "History, Early Modern 1451-1600",
      "History, 15th Century", "History, 16th Century", "History, 17th Century",
      "History, 18th Century", "History, 19th Century", "History, 20th Century",
      "History, 21st Century"};
  return tags;
}

// --- CSV --------------------------------------------------------------------------------

struct CsvReader::Impl {
  std::string path;
  std::ifstream in;
  std::string buffer;
  std::size_t pos = 0;
  bool first = true;
};

CsvReader::CsvReader(std::string path) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
  impl_->in.open(impl_->path, std::ios::binary);
  if (!impl_->in) throw CompareError{impl_->path + ": cannot be read (" + std::strerror(errno) + ")"};
}

CsvReader::~CsvReader() = default;

bool CsvReader::Fill() {
  Impl& s = *impl_;
  s.buffer.erase(0, s.pos);
  s.pos = 0;
  const std::size_t had = s.buffer.size();
  s.buffer.resize(had + kPiece);
  s.in.read(s.buffer.data() + had, static_cast<std::streamsize>(kPiece));
  s.buffer.resize(had + static_cast<std::size_t>(s.in.gcount()));
  if (s.in.bad()) throw CompareError{s.path + ": cannot be read (a read failed)"};
  return s.buffer.size() > had;
}

bool CsvReader::Next(std::vector<std::string>& fields) {
  Impl& s = *impl_;
  fields.clear();
  if (s.pos >= s.buffer.size() && !Fill()) return false;
  if (s.first) {
    s.first = false;
    while (s.buffer.size() < 3 && Fill()) {
    }
    if (s.buffer.compare(0, 3, "\xEF\xBB\xBF") == 0) s.pos = 3;
  }
  std::string field;
  bool quoted = false, was_quoted = false;
  for (;;) {
    if (s.pos >= s.buffer.size() && !Fill()) break;
    const char c = s.buffer[s.pos++];
    if (quoted) {
      if (c != '"') {
        field += c;
        continue;
      }
      if (s.pos >= s.buffer.size()) Fill();
      if (s.pos < s.buffer.size() && s.buffer[s.pos] == '"') {
        field += '"';
        ++s.pos;
      } else {
        quoted = false;
      }
    } else if (c == '"' && !was_quoted && field.empty()) {
      quoted = was_quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
      was_quoted = false;
    } else if (c == '\n') {
      if (!was_quoted && !field.empty() && field.back() == '\r') field.pop_back();
      break;
    } else if (c != '\r' || !was_quoted) {
      field += c;
    }
  }
  if (!field.empty() && field.back() == '\r' && !was_quoted) field.pop_back();
  fields.push_back(std::move(field));
  return true;
}

// --- Base map ---------------------------------------------------------------------------

report::BaseMap ParseBaseMap(std::string_view bytes, const std::string& name) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const CompareError bad{name + ": not a dBASE table"};
  if (bytes.size() < table::kDbfHeaderSize || !table::AcceptedVersion(data[0])) throw bad;
  const std::size_t count = table::GetU32(data + 4), header = table::GetU16(data + 8),
                    length = table::GetU16(data + 10);
  std::vector<table::FieldDef> fields;
  if (header > bytes.size() || header < table::kDbfHeaderSize ||
      table::DecodeDescriptors(data + table::kDbfHeaderSize, header - table::kDbfHeaderSize, fields) !=
          table::DescriptorProblem::kNone ||
      length == 0)
    throw bad;
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> at;  // offset, width
  std::size_t offset = 1;
  for (const table::FieldDef& f : fields) {
    at.emplace(f.name, std::make_pair(offset, static_cast<std::size_t>(f.width)));
    offset += static_cast<std::size_t>(f.width);
  }
  for (const char* field : {"MESH", "CATEGORY", "LABEL", "ID", "X", "Y"}) {
    if (!at.count(field)) throw CompareError{name + ": the base map has no field " + field};
  }
  std::vector<report::BaseEntry> entries;
  const std::size_t records = std::min(count, (bytes.size() - header) / length);
  entries.reserve(records);
  for (std::size_t k = 0; k < records; ++k) {
    const std::string_view record = bytes.substr(header + k * length, length);
    auto text = [&](const char* field) {
      const auto [off, width] = at[field];
      return off < record.size() ? Trimmed(record.substr(off, width)) : std::string_view();
    };
    auto number = [&](const char* field) {
      const std::string_view t = text(field);
      double v = 0;
      std::from_chars(t.data(), t.data() + t.size(), v);
      return v;
    };
    report::BaseEntry e;
    e.mesh = std::string(text("MESH"));
    e.category = std::string(text("CATEGORY"));
    e.label = std::string(text("LABEL"));
    e.id = number("ID");
    e.x = number("X");
    e.y = number("Y");
    e.deleted = record[0] == table::kDeletedFlag;
    entries.push_back(std::move(e));
  }
  return report::BaseMap(std::move(entries));
}

// --- Loading a set ----------------------------------------------------------------------

namespace {

// The column of `name` in the header row; throws when the table lacks it.
std::size_t Column(const std::vector<std::string>& header, std::string_view name, const std::string& path) {
  const auto it = std::find(header.begin(), header.end(), name);
  if (it == header.end()) throw CompareError{path + ": has no column " + std::string(name)};
  return static_cast<std::size_t>(it - header.begin());
}

// The records of ti.csv in the set (their record ids mapped to their numbers).
std::unordered_map<std::string, int> ReadRecords(const SetSource& source, report::StudyRecords& records) {
  const std::string path = PathIn(source.folder, "ti.csv");
  CsvReader ti(path);
  std::vector<std::string> row;
  if (!ti.Next(row)) throw CompareError{path + ": is empty"};
  const std::size_t nr = Column(row, "nr", path);
  const auto dp_at = std::find(row.begin(), row.end(), "dp");
  const std::size_t dp = dp_at == row.end() ? row.size() : static_cast<std::size_t>(dp_at - row.begin());
  std::unordered_map<std::string, int> record_of;
  while (ti.Next(row)) {
    if (row.size() == 1 && row[0].empty()) continue;  // an empty last line
    const int year = dp < row.size() ? YearOf(row[dp]) : report::kNoYear;
    if (source.ranged && (year == report::kNoYear || year < source.from || year > source.to)) continue;
    if (nr < row.size()) record_of.emplace(row[nr], records.AddRecord(year));
  }
  return record_of;
}

void ReadHeadings(const SetSource& source, const HeadingFilter& filter,
                  const std::unordered_map<std::string, int>& record_of, report::StudyRecords& records) {
  const std::string path = PathIn(source.folder, "mh.csv");
  CsvReader mh(path);
  std::vector<std::string> row;
  if (!mh.Next(row)) throw CompareError{path + ": is empty"};
  const std::size_t nr = Column(row, "nr", path), heading = Column(row, "mh", path);
  const std::unordered_set<std::string_view> tags(CheckTags().begin(), CheckTags().end());
  while (mh.Next(row)) {
    if (nr >= row.size() || heading >= row.size()) continue;
    const auto it = record_of.find(row[nr]);
    if (it == record_of.end()) continue;
    std::string_view text = Trimmed(row[heading]);
    const bool major = !text.empty() && text.front() == '*';
    if (major) text.remove_prefix(1);
    text = Trimmed(text);
    if (text.empty() || (filter.major_only && !major) || (filter.no_check_tags && tags.count(text))) continue;
    records.AddHeading(it->second, text);
  }
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CompareError{path + ": cannot be read (" + std::strerror(errno) + ")"};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw CompareError{path + ": cannot be read (a read failed)"};
  return bytes;
}

}  // namespace

LoadedSet LoadSet(const SetSource& source, const HeadingFilter& filter) {
  for (const char* table : {"ti.csv", "mh.csv", "korvane.dbf"}) {
    if (!std::ifstream(PathIn(source.folder, table), std::ios::binary))
      throw CompareError{source.folder + ": not the folder of a finished korvane run (" + table + " missing)"};
  }
  LoadedSet set;
  set.source = source;
  const auto record_of = ReadRecords(source, set.records);
  ReadHeadings(source, filter, record_of, set.records);
  set.records.Finish();
  const std::string map_path = PathIn(source.folder, "korvane.dbf");
  set.map = ParseBaseMap(ReadWhole(map_path), map_path);
  if (set.records.records() == 0) {
    if (source.ranged)
      throw CompareError{source.text + ": no records published in " + std::to_string(source.from) + " to " +
                         std::to_string(source.to)};
    throw CompareError{source.text + ": the run has no records (no rows in ti.csv)"};
  }
  return set;
}

}  // namespace korvane::compare
