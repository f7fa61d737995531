// The program's one procedure: introductory screen, the source prompt, the phases in
// order, the closing screen with its key wait, and the search string.
#include "app/korvane.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "console/console.h"
#include "console/terminal.h"
#include "export/export.h"
#include "import/download_kind.h"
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

// Where the base map comes from, on the closing screen and after the open error of a
// missing map in batch mode; the last line is the web address and a full stop.
std::vector<std::string> BaseMapLines() {
  return {"   The base map korvane.dbf is made with korvane-basemap from the",
          "   MeSH tree file of NLM (README, \"Making the base map\"):",
          std::string("   ") + kBaseMapUrl + "."};
}

// The introductory screen: what the program does and what it makes.
void ShowIntroduction(procedure::Program& p) {
  console::Console& con = p.con;
  p.Line(3);
  con.SCROLL();
  con.SETPOS(0, 0);
  p.Line(4);
  int line = 5;
  for (const char* text : kIntroduction) {
    p.Line(line++);
    con.QOUT(text);
  }
  p.Line(18);
  con.QQOUT();
}

// The source prompt: one edit field pre-filled with the source of the download ("1"
// when it is not known). True for PubMed.
bool AskSource(procedure::Program& p, bool pubmed_default) {
  console::Console& con = p.con;
  Value v1 = Value::Text(pubmed_default ? "1" : "2");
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
  return v1.IsText() && CompareText(v1.text(), "1", false) == 0;
}

// The output tables, then the download read into them by the reader of its source. Gives
// what the reader noted of the lines; nothing when the run ends here.
std::optional<import::RecordsRead> ReadDownload(procedure::Program& p, bool pubmed,
                                                const import::Download& download) {
  import::DefineOutputTables(p);
  p.Line(130);
  if (pubmed) return import::ReadPubMed(p, download);
  return import::ReadWebOfKnowledge(p, download);
}

// The outputs people open beside the four of the list: the tables as .csv files, the
// overlay as a picture and a map, and the report.
std::vector<std::string> OtherOutputLines(bool overlay_made) {
  if (!overlay_made) {
    return {"   Also: ti.csv, au.csv, mh.csv, qualif.csv, ad.csv (the tables in",
            "   UTF-8) and report.txt (what the outputs hold).",
            "   No base map korvane.dbf: the overlay was skipped (no vos.txt,",
            "   pajek.vec, overlay.svg, overlay.json)."};
  }
  return {"   Also: ti.csv, au.csv, mh.csv, qualif.csv, ad.csv (the tables in",
          "   UTF-8), overlay.svg (the overlay as a picture), overlay.json (a",
          "   map for VOSviewer Online) and report.txt (what the outputs hold)."};
}

// Records newer than the tree the map was made from: their new headings are missing.
std::vector<std::string> MapAgeLines(const analysis::OverlayOutcome& overlay) {
  if (!overlay.records_newer()) return {};
  return {"   Records up to " + std::to_string(overlay.newest_record_year) +
              " are newer than the base map (MeSH " + std::to_string(overlay.mesh_year) + "): make",
          "   it from the current MeSH tree (README, \"Making the base map\")."};
}

// The closing screen: the files made, where the base map comes from when there was
// none, a map older than the records, Core Collection records without headings, and why
// overlay.json was not written when it was not; then the key wait.
void ShowClosingScreen(procedure::Program& p, const analysis::OverlayOutcome& overlay,
                       const std::string& json_refusal, const std::string& core_note) {
  console::Console& con = p.con;
  p.Line(730);
  con.SCROLL();
  con.SETPOS(0, 0);
  std::vector<std::string> closing = {
      "",
      "The output is contained in the following files:",
      "*  1.  matrix.txt with the occurrence matrix in csv-format;",
      "*  2.  labels.sps with the variable description for SPSS;",
      "*  3.  vos.txt provides an input file to an overlay using VOSViewer;",
      "*  4.  pajek.vec provides the vector for an overlay in Pajek.",
      "   ",
  };
  for (std::vector<std::string> more :
       {OtherOutputLines(overlay.made), overlay.made ? std::vector<std::string>{} : BaseMapLines(),
        MapAgeLines(overlay)}) {
    for (std::string& text : more) closing.push_back(std::move(text));
  }
  if (!core_note.empty()) closing.push_back(core_note);
  if (!json_refusal.empty())
    closing.push_back("   overlay.json not written: " + json_refusal + ".");
  closing.emplace_back("");
  int line = 731;
  for (const std::string& text : closing) {
    p.Line(std::min(line++, 740));
    con.QOUT(text);
  }
  p.Line(741);
  con.QQOUT();
  p.Line(742);
  con.WAIT();
}

