// The Web of Science search string: every non-empty PubMed identifier of ti.dbf joined
// with " OR " inside "PMID = ( ... )", written to string.wos through the report channel.
// Records without an identifier add nothing.
#include <string>

#include "analysis/analysis.h"
#include "console/console.h"
#include "table/table_store.h"
#include "textio/textio.h"
#include "value/text.h"

namespace korvane::analysis {

using procedure::ClearRunState;
using procedure::Program;
namespace setting = procedure::setting;

void WriteSearchString(Program& p) {
  table::TableStore& db = p.db;
  console::Console& con = p.con;
  p.Line(770);
  db.DBSELECTAREA(procedure::area::kTi);
  p.Line(771);
  db.DBUSEAREA("ti");
  p.Line(772);
  p.files.FERASE("string.wos");
  p.Line(773);
  // The string is pasted into a search box: it starts with "PMID = (" and ends with " )".
  p.report.NextFilePlain(/*no_first_break=*/true);
  con.SET(setting::kReportFile, Value::Text("string.wos"), Value::Logical(false));
  p.Line(774);
  con.SET(setting::kReport, Value::Text("on"));
  p.Line(775);
  con.QOUT("PMID = (");
  p.Line(776);
  // Each identifier is written once the next one is found, so that the last one, and
  // only it, goes without " OR " whatever the records after it hold.
  std::string pending;
  while (!db.Eof()) {
    p.Line(777);
    std::string pmid(TRIM(db.Text(db.Field("pmid"))));
    if (CompareText(pmid, " ", false) > 0) {
      if (!pending.empty()) {
        p.Line(781);
        con.QOUT(pending + " OR ");
      }
      pending = std::move(pmid);
    }
    p.Line(784);
    db.DBSKIP(1);
  }
  if (!pending.empty()) {
    p.Line(779);
    con.QOUT(pending);
  }
  p.Line(786);
  con.QOUT(" )");
  p.Line(787);
  con.SET(setting::kReportFile, Value::Text(""));
  p.Line(788);
  con.SET(setting::kReport, Value::Text("off"));
  p.Line(789);
  db.DBCLOSEAREA();
  p.Line(790);
  ClearRunState(p);
}

}  // namespace korvane::analysis
