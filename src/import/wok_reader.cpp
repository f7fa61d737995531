// The Web of Knowledge Medline reader: data.txt (two-letter tags, value from column 4,
// continuation lines of three blanks, PT at the start of each record) is first
// normalised byte-wise into data2.txt, then read into ti, au, mh and qualif.
#include <string>

#include "console/console.h"
#include "import/import.h"
#include "import/reader.h"
#include "table/table_store.h"
#include "textio/textio.h"
#include "value/number.h"
#include "value/text.h"

namespace korvane::import {

using procedure::Block;
using procedure::ClearRunState;
using procedure::DefineTable;
using procedure::FieldCache;
using procedure::FieldRow;
using procedure::Program;

namespace {

constexpr std::int64_t kPiece = 100;
// The value field: width 5 + 16 x 256.
constexpr std::size_t kLineWidth = 4101;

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

}  // namespace

bool ReadWebOfKnowledge(Program& p) {
  table::TableStore& db = p.db;
  console::Console& con = p.con;
  FieldCache fields;
  auto pos = [&](const char* name) { return fields.Pos(db, db.current_area(), name); };
  auto SetText = [&](table::TableStore&, const char* name, std::string_view text) {
    db.PutText(pos(name), text);
  };
  Normalise(p);

  p.Line(284);
  db.DBSELECTAREA(1);
  db.DBUSEAREA("ti");
  p.Line(286);
  db.DBSELECTAREA(2);
  db.DBUSEAREA("mh");
  p.Line(288);
  db.DBSELECTAREA(3);
  db.DBUSEAREA("qualif");
  p.Line(290);
  db.DBSELECTAREA(4);
  db.DBUSEAREA("au");
  DefineTable(p, 5, "data",
              {FieldRow{"line", "c", Value::Integer(5), Value::Integer(16)},
               FieldRow{"field", "c", Value::Integer(3), std::nullopt}},
              false, 292);
  // Each line of data2.txt becomes a record of data with its tag (columns 1-3) in field
  // and its value (from column 4) in line, in one pass over the file.
  p.Line(298);
  textio::DBSDF(db, false, "data2.txt", {}, /*lf_ends_line=*/false,
                SplitTagAndValue(kLineWidth, 3, 4));

  const int line_pos = db.Field("line");
  const int field_pos = db.Field("field");
  auto line = [&] { return std::string(TRIM(db.Text(line_pos))); };
  auto field = [&] { return db.Text(field_pos); };

  p.Line(304);
  db.DBGOTOP();
  p.Line(305);
  db.DBLOCATE([&p, store = &db, field_pos] {
    Block b(p, 305);
    return CompareText(TRIM(store->Text(field_pos)), "PT", false) == 0;
  });
  if (!db.Found()) {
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
    ClearRunState(p);
    return false;
  }

  p.Line(315);
  std::int64_t n = 1;
  std::string vpmid = " ", vti = " ", vdp = " ", vau = " ", vmh = " ", vso = " ", vcs = " ",
              vab = " ";
  db.DBSKIP(1);
  while (!db.Eof()) {
    p.Line(320);
    std::string vnr = "n" + Counter(n);
    while (!Contains("PT", field()) && !db.Eof()) {
      std::string_view tag = field();
      if (Contains("TI", tag)) {
        p.Line(323);
        vti = line();
      } else if (Contains("SO", tag)) {
        p.Line(325);
        vso = line();
      } else if (Contains("AB", tag)) {
        p.Line(327);
        vab = line();
      } else if (Contains("C1", tag)) {
        p.Line(329);
        vcs = line();
      } else if (Contains("MH", tag)) {
        p.Line(331);
        vmh = line();
      } else if (Contains("UT", tag)) {
        p.Line(333);
        vpmid = line();
        vpmid = std::string(SUBSTR(vpmid, AT(":", vpmid) + 1));
      } else if (Contains("AU", tag)) {
        // The author block: the AU line and its continuation lines of three blanks.
        p.Line(337);
        std::int64_t vaunr = 1;
        auto append_author = [&] {
          db.DBSELECTAREA(4);
          db.DBAPPEND();
          SetText(db, "nr", vnr);
          SetText(db, "au", SUBSTR(vau, 1, 80));
          SetText(db, "aunr", Counter(vaunr));
          db.DBSELECTAREA(5);
        };
        vau = line();
        append_author();
        db.DBSKIP(1);
        while (Contains("   ", field()) && !db.Eof()) {
          p.Line(347);
          vau = line();
          ++vaunr;
          append_author();
          db.DBSKIP(1);
        }
        db.DBSKIP(-1);
      }
      p.Line(354);
      db.DBSKIP(1);
    }

    p.Line(357);
    db.DBSELECTAREA(1);
    db.DBAPPEND();
    SetText(db, "nr", vnr);
    SetText(db, "pmid", vpmid);
    SetText(db, "dp", vdp);
    SetText(db, "ti", SUBSTR(vti, 1, 254));
    p.Line(362);
    db.Put(pos("abs"), Value::Text(vab));
    SetText(db, "ad", SUBSTR(vcs, 1, 254));
    SetText(db, "jt", SUBSTR(vso, 1, 160));

    // Headings: the value cut at every "." into segments, each split at its first "/".
    p.Line(367);
    db.DBSELECTAREA(2);
    std::int64_t vmhnr = 1;
    std::string_view rest = vmh;
    while (true) {
      std::size_t dot = rest.find('.');
      std::string_view segment = rest.substr(0, dot);
      p.Line(371);
      if (Contains("/", segment)) {
        std::size_t slash = segment.find('/');
        std::string_view vqualif = segment.substr(slash + 1);
        segment = segment.substr(0, slash);
        p.Line(374);
        db.DBSELECTAREA(3);
        db.DBAPPEND();
        SetText(db, "nr", vnr);
        SetText(db, "qualif", SUBSTR(LTRIM(vqualif), 1, 80));
        SetText(db, "mhnr", Counter(vmhnr));
        db.DBSELECTAREA(2);
      }
      p.Line(381);
      db.DBAPPEND();
      SetText(db, "nr", vnr);
      SetText(db, "mh", SUBSTR(LTRIM(segment), 1, 80));
      SetText(db, "mhnr", Counter(vmhnr));
      ++vmhnr;
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }

    p.Line(390);
    db.DBSELECTAREA(5);
    db.DBSKIP(1);
    ++n;
    vpmid = vti = vab = vdp = vau = vmh = vso = vcs = " ";
  }
  return true;
}

}  // namespace korvane::import
