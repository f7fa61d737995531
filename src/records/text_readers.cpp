// The tagged downloads, line by line: PubMed MEDLINE files (a tag in columns 1-4, "- ",
// the value from column 7, continuation lines of six blanks) and Web of Knowledge
// exports (a two-letter tag, a blank, the value from column 4, continuation lines of
// three blanks). Lines end at CR LF, LF or a lone CR.
#include <cstring>

#include "records/internal.h"

namespace korvane::records::internal {
namespace {

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimRight(s);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The lines of a file's text, each valid until the next is asked for.
class Lines {
 public:
  Lines(Chunks& chunks, std::size_t max_line)
      : chunks_(chunks), buffer_(kPiece), max_line_(max_line) {}

  bool Next(std::string_view& line) {
    carry_.clear();
    bool partial = false;
    while (true) {
      if (rest_.empty()) {
        if (end_) break;
        rest_ = chunks_.Next(buffer_);
        if (rest_.empty()) {
          end_ = true;
          continue;
        }
      }
      if (skip_lf_) {
        skip_lf_ = false;
        if (rest_.front() == '\n') rest_.remove_prefix(1);
        continue;
      }
      std::size_t i = 0;
      while (i < rest_.size() && rest_[i] != '\n' && rest_[i] != '\r') ++i;
      if (i == rest_.size()) {
        Keep(rest_);
        partial = true;
        rest_ = {};
        continue;
      }
      const std::string_view piece = rest_.substr(0, i);
      const char end = rest_[i];
      rest_.remove_prefix(i + 1);
      if (end == '\r') {
        if (rest_.empty()) {
          skip_lf_ = true;
        } else if (rest_.front() == '\n') {
          rest_.remove_prefix(1);
        }
      }
      if (partial) {
        Keep(piece);
        return Give(carry_, line);
      }
      return Give(piece, line);
    }
    if (!partial) return false;
    return Give(carry_, line);
  }

  std::int64_t number() const { return number_; }
  [[noreturn]] void Fail(const std::string& message) const {
    throw RecordError(chunks_.source().path(), "line " + std::to_string(number_), message);
  }

 private:
  void Keep(std::string_view piece) {
    if (carry_.size() + piece.size() > max_line_) {
      ++number_;
      Fail("a line longer than " + std::to_string(max_line_ >> 20) +
           " MiB (not a download korvane reads)");
    }
    carry_.append(piece);
  }
  bool Give(std::string_view text, std::string_view& line) {
    ++number_;
    if (text.size() > max_line_) {
      Fail("a line longer than " + std::to_string(max_line_ >> 20) +
           " MiB (not a download korvane reads)");
    }
    if (std::memchr(text.data(), 0, text.size()) != nullptr) {
      Fail("binary data (a NUL byte), not a download");
    }
    if (number_ == 1 && StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    line = text;
    return true;
  }

  Chunks& chunks_;
  std::vector<char> buffer_;
  std::size_t max_line_;
  std::string_view rest_;
  std::string carry_;
  bool skip_lf_ = false;
  bool end_ = false;
  std::int64_t number_ = 0;
};

// The record in progress of a tagged reader and what it takes to hand it on.
class TaggedRecord {
 public:
  TaggedRecord(RecordSink& sink, const ReadOptions& options, Lines& lines)
      : sink_(sink), options_(options), lines_(lines) {}

  bool open() const { return open_; }
  Record& record() { return record_; }
  HeadingPool& pool() { return pool_; }

  void Begin() {
    Flush();
    open_ = true;
    pool_.Recycle(record_.headings);
    record_.pmid.clear();
    record_.id.clear();
    record_.lines.clear();
    record_.line = lines_.number();
    bytes_ = 0;
  }
  void Keep(std::string_view line) {
    if (!options_.lines) return;
    bytes_ += line.size() + 2;
    if (bytes_ > options_.max_record) {
      lines_.Fail("a record larger than " + std::to_string(options_.max_record >> 20) + " MiB");
    }
    record_.lines.emplace_back(line);
  }
  void Flush() {
    if (!open_) return;
    open_ = false;
    // Empty lines at the end of a record separate records; they are not its own.
    while (!record_.lines.empty() && Trim(record_.lines.back()).empty()) record_.lines.pop_back();
    sink_.Take(record_);
  }

