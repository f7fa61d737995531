// The heading vocabulary (words.dbf, one variable "v1", "v2", ... per distinct heading),
// the record-by-heading occurrence matrix (matrix.dbf, then matrix.txt) and the SPSS
// variable labels (labels.sps).
#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/matrix_market.h"
#include "console/console.h"
#include "table/table_store.h"
#include "textio/textio.h"
#include "value/number.h"
#include "value/text.h"

namespace korvane::analysis {

using procedure::Block;
using procedure::ClearRunState;
using procedure::FieldKey;
using procedure::Program;
namespace area = procedure::area;
namespace setting = procedure::setting;

namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Each distinct heading text (80 bytes, as stored) with its variable number.
using Vocabulary = std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>>;

procedure::FieldRow CharRow(std::string_view name, int width) {
  return procedure::FieldRow{name, "c", Value::Integer(width), std::nullopt};
}

// A vocabulary too large for the matrix line is reported before anything of the matrix
// is written; the reader tables and words.dbf stay as they are.
bool VocabularyFits(Program& p, std::int64_t headings) {
  if (headings <= kMaxHeadings) return true;
  Raise(p.ctx, {.subsystem = subsystem::kDbcmd,
                .gencode = gen::kLimitExceeded,
                .subcode = sub::kCreateArgument,
                .operation = std::to_string(headings) + " distinct headings, limit " +
                             std::to_string(kMaxHeadings),
                .can_default = true});
  // Default: the run goes on without matrix.txt and labels.sps.
  p.files.FERASE("matrix.txt");
  p.files.FERASE("labels.sps");
  for (const char* name : {"matrix.mtx", "matrix_rows.txt", "matrix_cols.txt"}) p.files.FERASE(name);
  ClearRunState(p);
  return false;
}

// Step 1-2: words defined in its area; mh copied to mh2, whose headings lose their
// major-topic star.
void CopyHeadingsWithoutStars(Program& p) {
  table::TableStore& db = p.db;
  p.Line(430);
  db.DBCLOSEALL();
  procedure::DefineTable(p, area::kWords, "words", {CharRow("word", 80), CharRow("var", 15)}, false,
                         431);
  p.Line(440);
  db.DBSELECTAREA(area::kHeadings);
  db.DBUSEAREA("mh");
  p.Line(441);
  db.DBCOPY("mh2");
  p.Line(442);
  db.DBUSEAREA("mh2");
  const int mh = db.Field("mh");
  p.Line(443);
  db.DBEVAL(
      [&] {
        Block b(p, 443);
        std::string heading(SUBSTR(db.Text(mh), 2));
        db.PutText(mh, heading);
      },
      [&] {
        Block b(p, 443);
        return SUBSTR(db.Text(mh), 1, 1) == "*";
      });
}

// Step 3: one words row per distinct heading, in key order, numbered v1, v2, ... Gives
// each heading's variable number, as the matrix looks it up.
Vocabulary NumberDistinctHeadings(Program& p) {
  table::TableStore& db = p.db;
  const int mh = db.Field("mh");
  p.Line(445);
  p.con.SET(setting::kUniqueKeys, Value::Text("on"));
  p.Line(446);
  db.DBCREATEINDEX("mh", "mh", FieldKey(db, "mh"));
  p.Line(447);
  db.DBGOTOP();
  db.DBSELECTAREA(area::kWords);
  const int word = db.Field("word");
  const int var = db.Field("var");
  db.DBSELECTAREA(area::kHeadings);
  Vocabulary vocabulary;
  std::int64_t n = 1;
  while (!db.Eof()) {
    p.Line(449);
    std::string heading(db.Text(mh));
    db.DBSELECTAREA(area::kWords);
    db.DBAPPEND();
    db.PutText(word, heading);
    db.PutText(var, "v" + NumStr(Value::Integer(n)));
    // Beyond the limit the matrix is not made: the vocabulary stops growing there.
    if (n <= kMaxHeadings) vocabulary.emplace(std::move(heading), n);
    ++n;
    p.Line(455);
    db.DBSELECTAREA(area::kHeadings);
    db.DBSKIP(1);
  }
  p.Line(458);
  db.ORDLISTCLEAR();
  p.Line(459);
  p.con.SET(setting::kUniqueKeys, Value::Text("off"));
  return vocabulary;
}

// Step 5: matrix defined with one character field "line", wide enough for a cell and a
// comma per heading and the record id (the width beyond 255 goes into the decimals), and
// opened to be written once. Gives the field's position and width.
std::pair<int, std::size_t> DefineMatrix(Program& p, std::int64_t vreccount) {
  table::TableStore& db = p.db;
  ErrorSystem& errors = p.ctx.errors;
  const Value width =
      Add(errors, Mul(errors, Value::Integer(2), Value::Integer(vreccount)), Value::Integer(10));
  procedure::DefineTable(
      p, area::kMatrix, "matrix",
      {procedure::FieldRow{"line", "c", Mod(errors, width, Value::Integer(256)),
                           INT(errors, Div(errors, width, Value::Integer(256)))}},
      false, 462);
  p.Line(470);
  db.DBSELECTAREA(area::kMatrix);
  db.DBUSEAREA("matrix");
  // The rows are written once and not read again by the run.
  db.PassOnce();
  const int line = db.Field("line");
  return {line, static_cast<std::size_t>(db.Fields()[static_cast<std::size_t>(line)].width)};
}

// The fields of mh2 the matrix rows are made from.
struct HeadingFields {
  int nr;
  int mh;
};

// Step 6: words indexed on its headings, and mh2 (selected) on the record ids, so that
// the headings of each record come together.
HeadingFields IndexWordsAndHeadings(Program& p) {
  table::TableStore& db = p.db;
  p.Line(472);
  db.DBSELECTAREA(area::kWords);
  db.DBUSEAREA("words");
  p.Line(473);
  db.DBCREATEINDEX("word", "word", FieldKey(db, "word"));
  p.Line(474);
  db.DBSELECTAREA(area::kHeadings);
  db.DBUSEAREA("mh2");
  const HeadingFields fields{db.Field("nr"), db.Field("mh")};
  p.Line(475);
  db.DBCREATEINDEX("nr", "nr", FieldKey(db, "nr"));
  return fields;
}

// Step 7, for one record: a "1" in its row `vline` for each of its headings (mh2, on the
// record's first heading), whose variable numbers go to `ones`. Leaves mh2 on the next
// record's first heading.
void MarkHeadings(Program& p, const Vocabulary& vocabulary, HeadingFields mh2,
                  const std::string& vnr, std::string& vline, std::vector<std::int64_t>& ones) {
  table::TableStore& db = p.db;
  ones.clear();
  while (!db.Eof() && db.Text(mh2.nr) == vnr) {
    p.Line(484);
    // Every heading of mh2 has its words row: the seek of its text would find it.
    const auto entry = vocabulary.find(db.Text(mh2.mh));
    const std::int64_t nvar = entry == vocabulary.end() ? 0 : entry->second;
    // Character 2 x nvar of the line becomes "1" (the text before it kept, then the
    // rest after it), as SUBSTR would rebuild it.
    p.Line(486);
    const std::int64_t at = 2 * nvar;
    ones.push_back(nvar);
    if (at >= 1 && at <= static_cast<std::int64_t>(vline.size())) {
      vline[at - 1] = '1';
    } else {
      vline = std::string(SUBSTR(vline, 1, at - 1)) + "1" + std::string(SUBSTR(vline, at + 1));
    }
    p.Line(488);
    db.DBSKIP(1);
  }
}

// Steps 5-7: one matrix row per record with headings, in the order of the record ids as
// text. Each row is made in its final form (a blank first) and written once: to
// matrix.dbf, and through the finishing copy straight into matrix.txt, as the field's
// fixed-width export followed by its finishing would give it. A column for each of the
// `vreccount` words rows: when the run went on past a failed unique index (Default),
// words holds some headings more than once and the vocabulary numbers have gaps.
void BuildMatrix(Program& p, const Vocabulary& vocabulary, std::int64_t vreccount) {
  table::TableStore& db = p.db;
  const auto [line, line_width] = DefineMatrix(p, vreccount);
  const HeadingFields mh2 = IndexWordsAndHeadings(p);

  p.Line(523);
  p.files.FERASE("temp.txt");
  p.Line(525);
  p.files.FERASE("matrix.txt");
  Finisher matrix_txt(p, "matrix.txt", 3, " ");
  // The same cells as a sparse file, its columns named in the order of the vocabulary.
  std::vector<std::string_view> headings(static_cast<std::size_t>(vreccount));
  for (const auto& [heading, n] : vocabulary) headings[static_cast<std::size_t>(n - 1)] = TRIM(heading);
  MatrixMarket mtx(p.ctx, headings);
  std::vector<std::int64_t> ones;
  const std::string blanks(line_width, ' ');
  bool any_row = false;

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
    const std::string vnr(db.Text(mh2.nr));
    p.Line(479);
    db.DBSELECTAREA(area::kMatrix);
    db.DBAPPEND();
    p.Line(481);
    vline.assign(zeros);
    vline += '"';
    vline += TRIM(vnr);
    vline += '"';
    // The row's marker is a blank already; no other "_" may stay either.
    std::replace(vline.begin() + static_cast<std::ptrdiff_t>(zeros.size()), vline.end(), '_', ' ');
    p.Line(482);
    db.DBSELECTAREA(area::kHeadings);
    MarkHeadings(p, vocabulary, mh2, vnr, vline, ones);
    p.Line(491);
    db.DBSELECTAREA(area::kMatrix);
    db.PutText(line, vline);
    const std::string_view stored = std::string_view(vline).substr(0, line_width);
    matrix_txt.Add(stored);
    matrix_txt.Add(std::string_view(blanks).substr(stored.size()));
    matrix_txt.Add("\r\n");
    mtx.Row(TRIM(vnr), ones);
    any_row = true;
    p.Line(493);
    db.DBSELECTAREA(area::kHeadings);
  }
  // The export ends with an end-of-file byte when it wrote any line.
  if (any_row) matrix_txt.Add("\x1A");
  matrix_txt.End();
  mtx.End();
}

