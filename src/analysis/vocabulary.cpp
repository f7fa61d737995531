// The heading vocabulary (words.dbf, one variable "v1", "v2", ... per distinct heading),
// the record-by-heading occurrence matrix (matrix.dbf, then matrix.txt) and the SPSS
// variable labels (labels.sps).
#include <algorithm>
#include <string>

#include "analysis/analysis.h"
#include "console/console.h"
#include "table/table_store.h"
#include "textio/textio.h"
#include "value/number.h"
#include "value/text.h"

namespace korvane::analysis {

using procedure::Block;
using procedure::ClearRunState;
using procedure::FieldCache;
using procedure::FieldKey;
using procedure::Program;

namespace {

// A vocabulary too large for the matrix line is reported before anything of the matrix
// is written; the reader tables and words.dbf stay as they are.
bool VocabularyFits(Program& p, std::int64_t headings) {
  if (headings <= kMaxHeadings) return true;
  ErrorRecord error;
  error.subsystem = "DBCMD";
  error.gencode = gen::kLimitExceeded;
  error.subcode = 1014;
  error.operation = std::to_string(headings) + " distinct headings, limit " +
                    std::to_string(kMaxHeadings);
  error.can_default = true;
  p.ctx.errors.Launch(error);
  // Default: the run goes on without matrix.txt and labels.sps.
  p.files.FERASE("matrix.txt");
  p.files.FERASE("labels.sps");
  ClearRunState(p);
  return false;
}

}  // namespace

void BuildVocabularyAndMatrix(Program& p) {
  table::TableStore& db = p.db;
  console::Console& con = p.con;
  ErrorSystem& errors = p.ctx.errors;
  auto c = [](std::string_view name, int width) {
    return procedure::FieldRow{name, "c", Value::Integer(width), std::nullopt};
  };
  FieldCache fields;
  auto pos = [&](const char* name) { return fields.Pos(db, db.current_area(), name); };

  // Vocabulary.
  p.Line(430);
  db.DBCLOSEALL();
  procedure::DefineTable(p, 1, "words", {c("word", 80), c("var", 15)}, false, 431);
  p.Line(440);
  db.DBSELECTAREA(2);
  db.DBUSEAREA("mh");
  p.Line(441);
  db.DBCOPY("mh2");
  p.Line(442);
  db.DBUSEAREA("mh2");
  p.Line(443);
  db.DBEVAL(
      [&] {
        Block b(p, 443);
        std::string heading(SUBSTR(db.Text(pos("mh")), 2));
        db.PutText(pos("mh"), heading);
      },
      [&] {
        Block b(p, 443);
        return SUBSTR(db.Text(pos("mh")), 1, 1) == "*";
      });
  p.Line(445);
  con.SET(10, Value::Text("on"));
  p.Line(446);
  db.DBCREATEINDEX("mh", "mh", FieldKey(db, "mh"));
  p.Line(447);
  db.DBGOTOP();
  std::int64_t n = 1;
  while (!db.Eof()) {
    p.Line(449);
    std::string heading(db.Text(pos("mh")));
    db.DBSELECTAREA(1);
    db.DBAPPEND();
    db.PutText(pos("word"), heading);
    db.PutText(pos("var"), "v" + NumStr(Value::Integer(n)));
    ++n;
    p.Line(455);
    db.DBSELECTAREA(2);
    db.DBSKIP(1);
  }
  p.Line(458);
  db.ORDLISTCLEAR();
  p.Line(459);
  con.SET(10, Value::Text("off"));
  p.Line(460);
  db.DBSELECTAREA(1);
  const std::int64_t vreccount = db.RECCOUNT();
  if (!VocabularyFits(p, vreccount)) return;

  // Matrix.
  const Value width = Add(errors, Mul(errors, Value::Integer(2), Value::Integer(vreccount)),
                          Value::Integer(10));
  procedure::DefineTable(
      p, 3, "matrix",
      {procedure::FieldRow{"line", "c", Mod(errors, width, Value::Integer(256)),
                        INT(errors, Div(errors, width, Value::Integer(256)))}},
      false, 462);
  fields.Clear();
  p.Line(470);
  db.DBSELECTAREA(3);
  db.DBUSEAREA("matrix");
  const int line_pos = db.Field("line");
  const std::size_t line_width =
      static_cast<std::size_t>(db.Fields()[static_cast<std::size_t>(line_pos)].width);
  p.Line(472);
  db.DBSELECTAREA(1);
  db.DBUSEAREA("words");
  p.Line(473);
  db.DBCREATEINDEX("word", "word", FieldKey(db, "word"));
  p.Line(474);
  db.DBSELECTAREA(2);
  db.DBUSEAREA("mh2");
  p.Line(475);
  db.DBCREATEINDEX("nr", "nr", FieldKey(db, "nr"));

  // Each matrix row is made in its final form (a blank first) and written once: to
  // matrix.dbf, and through the finishing copy straight into matrix.txt, as the field's
  // fixed-width export followed by its finishing would give it.
  p.Line(523);
  p.files.FERASE("temp.txt");
  p.Line(525);
  p.files.FERASE("matrix.txt");
  Finisher matrix_txt(p, "matrix.txt", 3, " ");
  const std::string blanks(line_width, ' ');
  bool any_row = false;

  db.DBSELECTAREA(2);
  const std::string zeros = [&] {
    std::string s = " ";
    s.reserve(2 * vreccount + 1);
    for (std::int64_t i = 0; i < vreccount; ++i) s += "0,";
    return s;
  }();
  std::string vline;
  p.Line(477);
  while (!db.Eof()) {
    p.Line(478);
    const std::string vnr(db.Text(pos("nr")));
    p.Line(479);
    db.DBSELECTAREA(3);
    db.DBAPPEND();
    p.Line(481);
    vline.assign(zeros);
    vline += '"';
    vline += TRIM(vnr);
    vline += '"';
    // The row's marker is a blank already; no other "_" may stay either.
    std::replace(vline.begin() + static_cast<std::ptrdiff_t>(zeros.size()), vline.end(), '_', ' ');
    p.Line(482);
    db.DBSELECTAREA(2);
    while (!db.Eof() && db.Text(pos("nr")) == vnr) {
      p.Line(484);
      const Value heading = db.Get(pos("mh"));
      db.DBSELECTAREA(1);
      db.DBSEEK(heading);
      p.Line(486);
      const Value nvar = NumberScan(SUBSTR(db.Text(pos("var")), 2));
      // Character 2 x nvar of the line becomes "1" (the text before it kept, then the
      // rest after it), as SUBSTR would rebuild it.
      const std::int64_t pos = 2 * nvar.integer();
      if (pos >= 1 && pos <= static_cast<std::int64_t>(vline.size())) {
        vline[pos - 1] = '1';
      } else {
        vline = std::string(SUBSTR(vline, 1, pos - 1)) + "1" + std::string(SUBSTR(vline, pos + 1));
      }
      p.Line(488);
      db.DBSELECTAREA(2);
      db.DBSKIP(1);
    }
    p.Line(491);
    db.DBSELECTAREA(3);
    db.PutText(line_pos, vline);
    const std::string_view stored = std::string_view(vline).substr(0, line_width);
    matrix_txt.Add(stored);
    matrix_txt.Add(std::string_view(blanks).substr(stored.size()));
    matrix_txt.Add("\r\n");
    any_row = true;
    p.Line(493);
    db.DBSELECTAREA(2);
  }
  // The export ends with an end-of-file byte when it wrote any line.
  if (any_row) matrix_txt.Add("\x1A");
  matrix_txt.End();

  // Labels file.
  p.Line(500);
  db.DBCLOSEALL();
  fields.Clear();
  p.Line(501);
  db.DBUSEAREA("words");
  p.Line(502);
  p.files.FERASE("labels.sps");
  p.Line(503);
  con.SET(19, Value::Text("labels.sps"), Value::Logical(false));
  p.Line(504);
  con.SET(18, Value::Text("on"));
  p.Line(505);
  con.QOUT("Variable labels ");
  p.Line(506);
  while (!db.Eof()) {
    p.Line(507);
    con.QOUT(std::string(db.Text(pos("var"))) + "\"" +
             std::string(TRIM(db.Text(pos("word")))) + " \"/");
    p.Line(508);
    db.DBSKIP(1);
  }
  p.Line(510);
  db.DBSKIP(-1);
  p.Line(511);
  const Value vhelp =
      Add(errors, NumberScan(TRIM(SUBSTR(db.Text(pos("var")), 2))), Value::Integer(1));
  p.Line(512);
  con.QOUT("v" + NumStr(vhelp) + "    'Record Number '/");
  p.Line(513);
  con.QOUT(".");
  p.Line(514);
  con.SET(19, Value::Text(""));
  p.Line(515);
  con.SET(18, Value::Text("off"));
  p.Line(516);
  con.SET(17, Value::Text("on"));

  p.Line(526);
  ClearRunState(p);
}

}  // namespace korvane::analysis
