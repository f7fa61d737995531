// Helpers shared by the PubMed and the Web of Knowledge reader.
#include "import/reader.h"

#include <algorithm>
#include <cstring>

#include "table/table_store.h"
#include "value/number.h"
#include "value/text.h"
#include "value/utf8.h"

namespace korvane::import {

namespace area = procedure::area;

void RecordsRead::NoteText(std::string_view tag, std::string_view value, bool tag_cut,
                           bool value_cut) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (lines_noted++ == 0 && tag.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    tag.remove_prefix(kByteOrderMark.size());
  }
  const Utf8Scan a = ScanUtf8(tag, tag_cut);
  const Utf8Scan b = ScanUtf8(value, value_cut);
  if (a.non_ascii || b.non_ascii) ++lines_non_ascii;
  if (a.invalid || b.invalid) ++lines_not_utf8;
}

std::string Counter(std::int64_t n) { return NumStr(Value::Integer(n)); }

std::string YearOf(std::string_view date) {
  std::size_t run = 0;
  for (std::size_t k = 0; k < date.size(); ++k) {
    if (date[k] >= '0' && date[k] <= '9') {
      ++run;
      continue;
    }
    if (run == 4) return std::string(date.substr(k - 4, 4));
    run = 0;
  }
  return run == 4 ? std::string(date.substr(date.size() - 4)) : std::string();
}

std::string Joined(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) {
    if (!out.empty()) out += "; ";
    out += v;
  }
  return out;
}

void NotePubMedText(RecordsRead& read, std::string_view record) {
  // The value field (120 bytes, the line from column 7) and the tag (columns 1-4); both
  // may have been cut in the middle of a character.
  constexpr std::size_t kLineWidth = 120;
  constexpr std::size_t kTag = 4;
  read.NoteText(record.substr(kLineWidth, kTag), record.substr(0, kLineWidth), true, true);
}

void NoteWokText(RecordsRead& read, std::string_view record, std::string_view kept) {
  // The value field holds the line from column 4 (4098 bytes, then 3 blanks), the tag
  // field its first 3 bytes; a longer line goes on in `kept`.
  constexpr std::size_t kLineWidth = 4101;
  constexpr std::size_t kValue = kLineWidth - 3;
  const std::string_view tag = record.substr(kLineWidth);
  if (kept.empty()) {
    read.NoteText(tag, record.substr(0, kValue), true, false);
  } else {
    std::string value(record.substr(0, kValue));
    value += kept;
    read.NoteText(tag, value, true, false);
  }
}

bool IsContinuation(std::string_view field) { return CompareText(TRIM(field), " ", false) < 0; }

textio::RecordShape SplitTagAndValue(std::size_t line_width, std::size_t tag_width,
                                     std::size_t value_from) {
  return [=](std::string& record) {
    char* bytes = record.data();
    const std::size_t field_width = record.size() - line_width;
    const std::size_t tag = std::min(tag_width, field_width);
    char* field = bytes + line_width;
    std::memcpy(field, bytes, tag);
    std::memset(field + tag, ' ', field_width - tag);
    const std::size_t skip = std::min(value_from - 1, line_width);
    std::memmove(bytes, bytes + skip, line_width - skip);
    std::memset(bytes + line_width - skip, ' ', skip);
  };
}

OutputTables::OutputTables(table::TableStore& db) : db_(db) {
  const int current = db.current_area();
  db.DBSELECTAREA(area::kTi);
  ti_ = {db.Field("nr"), db.Field("pmid"), db.Field("dp"), db.Field("ti"),
         db.Field("abs"), db.Field("ad"), db.Field("ta"), db.Field("jt"),
         db.Field("so"), db.Field("cr"), db.Field("tc")};
  db.DBSELECTAREA(area::kMh);
  mh_ = {db.Field("nr"), db.Field("mh"), db.Field("mhnr")};
  db.DBSELECTAREA(area::kQualif);
  qualif_ = {db.Field("nr"), db.Field("qualif"), db.Field("mhnr")};
  db.DBSELECTAREA(area::kAu);
  au_ = {db.Field("nr"), db.Field("au"), db.Field("aunr")};
  db.DBSELECTAREA(area::kAd);
  if (db.Used()) ad_ = {db.FieldPos("nr"), db.FieldPos("aunr"), db.FieldPos("ad")};
  db.DBSELECTAREA(current);
}