// What data.txt is. A read that fails is reported as the import reports it.
import::Download LookAtDownload(procedure::Program& p) {
  import::Download download = import::LookAtDownload(
      p.ctx.fs, "data.txt", [&p] { p.ctx.errors.ticker().Step(WorkTicker::kStepsPerPoll); });
  if (download.read_error != 0) {
    Raise(p.ctx, {.subsystem = subsystem::kSdf,
                  .gencode = gen::kRead,
                  .subcode = sub::kRead,
                  .filename = "data.txt",
                  .oscode = download.read_error,
                  .can_default = true});
  }
  return download;
}

// A download that cannot be read, or an answer that contradicts it, ends the run before
// any file is written: one message on the error stream, exit code 1. On a screen the
// message is shown in an alert first; for a contradicting answer it offers to answer
// again ("Again" gives true).
bool RefuseDownload(procedure::Program& p, const std::string& message, bool may_answer_again) {
  if (!p.con.terminal().batch()) {
    std::vector<std::string> buttons = {"Quit"};
    if (may_answer_again) buttons.insert(buttons.begin(), "Again");
    int choice = 0;
    while (choice == 0) choice = p.con.ALERT(message, buttons);
    if (buttons[static_cast<std::size_t>(choice - 1)] == "Again") return true;
  }
  p.con.FlushForErrorStream();
  p.ctx.errors.err().Write("\r\n" + message + "\r\n");
  p.ctx.errors.ERRORLEVEL(1);
  throw RunEnd{1};
}

// The source question, its default what data.txt is; answered until the answer fits the
// file. True for PubMed.
bool AskSourceOf(procedure::Program& p, const import::Download& download) {
  if (const std::string refusal = import::RefusalMessage(download); !refusal.empty()) {
    RefuseDownload(p, refusal, false);
  }
  for (;;) {
    const bool pubmed = AskSource(p, !import::IsWebOfKnowledge(download.kind));
    const std::string contradiction = import::ContradictionMessage(download, pubmed);
    if (contradiction.empty()) return pubmed;
    RefuseDownload(p, contradiction, true);
  }
}

// Why a Web of Science download gives few or no matrix columns: its Core Collection
// records carry no MeSH headings.
std::string CoreCollectionNote(const import::RecordsRead& read) {
  if (read.core_collection_records == 0) return {};
  return "   " + std::to_string(read.core_collection_records) +
         " Core Collection records carry no MeSH headings.";
}

}  // namespace

int KORVANE(procedure::Program& p) {
  ScopedRoutine proc(p.ctx.errors.stack(), procedure::kProcName, 0, procedure::kModuleName);
  ShowIntroduction(p);
  const import::Download download = LookAtDownload(p);
  const bool pubmed = AskSourceOf(p, download);
  const std::optional<import::RecordsRead> read = ReadDownload(p, pubmed, download);
  // The Web of Knowledge reader found no record (data.txt went missing): its message was
  // shown, nothing more is made.
  if (!read) return 1;
  analysis::NoteLargeTables(p);
  // The tables as .csv files, for programs that do not read dBASE text right.
  exports::WriteCsvTables(p);
  analysis::BuildVocabularyAndMatrix(p);
  exports::WriteMatrixSyntax(p);
  const analysis::OverlayOutcome overlay = analysis::BuildOverlay(p);
  // A map that VOSviewer Online would refuse is not written as overlay.json; the closing
  // screen says why.
  ShowClosingScreen(p, overlay, overlay.made ? report::OverlayJsonRefusal(p.ctx.fs) : "",
                    CoreCollectionNote(*read));

  p.Line(744);
  p.con.SET(procedure::setting::kUniqueKeys, Value::Text("off"));
  p.Line(745);
  p.con.SET(procedure::setting::kDeletedFilter, Value::Text("off"));
  p.Line(746);
  procedure::ClearRunState(p);
  analysis::WriteSearchString(p);
  p.Line(795);
  procedure::ClearRunState(p);
  // What the outputs hold, and the overlay as a picture.
  p.Line(796);
  report::WriteRunReport(p.db, p.con, pubmed, &*read);
  return 0;
}

}  // namespace korvane::app
