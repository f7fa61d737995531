// The Web of Knowledge Medline reader: data.txt (two-letter tags, value from column 4,
// continuation lines of three blanks, PT at the start of each record) is first
// normalised byte-wise into data2.txt, then read into ti, au, mh and qualif.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "import/addresses.h"
#include "import/import.h"
#include "import/normalised_download.h"
#include "import/reader.h"
#include "table/table_store.h"
#include "textio/textio.h"
#include "value/text.h"

namespace korvane::import {

using procedure::Block;
using procedure::FieldRow;
using procedure::Program;
namespace area = procedure::area;

namespace {

// The value field: width 5 + 16 x 256.
constexpr std::size_t kLineWidth = 4101;
constexpr int kTagWidth = 3;

// The four output tables, empty from their definition, opened again in their areas.
void OpenOutputTables(Program& p) {
  table::TableStore& db = p.db;
  p.Line(284);
  db.DBSELECTAREA(area::kTi);
  db.DBUSEAREA("ti");
  p.Line(286);
  db.DBSELECTAREA(area::kMh);
  db.DBUSEAREA("mh");
  p.Line(288);
  db.DBSELECTAREA(area::kQualif);
  db.DBUSEAREA("qualif");
  p.Line(290);
  db.DBSELECTAREA(area::kAu);
  db.DBUSEAREA("au");
}

void DefineData(Program& p) {
  procedure::DefineTable(p, area::kData, "data",
                         {FieldRow{"line", "c", Value::Integer(5), Value::Integer(16)},
                          FieldRow{"field", "c", Value::Integer(kTagWidth), std::nullopt}},
                         false, 292);
}

// Goes to the first line whose trimmed tag begins with PT, the first record separator,
// pulling the lines from the import as it goes.
bool FindFirstRecord(Program& p, LineFeed& feed) {
  table::TableStore& db = p.db;
  const int field_pos = db.Field("field");
  p.Line(304);
  db.DBGOTOP();
  p.Line(305);
  while (!db.Eof()) {
    p.ctx.errors.ticker().Step();
    bool hit = false;
    {
      Block b(p, 305);
      hit = CompareText(TRIM(db.Text(field_pos)), "PT", false) == 0;
    }
    if (hit) return true;
    feed.Down();
  }
  return false;
}

// The message for a file without a record separator, a key wait, and the run state
// cleared: the run ends here.
void NotFromWebOfKnowledge(Program& p) {
  console::Console& con = p.con;
  p.Line(307);
  con.SCROLL();
  con.SETPOS(0, 0);
  p.Line(308);
  con.DEVPOS(12, 5);
  con.DEVOUT(Value::Text("This data is not from the Medline at the Web of Knowledge."));
  p.Line(309);
  con.SCROLL(15, 1, 15);
  con.SETPOS(15, 1);
  p.Line(310);
  con.WAIT();
  p.Line(311);
  procedure::ClearRunState(p);
}

// The bytes of long lines beyond the line field, by their record number in data: the
// few lines just imported, ahead of the pass or under it.
using LongLines = std::map<std::int64_t, std::string>;
// Lines kept behind the last imported one: the pass never lags further.
constexpr std::int64_t kLongLinesKept = 16;
// A value is kept whole up to this size: far beyond any real abstract, and it bounds the
// memory a malformed file can claim.
constexpr std::size_t kMaxValue = 1 << 20;

// The UT line's PubMed id: the number of a MEDLINE accession ("MEDLINE:12345678"), a
// value without a database name as it stands; "" for other databases (WOS:...).
std::string PubMedId(std::string_view ut) {
  const std::size_t colon = ut.find(':');
  if (colon == std::string_view::npos) return std::string(ut);
  std::string database(ut.substr(0, colon));
  for (char& c : database) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (database != "MEDLINE") return "";
  return std::string(ut.substr(colon + 1));
}

// The pass over the records, each from the line after its PT line to the next PT line.
class WokPass : DataPass {
 public:
  WokPass(Program& p, LineFeed& feed, const LongLines& long_lines, WholeValues& whole,
          RecordsRead& read)
      : DataPass(p, feed, whole),
        read_(read),
        long_lines_(long_lines),
        line_pos_(db_.Field("line")) {}