 private:
  RecordSink& sink_;
  const ReadOptions& options_;
  Lines& lines_;
  Record record_;
  HeadingPool pool_;
  bool open_ = false;
  std::size_t bytes_ = 0;
};

// The PubMed id of a UT value: the number of a MEDLINE accession ("MEDLINE:12345678"),
// a value without a database name as it stands; "" for other databases (WOS:...).
std::string_view PubMedIdOfUt(std::string_view ut) {
  const std::size_t colon = ut.find(':');
  if (colon == std::string_view::npos) return ut;
  std::string_view database = ut.substr(0, colon);
  static constexpr std::string_view kMedline = "MEDLINE";
  if (database.size() != kMedline.size()) return {};
  for (std::size_t i = 0; i < database.size(); ++i) {
    if ((database[i] & ~0x20) != kMedline[i]) return {};
  }
  return Trim(ut.substr(colon + 1));
}

}  // namespace

void ReadMedline(Chunks& chunks, RecordSink& sink, const ReadOptions& options) {
  Lines lines(chunks, options.max_line);
  TaggedRecord current(sink, options, lines);
  std::string heading;
  bool in_heading = false;
  auto end_heading = [&] {
    if (!in_heading) return;
    in_heading = false;
    Record& r = current.record();
    if (!ParseMedlineHeading(heading, current.pool().Add(r.headings))) r.headings.pop_back();
  };
  std::string_view line;
  while (lines.Next(line)) {
    const bool continuation = line.empty() || line.front() == ' ' || line.front() == '\t';
    if (continuation) {
      const std::string_view more = Trim(line);
      if (in_heading && !more.empty()) {
        heading += ' ';
        heading.append(more);
      }
      if (current.open()) current.Keep(line);
      continue;
    }
    end_heading();
    if (StartsWith(line, "PT ") && line.size() > 3 && line[3] != ' ') {
      lines.Fail("a Web of Knowledge record among PubMed records; merge downloads of one kind");
    }
    const std::string_view tag = TrimRight(line.substr(0, 4));
    const std::string_view value = line.size() > 6 ? Trim(line.substr(6)) : std::string_view{};
    if (tag == "PMID") {
      current.Begin();
      current.record().pmid.assign(value);
      current.record().id.assign(value);
    } else if (tag == "MH" && current.open()) {
      heading.assign(value);
      in_heading = true;
    }
    if (current.open()) current.Keep(line);
  }
  end_heading();
  current.Flush();
}

void ReadWebOfKnowledge(Chunks& chunks, RecordSink& sink, const ReadOptions& options,
                        std::vector<std::string>& header) {
  Lines lines(chunks, options.max_line);
  TaggedRecord current(sink, options, lines);
  std::string pm;
  bool header_done = false;
  auto end_record = [&] {
    if (!current.open()) return;
    Record& r = current.record();
    r.pmid.assign(PubMedIdOfUt(r.id));
    if (r.pmid.empty()) r.pmid = pm;
    pm.clear();
    current.Flush();
  };
  std::string_view line;
  while (lines.Next(line)) {
    if (StartsWith(line, "PMID-")) {
      lines.Fail("a PubMed record among Web of Knowledge records; merge downloads of one kind");
    }
    const bool tagged = line.size() >= 2 && line[0] != ' ' && (line.size() == 2 || line[2] == ' ');
    const std::string_view tag = tagged ? line.substr(0, 2) : std::string_view{};
    const std::string_view value = line.size() > 3 ? Trim(line.substr(3)) : std::string_view{};
    if (tag == "PT") {
      end_record();
      current.Begin();
      header_done = header_done || !header.empty();
    } else if (!current.open()) {
      if (options.lines && !header_done && (tag == "FN" || tag == "VR")) header.emplace_back(line);
      continue;
    } else if (tag == "EF") {
      end_record();
      continue;
    } else if (tag == "UT" && current.record().id.empty()) {
      current.record().id.assign(value);
    } else if (tag == "PM") {
      pm.assign(value);
    } else if (tag == "MH") {
      ParseWokHeadings(value, current.record(), current.pool());
    }
    current.Keep(line);
    if (tag == "ER") end_record();
  }
  end_record();
}

}  // namespace korvane::records::internal
