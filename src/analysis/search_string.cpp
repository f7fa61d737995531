// The Web of Science search string: every non-empty PubMed identifier of ti.dbf joined
// with " OR " inside "PMID = ( ... )", written to string.wos through the report channel.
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
  con.SET(setting::kReportFile, Value::Text("string.wos"), Value::Logical(false));
  p.Line(774);
  con.SET(setting::kReport, Value::Text("on"));
  p.Line(775);
  con.QOUT("PMID = (");
  p.Line(776);
  while (!db.Eof()) {
    p.Line(777);
    const std::string pmid(TRIM(db.Text(db.Field("pmid"))));
    if (CompareText(pmid, " ", false) > 0) {
      p.Line(778);
      if (db.RECNO() == db.RECCOUNT()) {
        p.Line(779);
        con.QOUT(pmid);
      } else {
        p.Line(781);
        con.QOUT(pmid + " OR ");
      }
    }
    p.Line(784);
    db.DBSKIP(1);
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
