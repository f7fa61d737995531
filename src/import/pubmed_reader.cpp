// The PubMed MEDLINE reader: data.txt (tag in columns 1-4, "- " in 5-6, value from
// column 7, continuation lines with six blanks) becomes rows of ti, au, mh and qualif.
// Lines end at CR LF or at a lone LF (most downloads are saved with LF alone).
// Titles, affiliations and headings that wrap are joined in full; authors and headings
// are numbered through the whole record.
#include <string>

#include "console/console.h"
#include "import/import.h"
#include "import/reader.h"
#include "table/table_store.h"
#include "textio/textio.h"
#include "value/number.h"
#include "value/text.h"

namespace korvane::import {
namespace {

constexpr int kLineWidth = 120;

}  // namespace

using procedure::DefineTable;
using procedure::FieldCache;
using procedure::FieldRow;
using procedure::Program;

namespace {

}  // namespace

void ReadPubMed(Program& p) {
  table::TableStore& db = p.db;
  FieldCache fields;
  auto pos = [&](const char* name) { return fields.Pos(db, db.current_area(), name); };
  auto SetText = [&](table::TableStore&, const char* name, std::string_view text) {
    db.PutText(pos(name), text);
  };
  auto c = [](std::string_view name, int width) {
    return FieldRow{name, "c", Value::Integer(width), std::nullopt};
  };
  DefineTable(p, 5, "data", {c("line", kLineWidth), c("field", 6)}, false, 137);

  // Each line of data.txt becomes a record of data with its tag (columns 1-4) in field
  // and its value (from column 7) in line, in one pass over the file.
  p.Line(144);
  textio::DBSDF(db, false, "data.txt", {}, /*lf_ends_line=*/true,
                SplitTagAndValue(kLineWidth, 4, 7));

  p.Line(149);
  db.DBGOTOP();
  const int line_pos = db.Field("line");
  const int field_pos = db.Field("field");
  auto line = [&] { return std::string(TRIM(db.Text(line_pos))); };
  auto field = [&] { return db.Text(field_pos); };

  // Joins the continuation lines that follow the current line to `value`, one blank
  // before each, and leaves the cursor on the last line of the value.
  auto join_continuations = [&](std::string& value) {
    db.DBSKIP(1);
    while (!db.Eof() && IsContinuation(field())) {
      value += ' ';
      value += TRIM(db.Text(line_pos));
      db.DBSKIP(1);
    }
    db.DBSKIP(-1);
  };

  std::int64_t n = 0;
  std::string vnr = "n0";
  std::string vpmid = " ", vdp = " ", vti = " ", vad = " ", vta = " ", vjt = " ", vso = " ";
  std::int64_t nau = 1;
  std::int64_t nmh = 1;

  p.Line(152);
  while (!db.Eof()) {
    std::string_view tag = field();
    if (Contains("PMID", tag)) {
      p.Line(154);
      ++n;
      vnr = "n" + Counter(n);
      vpmid = line();
      vdp = vti = vad = vta = vso = vjt = " ";
      nau = 1;
      nmh = 1;
    } else if (Contains("DP  ", tag)) {
      p.Line(162);
      vdp = line();
    } else if (Contains("TI  ", tag)) {
      p.Line(165);
      vti = line();
      join_continuations(vti);
    } else if (Contains("AD  ", tag)) {
      p.Line(175);
      vad = line();
      join_continuations(vad);
    } else if (Contains("TA  ", tag)) {
      p.Line(185);
      vta = line();
    } else if (Contains("JT  ", tag)) {
      p.Line(188);
      vjt = line();
    } else if (Contains("SO  ", tag)) {
      p.Line(191);
      vso = line();
      p.Line(193);
      db.DBSELECTAREA(1);
      db.DBAPPEND();
      SetText(db, "nr", vnr);
      SetText(db, "pmid", vpmid);
      SetText(db, "dp", SUBSTR(vdp, 1, 20));
      SetText(db, "ti", SUBSTR(vti, 1, 254));
      SetText(db, "ad", vad);
      SetText(db, "ta", vta);
      SetText(db, "jt", vjt);
      SetText(db, "so", vso);
      p.Line(202);
      db.DBSELECTAREA(5);
    } else if (Contains("AU  ", tag)) {
      // The author block: FAU/AU lines (and AUID lines, which name no author).
      p.Line(205);
      while ((Contains("AU", field()) || Contains("FAU", field())) && !db.Eof()) {
        std::string_view f = field();
        if (Contains("AU", f) && !Contains("FAU", f) && !Contains("AUID", f)) {
          p.Line(208);
          std::string name = line();
          db.DBSELECTAREA(4);
          db.DBAPPEND();
          SetText(db, "nr", vnr);
          SetText(db, "au", SUBSTR(name, 1, 80));
          SetText(db, "aunr", Counter(nau));
          db.DBSELECTAREA(5);
          ++nau;
        }
        p.Line(217);
        db.DBSKIP(1);
      }
      db.DBSKIP(-1);
    } else if (Contains("MH  ", tag)) {
      // The heading block: each value split at "/" into heading and qualifiers.
      p.Line(222);
      while (Contains("MH", field()) && !db.Eof()) {
        p.Line(224);
        std::string vmh = line();
        join_continuations(vmh);
        std::string vqualif = " ";
        if (Contains("/", vmh)) {
          std::size_t slash = vmh.find('/');
          vqualif = vmh.substr(slash + 1);
          vmh.resize(slash);
        }
        p.Line(230);
        db.DBSELECTAREA(2);
        db.DBAPPEND();
        SetText(db, "nr", vnr);
        SetText(db, "mh", vmh);
        SetText(db, "mhnr", Counter(nmh));
        p.Line(235);
        db.DBSELECTAREA(3);
        auto append_qualifier = [&](std::string_view text) {
          db.DBAPPEND();
          SetText(db, "nr", vnr);
          SetText(db, "mhnr", Counter(nmh));
          SetText(db, "qualif", text);
        };
        if (Contains("/", vqualif)) {
          while (Contains("/", vqualif)) {
            p.Line(238);
            std::size_t slash = vqualif.find('/');
            append_qualifier(std::string_view(vqualif).substr(0, slash));
            vqualif.erase(0, slash + 1);
          }
          p.Line(243);
          append_qualifier(SUBSTR(vqualif, 1, 80));
        } else if (CompareText(TRIM(vqualif), " ", false) > 0) {
          p.Line(246);
          append_qualifier(SUBSTR(vqualif, 1, 80));
        }
        p.Line(248);
        db.DBSELECTAREA(5);
        ++nmh;
        db.DBSKIP(1);
      }
      db.DBSKIP(-1);
    }
    p.Line(253);
    db.DBSELECTAREA(5);
    db.DBSKIP(1);
  }
}

}  // namespace korvane::import