void OutputTables::AppendTi(const TiRow& row) {
  db_.DBSELECTAREA(area::kTi);
  db_.DBAPPEND();
  db_.PutText(ti_.nr, row.nr);
  db_.PutText(ti_.pmid, row.pmid);
  db_.PutText(ti_.dp, row.dp);
  db_.PutText(ti_.ti, row.ti);
  db_.PutText(ti_.ad, row.ad);
  db_.PutText(ti_.ta, row.ta);
  db_.PutText(ti_.jt, row.jt);
  db_.PutText(ti_.so, row.so);
}

void OutputTables::PutAbstract(std::string_view text) { db_.Put(ti_.abs, Value::Text(text)); }

void OutputTables::PutCitedReferences(std::string_view text) { db_.PutText(ti_.cr, text); }

void OutputTables::PutTimesCited(std::int64_t n) { db_.Put(ti_.tc, Value::Integer(n)); }

void OutputTables::AppendHeading(std::string_view nr, std::string_view heading,
                                 std::int64_t number) {
  db_.DBSELECTAREA(area::kMh);
  db_.DBAPPEND();
  db_.PutText(mh_.nr, nr);
  db_.PutText(mh_.mh, heading);
  db_.PutText(mh_.mhnr, Counter(number));
}

void OutputTables::AppendQualifier(std::string_view nr, std::string_view qualifier,
                                   std::int64_t number) {
  db_.DBSELECTAREA(area::kQualif);
  db_.DBAPPEND();
  db_.PutText(qualif_.nr, nr);
  db_.PutText(qualif_.qualif, qualifier);
  db_.PutText(qualif_.mhnr, Counter(number));
}

void OutputTables::AppendAuthor(std::string_view nr, std::string_view author, std::int64_t number) {
  db_.DBSELECTAREA(area::kAu);
  db_.DBAPPEND();
  db_.PutText(au_.nr, nr);
  db_.PutText(au_.au, author);
  db_.PutText(au_.aunr, Counter(number));
}

void OutputTables::AppendAddress(std::string_view nr, std::int64_t aunr,
                                 std::string_view address) {
  if (ad_.ad < 0) return;
  db_.DBSELECTAREA(area::kAd);
  db_.DBAPPEND();
  db_.PutText(ad_.nr, nr);
  db_.PutText(ad_.aunr, Counter(aunr));
  db_.PutText(ad_.ad, address);
}

LineFeed::LineFeed(procedure::Program& p, textio::SdfImport& import, int line,
                   std::function<void(std::string_view record)> note)
    : p_(p), import_(import), line_(line), note_(std::move(note)) {}

bool LineFeed::Pull() {
  if (import_.done()) return false;
  procedure::LineAside statement(p_, line_);
  if (!import_.Next()) return false;
  if (note_) note_(import_.record());
  return true;
}

void LineFeed::Down() {
  table::TableStore& db = p_.db;
  if (!import_.done() && !db.Eof() && db.RECNO() == db.RECCOUNT() && Pull()) return;
  db.DBSKIP(1);
}

DataPass::DataPass(procedure::Program& p, LineFeed& feed, WholeValues& whole)
    : p_(p),
      db_(p.db),
      out_(p.db),
      feed_(feed),
      whole_(whole),
      line_pos_(db_.Field("line")),
      field_pos_(db_.Field("field")) {}

void DataPass::JoinContinuations(std::string& value, std::size_t limit,
                                 std::string_view separator) {
  Down();
  while (!db_.Eof() && IsContinuation(field())) {
    if (value.size() < limit) {
      value += separator;
      value += line();
    }
    Down();
  }
  if (value.size() > limit) value.resize(limit);
  db_.DBSKIP(-1);
}

std::string DataPass::line() { return std::string(TRIM(db_.Text(line_pos_))); }

std::string_view DataPass::field() { return db_.Text(field_pos_); }

}  // namespace korvane::import
