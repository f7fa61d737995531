// The Web of Knowledge Medline reader: data.txt (two-letter tags, value from column 4,
// continuation lines of three blanks, PT at the start of each record) is first
// normalised byte-wise into data2.txt, then read into ti, au, mh and qualif.
#include <string>

#include "console/console.h"
#include "import/import.h"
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

constexpr std::int64_t kPiece = 100;
// The value field: width 5 + 16 x 256.
constexpr std::size_t kLineWidth = 4101;
constexpr int kTagWidth = 3;

// data.txt into data2.txt in pieces of 100 bytes: line feeds alone become CR LF, a
// CR LF split between two pieces is rejoined, bytes 254 and 255 become blanks, and the
// blanks at the very end of the file are dropped.
void Normalise(Program& p) {
  textio::ByteFiles& files = p.files;
  p.Line(262);
  p.db.DBCLOSEALL();
  p.Line(263);
  std::int64_t in = files.FOPEN("data.txt");
  p.Line(264);
  files.FERASE("data2.txt");
  p.Line(265);
  std::int64_t out = files.FCREATE("data2.txt");
  textio::PieceWriter writer(files, out);
  while (true) {
    p.Line(267);
    std::string buffer = SPACE(kPiece);
    std::int64_t got = files.FREAD(in, buffer, kPiece);
    p.Line(269);
    for (char& ch : buffer) {
      if (ch == '\xFF' || ch == '\xFE') ch = ' ';
    }
    p.Line(271);
    if (buffer[kPiece - 1] == '\r') buffer.resize(kPiece - 1);
    p.Line(272);
    buffer = STRTRAN(std::move(buffer), "\n", "\r\n");
    buffer = STRTRAN(std::move(buffer), "\r\r", "\r");
    p.Line(274);
    if (got < kPiece) {
      writer.Add(TRIM(buffer));
      break;
    }
    writer.Add(buffer);
    p.ctx.errors.ticker().Step();
  }
  writer.Flush();
  p.Line(280);
  files.FCLOSE(in);
  files.FCLOSE(out);
}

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

// Each line of data2.txt becomes a record of data with its tag (columns 1-3) in field and
// its value (from column 4) in line, in one pass over the file.
void LoadData(Program& p) {
  procedure::DefineTable(p, area::kData, "data",
                         {FieldRow{"line", "c", Value::Integer(5), Value::Integer(16)},
                          FieldRow{"field", "c", Value::Integer(kTagWidth), std::nullopt}},
                         false, 292);
  // The lines are read once, in order: they need no room in the page cache.
  p.db.PassOnce();
  p.Line(298);
  textio::DBSDF(p.db, false, "data2.txt", {}, /*lf_ends_line=*/false,
                SplitTagAndValue(kLineWidth, kTagWidth, 4));
}

// Goes to the first line whose trimmed tag begins with PT, the first record separator.
bool FindFirstRecord(Program& p) {
  table::TableStore& db = p.db;
  const int field_pos = db.Field("field");
  p.Line(304);
  db.DBGOTOP();
  p.Line(305);
  db.DBLOCATE([&p, store = &db, field_pos] {
    Block b(p, 305);
    return CompareText(TRIM(store->Text(field_pos)), "PT", false) == 0;
  });
  return db.Found();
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

// The pass over the records, each from the line after its PT line to the next PT line.
class WokPass : DataPass {
 public:
  explicit WokPass(Program& p) : DataPass(p) {}

  void Run() {
    p_.Line(315);
    db_.DBSKIP(1);
    while (!db_.Eof()) {
      p_.Line(320);
      vnr_ = "n" + Counter(n_);
      ReadRecordLines();
      WriteTi();
      WriteHeadings();
      p_.Line(390);
      db_.DBSELECTAREA(area::kData);
      db_.DBSKIP(1);
      ++n_;
      vpmid_ = vti_ = vab_ = vdp_ = vau_ = vmh_ = vso_ = vcs_ = " ";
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
        vti_ = line();
      } else if (Contains("SO", tag)) {
        p_.Line(325);
        vso_ = line();
      } else if (Contains("AB", tag)) {
        p_.Line(327);
        vab_ = line();
      } else if (Contains("C1", tag)) {
        p_.Line(329);
        vcs_ = line();
      } else if (Contains("MH", tag)) {
        p_.Line(331);
        vmh_ = line();
      } else if (Contains("UT", tag)) {
        p_.Line(333);
        vpmid_ = line();
        vpmid_ = std::string(SUBSTR(vpmid_, AT(":", vpmid_) + 1));
      } else if (Contains("AU", tag)) {
        AuthorBlock();
      }
      p_.Line(354);
      db_.DBSKIP(1);
    }
  }

  // The author block: the AU line and its continuation lines of three blanks.
  void AuthorBlock() {
    p_.Line(337);
    std::int64_t vaunr = 1;
    vau_ = line();
    AppendAuthor(vaunr);
    db_.DBSKIP(1);
    while (Contains("   ", field()) && !db_.Eof()) {
      p_.Line(347);
      vau_ = line();
      ++vaunr;
      AppendAuthor(vaunr);
      db_.DBSKIP(1);
    }
    db_.DBSKIP(-1);
  }

  void AppendAuthor(std::int64_t vaunr) {
    out_.AppendAuthor(vnr_, SUBSTR(vau_, 1, 80), vaunr);
    db_.DBSELECTAREA(area::kData);
  }

  void WriteTi() {
    p_.Line(357);
    out_.AppendTi({vnr_, vpmid_, vdp_, SUBSTR(vti_, 1, 254), SUBSTR(vcs_, 1, 254), "",
                   SUBSTR(vso_, 1, 160), ""});
    p_.Line(362);
    out_.PutAbstract(vab_);
  }

  // Headings: the value cut at every "." into segments, each split at its first "/";
  // the qualifier row of a heading comes before its heading row.
  void WriteHeadings() {
    p_.Line(367);
    db_.DBSELECTAREA(area::kMh);
    std::int64_t vmhnr = 1;
    std::string_view rest = vmh_;
    while (true) {
      const std::size_t dot = rest.find('.');
      std::string_view segment = rest.substr(0, dot);
      p_.Line(371);
      if (Contains("/", segment)) {
        const std::size_t slash = segment.find('/');
        const std::string_view vqualif = segment.substr(slash + 1);
        segment = segment.substr(0, slash);
        p_.Line(374);
        out_.AppendQualifier(vnr_, SUBSTR(LTRIM(vqualif), 1, 80), vmhnr);
      }
      p_.Line(381);
      out_.AppendHeading(vnr_, SUBSTR(LTRIM(segment), 1, 80), vmhnr);
      ++vmhnr;
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
  }

  std::int64_t n_ = 1;
  std::string vnr_;
  std::string vpmid_ = " ", vti_ = " ", vdp_ = " ", vau_ = " ", vmh_ = " ", vso_ = " ", vcs_ = " ",
              vab_ = " ";
};

}  // namespace

bool ReadWebOfKnowledge(Program& p) {
  Normalise(p);
  OpenOutputTables(p);
  LoadData(p);
  if (!FindFirstRecord(p)) {
    NotFromWebOfKnowledge(p);
    return false;
  }
  WokPass(p).Run();
  return true;
}

}  // namespace korvane::import