// Step 8: labels.sps, one variable label per words row and the record number's label.
void WriteLabels(Program& p) {
  table::TableStore& db = p.db;
  console::Console& con = p.con;
  p.Line(500);
  db.DBCLOSEALL();
  p.Line(501);
  db.DBUSEAREA("words");
  const int word = db.Field("word");
  const int var = db.Field("var");
  p.Line(502);
  p.files.FERASE("labels.sps");
  p.Line(503);
  // SPSS and PSPP read the syntax file: it ends with its last line, without a byte 26.
  p.report.NextFilePlain(/*no_first_break=*/false);
  con.SET(setting::kReportFile, Value::Text("labels.sps"), Value::Logical(false));
  p.Line(504);
  con.SET(setting::kReport, Value::Text("on"));
  p.Line(505);
  con.QOUT("Variable labels ");
  p.Line(506);
  while (!db.Eof()) {
    p.Line(507);
    con.QOUT(std::string(db.Text(var)) + "\"" + QuotedLineText(db.Text(word)) + " \"/");
    p.Line(508);
    db.DBSKIP(1);
  }
  p.Line(510);
  db.DBSKIP(-1);
  p.Line(511);
  const Value vhelp =
      Add(p.ctx.errors, NumberScan(TRIM(SUBSTR(db.Text(var), 2))), Value::Integer(1));
  p.Line(512);
  con.QOUT("v" + NumStr(vhelp) + "    'Record Number '/");
  p.Line(513);
  con.QOUT(".");
  p.Line(514);
  con.SET(setting::kReportFile, Value::Text(""));
  p.Line(515);
  con.SET(setting::kReport, Value::Text("off"));
  p.Line(516);
  con.SET(setting::kConsole, Value::Text("on"));
}

}  // namespace

void BuildVocabularyAndMatrix(Program& p) {
  CopyHeadingsWithoutStars(p);
  const Vocabulary vocabulary = NumberDistinctHeadings(p);
  p.Line(460);
  p.db.DBSELECTAREA(area::kWords);
  const std::int64_t words = p.db.RECCOUNT();
  if (!VocabularyFits(p, words)) return;
  BuildMatrix(p, vocabulary, words);
  WriteLabels(p);
  // Matrix export: matrix.txt is written already, with the rows.
  p.Line(526);
  ClearRunState(p);
}

}  // namespace korvane::analysis