  void Run() {
    p_.Line(315);
    more_.pt = line();
    Down();
    while (!db_.Eof()) {
      p_.Line(320);
      vnr_ = "n" + Counter(n_);
      ReadRecordLines();
      WriteTi();
      WriteHeadings();
      WriteAddresses();
      WriteAuthors();
      p_.Line(390);
      db_.DBSELECTAREA(area::kData);
      if (!db_.Eof()) next_pt_ = line();
      Down();
      ++n_;
      vpmid_ = vti_ = vab_ = vdp_ = vau_ = vmh_ = vso_ = vcs_ = vpm_ = " ";
      vut_.clear();
      more_ = More{};
      more_.pt = std::move(next_pt_);
    }
  }

 private:
  // The lines up to the next PT line, one rule per tag; only the first line of a
  // wrapped value counts.
  void ReadRecordLines() {
    while (!Contains("PT", field()) && !db_.Eof()) {
      const std::string_view tag = field();
      if (Contains("TI", tag)) {
        p_.Line(323);
        vti_ = LongValue();
        more_.ti = vti_;
        JoinContinuations(more_.ti);
      } else if (Contains("SO", tag)) {
        p_.Line(325);
        vso_ = LongValue();
        more_.so = vso_;
        JoinContinuations(more_.so);
      } else if (Contains("AB", tag)) {
        p_.Line(327);
        vab_ = LongValue();
      } else if (Contains("C1", tag)) {
        p_.Line(329);
        vcs_ = line();
        AddressLines();
      } else if (Contains("MH", tag)) {
        p_.Line(331);
        vmh_ = line();
      } else if (Contains("UT", tag)) {
        p_.Line(333);
        const std::string ut = line();
        if (ut.compare(0, 4, "WOS:") == 0) ++read_.core_collection_records;
        vut_ = PubMedId(ut);
      } else if (Contains("PM", tag)) {
        vpm_ = line();
      } else if (Contains("AU", tag)) {
        AuthorBlock();
      } else if (Contains("AD", tag)) {
        AddressLines();
      } else {
        OtherLine(std::string(TRIM(tag)));
      }
      p_.Line(354);
      Down();
    }
  }

  // The fields that only the Web of Science form has, each by its exact tag: year and
  // date, times cited, cited references, DOI, keywords, full author names, language,
  // document type.
  void OtherLine(std::string tag) {
    if (tag == "PY") {
      more_.py = line();
    } else if (tag == "PD") {
      more_.pd = line();
    } else if (tag == "TC") {
      more_.tc = line();
    } else if (tag == "DI") {
      more_.doi = line();
    } else if (tag == "LA") {
      more_.la = line();
      JoinContinuations(more_.la);
    } else if (tag == "CR" || tag == "AF" || tag == "DT") {
      std::vector<std::string>& to = tag == "CR" ? more_.cr : tag == "AF" ? more_.af : more_.dt;
      to.push_back(line());
      Down();
      while (!db_.Eof() && IsContinuation(field())) {
        to.push_back(line());
        Down();
      }
      db_.DBSKIP(-1);
    } else if (tag == "DE" || tag == "ID") {
      std::string value = line();
      JoinContinuations(value);
      more_.kw.push_back(std::move(value));
    }
  }

  // The date of publication: PD when it begins with the year of PY, else PY and PD
  // joined by a blank, else whichever there is.
  std::string Date() const {
    const std::string& py = more_.py;
    const std::string& pd = more_.pd;
    if (py.empty() || (!pd.empty() && pd.compare(0, py.size(), py) == 0)) return pd;
    return pd.empty() ? py : py + " " + pd;
  }

  // The times cited: a whole number that fits the field (6 digits), else nothing.
  std::string TimesCited() const {
    const std::string& tc = more_.tc;
    if (tc.empty() || tc.size() > 6) return "";
    for (char c : tc) {
      if (c < '0' || c > '9') return "";
    }
    return tc;
  }

