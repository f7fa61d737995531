// The program's one procedure: introductory screen, the source prompt, the phases in
// order, the closing screen with its key wait, and the search string.
#include "app/korvane.h"

#include <vector>

#include "analysis/analysis.h"
#include "console/console.h"
#include "import/import.h"
#include "report/report.h"
#include "table/table_store.h"
#include "value/text.h"

#ifndef KORVANE_BASEMAP_URL
#define KORVANE_BASEMAP_URL "https://www.nlm.nih.gov/databases/download/mesh.html"
#endif

namespace korvane::app {

const char* const kBaseMapUrl = KORVANE_BASEMAP_URL;

namespace {

constexpr const char* kIntroduction[] = {
    "  ",
    "  This program organizes downloads of PubMed in the Medline format",
    "  into relational databases. The input file (in the tagged format) ",
    "  has to be renamed \"data.txt\".",
    "  ",
    "  Output files are ti.dbf, au.dbf, mh.dbf, and qualif.dbf. These ",
    "  files can be related (e.g., in MSAccess) using the field \"nr\".",
    "  They can also be read into Excel or SPSS.",
    "  ",
    "  Furthermore, matrix.txt and labels.sps are generated fit for SPSS.",
    "  The field \"recno\" contains the record numbers and the MeSHs are",
    "  the variables in the columns.",
    "",
};

}  // namespace

int KORVANE(procedure::Program& p) {
  console::Console& con = p.con;
  ScopedRoutine proc(p.ctx.errors.stack(), procedure::kProcName, 0, procedure::kModuleName);

  p.Line(3);
  con.SCROLL();
  con.SETPOS(0, 0);
  p.Line(4);
  Value v1 = Value::Text("1");
  int line = 5;
  for (const char* text : kIntroduction) {
    p.Line(line++);
    con.QOUT(text);
  }
  p.Line(18);
  con.QQOUT();

  // The source prompt: one edit field pre-filled with "1".
  p.Line(20);
  con.DEVPOS(20, 1);
  con.DEVOUT(Value::Text("Do you use (1) PubMed -- default -- or "));
  p.Line(21);
  con.SETPOS(con.ROW(), con.COL() + 1);
  p.Line(22);
  std::vector<console::Get> getlist;
  getlist.emplace_back(con, v1, "v1", con.ROW(), con.COL());
  getlist.back().DISPLAY();
  p.Line(23);
  con.DEVPOS(21, 1);
  con.DEVOUT(Value::Text("           (2) Medline (TR) downloads? "));
  p.Line(24);
  con.READMODAL(getlist);
  getlist.clear();

  import::DefineOutputTables(p);
  p.Line(130);
  const bool pubmed = v1.IsText() && CompareText(v1.text(), "1", false) == 0;
  if (pubmed) {
    import::ReadPubMed(p);
  } else if (!import::ReadWebOfKnowledge(p)) {
    return 0;
  }
  analysis::NoteLargeTables(p);
  analysis::BuildVocabularyAndMatrix(p);
  analysis::BuildOverlay(p);

  // A map that VOSviewer Online would refuse is not written as overlay.json; the closing
  // screen says why.
  const std::string json_refusal = report::OverlayJsonRefusal(p.ctx.fs);

  // Closing screen.
  p.Line(730);
  con.SCROLL();
  con.SETPOS(0, 0);
  const std::string url_line = std::string("   ") + kBaseMapUrl + ".";
  const char* closing[] = {
      "",
      "The output is contained in the following files:",
      "*  1.  matrix.txt with the occurrence matrix in csv-format;",
      "*  2.  labels.sps with the variable description for SPSS;",
      "*  3.  vos.txt provides an input file to an overlay using VOSViewer;",
      "*  4.  pajek.vec provides the vector for an overlay in Pajek.",
      "   ",
      "   The basemaps (for all MeSH) can be downloaded at ",
      url_line.c_str(),
      "",
  };
  line = 731;
  for (const char* text : closing) {
    p.Line(line++);
    con.QOUT(text);
  }
  if (!json_refusal.empty()) con.QOUT("   overlay.json not written: " + json_refusal + ".");
  p.Line(741);
  con.QQOUT();
  p.Line(742);
  con.WAIT();

  p.Line(744);
  con.SET(procedure::setting::kUniqueKeys, Value::Text("off"));
  p.Line(745);
  con.SET(procedure::setting::kDeletedFilter, Value::Text("off"));
  p.Line(746);
  procedure::ClearRunState(p);
  analysis::WriteSearchString(p);
  p.Line(795);
  procedure::ClearRunState(p);
  // What the outputs hold, and the overlay as a picture.
  p.Line(796);
  report::WriteRunReport(p.db, p.con, pubmed, &p.records_read);
  return 0;
}

}  // namespace korvane::app