  // The authors of the record with their full names (AF, in the order of AU).
  void WriteAuthors() {
    for (std::size_t k = 0; k < authors_.size(); ++k) {
      const std::string_view fau = k < more_.af.size() ? std::string_view(more_.af[k]) : "";
      whole_.Row(kWholeAu, {vnr_, authors_[k], Counter(static_cast<std::int64_t>(k) + 1), fau, ""});
    }
    authors_.clear();
  }

  // An address field (C1, AD): the line and its continuation lines, one address each,
  // kept for ad; the cursor stays on the last of them.
  void AddressLines() {
    addresses_.push_back(line());
    Down();
    while (!db_.Eof() && IsContinuation(field())) {
      addresses_.push_back(line());
      Down();
    }
    db_.DBSKIP(-1);
  }

  // The rows of ad: each address with the authors it names in brackets, else with none.
  void WriteAddresses() {
    for (const std::string& address : addresses_) {
      for (const AddressRow& row : AddressRows(address, authors_)) {
        out_.AppendAddress(vnr_, row.aunr, SUBSTR(row.ad, 1, 254));
        whole_.Row(kWholeAd, {vnr_, Counter(row.aunr), row.ad});
      }
    }
    addresses_.clear();
  }

  // The author block: the AU line and its continuation lines of three blanks.
  void AuthorBlock() {
    p_.Line(337);
    std::int64_t vaunr = 1;
    vau_ = line();
    AppendAuthor(vaunr);
    Down();
    while (Contains("   ", field()) && !db_.Eof()) {
      p_.Line(347);
      vau_ = line();
      ++vaunr;
      AppendAuthor(vaunr);
      Down();
    }
    db_.DBSKIP(-1);
  }

  void AppendAuthor(std::int64_t vaunr) {
    authors_.push_back(vau_);
    out_.AppendAuthor(vnr_, SUBSTR(vau_, 1, 80), vaunr);
    db_.DBSELECTAREA(area::kData);
  }

  void WriteTi() {
    // The PubMed id: a MEDLINE accession number, else the record's PM line.
    vpmid_ = !vut_.empty() ? vut_ : CompareText(vpm_, " ", false) > 0 ? vpm_ : " ";
    vdp_ = Date();
    p_.Line(357);
    out_.AppendTi({vnr_, vpmid_, SUBSTR(vdp_, 1, 20), SUBSTR(vti_, 1, 254),
                   SUBSTR(vcs_, 1, 254), "", SUBSTR(vso_, 1, 160), ""});
    const std::string cr = Joined(more_.cr);
    out_.PutCitedReferences(cr);
    const std::string tc = TimesCited();
    if (!tc.empty()) out_.PutTimesCited(std::stoll(tc));
    p_.Line(362);
    out_.PutAbstract(vab_);
    std::vector<std::string> kw = more_.kw;
    const std::string pt = more_.dt.empty() ? more_.pt : Joined(more_.dt);
    whole_.Row(kWholeTi, {vnr_, vpmid_, vdp_, more_.ti, vab_, vcs_, "", more_.so, "", cr, tc,
                          YearOf(more_.py), more_.doi, pt, more_.la, Joined(kw)});
  }

  // Headings: the value cut at every "." into segments, each split at its first "/";
  // the qualifier row of a heading comes before its heading row.
  // A segment without a heading (a record without MH, the end of a value that ends in
  // ".") gives no row.
  void WriteHeadings() {
    p_.Line(367);
    db_.DBSELECTAREA(area::kMh);
    std::int64_t vmhnr = 1;
    std::string_view rest = vmh_;
    while (true) {
      const std::size_t dot = rest.find('.');
      std::string_view segment = rest.substr(0, dot);
      std::optional<std::string_view> vqualif;
      if (Contains("/", segment)) {
        const std::size_t slash = segment.find('/');
        vqualif = LTRIM(segment.substr(slash + 1));
        segment = segment.substr(0, slash);
      }
      segment = LTRIM(segment);
      p_.Line(371);
      if (!TRIM(segment).empty()) WriteHeading(segment, vqualif, vmhnr++);
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    if (vmhnr == 1) ++read_.records_without_headings;
  }

  // One heading: the row of its qualifier (when it has one) before its own row.
  void WriteHeading(std::string_view segment, std::optional<std::string_view> vqualif,
                    std::int64_t vmhnr) {
    const std::string number = Counter(vmhnr);
    bool major = segment.find('*') != std::string_view::npos;
    if (vqualif) {
      major = major || vqualif->find('*') != std::string_view::npos;
      p_.Line(374);
      out_.AppendQualifier(vnr_, SUBSTR(*vqualif, 1, 80), vmhnr);
      whole_.Row(kWholeQualif, {vnr_, *vqualif, number});
    }
    p_.Line(381);
    out_.AppendHeading(vnr_, SUBSTR(segment, 1, 80), vmhnr);
    std::string_view heading = TRIM(segment);
    if (!heading.empty() && heading.front() == '*') heading.remove_prefix(1);
    whole_.Row(kWholeMh, {vnr_, segment, number, heading, major ? "1" : "0"});
  }

  // The current line's value whole: the part the line field holds, then the bytes of a
  // longer line that the import kept.
  std::string LongValue() {
    const auto it = long_lines_.find(db_.RECNO());
    if (it == long_lines_.end()) return line();
    std::string value(db_.Text(line_pos_).substr(0, kLineWidth - kTagWidth));
    value += it->second;
    return std::string(TRIM(value));
  }

  // What only the .csv files have (and dp, cr, tc), gathered over the record.
  struct More {
    std::string pt, ti, so, py, pd, tc, doi, la;
    std::vector<std::string> cr, af, dt, kw;
  };
  More more_;
  std::string next_pt_;
  RecordsRead& read_;
  std::int64_t n_ = 1;
  std::string vnr_;
  std::string vut_;       // the PubMed id of the UT line, "" when it gives none
  std::string vpm_ = " ";  // the PM line
  std::vector<std::string> addresses_;  // the record's C1 and AD lines
  std::vector<std::string> authors_;    // the record's au values, in order
  std::string vpmid_ = " ", vti_ = " ", vdp_ = " ", vau_ = " ", vmh_ = " ", vso_ = " ", vcs_ = " ",
              vab_ = " ";
  const LongLines& long_lines_;
  const int line_pos_;
};

}  // namespace

std::optional<RecordsRead> ReadWebOfKnowledge(Program& p, const Download& saved) {
  RecordsRead read;
  NormalisedDownload download(p, saved);
  OpenOutputTables(p);
  OpenAddressTable(p);
  DefineData(p);
  const bool fresh_table = p.db.ALIAS() == "DATA";
  // The lines are written and read in one pass: they need no room in the page cache.
  p.db.PassOnce();

  // Each line of data2.txt becomes a record of data with its tag (columns 1-3) in field
  // and its value (from column 4) in line. The locate and the pass below pull the lines
  // one at a time, right behind the import; the PT lines are counted as they come.
  p.Line(298);
  textio::SdfImport import(p.db, download, "data2.txt", {}, /*lf_ends_line=*/false,
                           SplitTagAndValue(kLineWidth, kTagWidth, 4));
  // Abstracts can be longer than the line field: the rest of a long line is kept aside.
  import.KeepFrom(kLineWidth, kMaxValue);
  LongLines long_lines;
  std::int64_t lines = 0;
  LineFeed feed(p, import, 298, [&](std::string_view record) {
    ++lines;
    if (Contains("PT", record.substr(kLineWidth))) ++read.records;
    NoteWokText(read, record, import.kept());
    long_lines.erase(long_lines.begin(), long_lines.lower_bound(lines - kLongLinesKept));
    if (fresh_table && !import.kept().empty()) long_lines.emplace(lines, import.kept());
  });
  feed.Pull();

  const bool found = FindFirstRecord(p, feed);
  if (found) {
    WholeValues whole(p.ctx);
    WokPass(p, feed, long_lines, whole, read).Run();
    whole.Close();
    read.values_over_cell = whole.over_cell();
    read.first_value_over_cell = whole.first_over_cell();
  }
  read.complete = fresh_table && import.done() && !import.failed();
  download.Finish();
  if (!found) {
    NotFromWebOfKnowledge(p);
    return std::nullopt;
  }
  return read;
}

}  // namespace korvane::import
