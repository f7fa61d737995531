// matrix.sps: the SPSS syntax that reads matrix.txt and labels its variables.
#include <string>

#include "export/export.h"
#include "table/table_store.h"

namespace korvane::exports {

std::string MatrixSyntax(std::int64_t headings) {
  const std::string id = "v" + std::to_string(headings + 1);
  std::string columns;
  if (headings == 1) columns = "v1 (F1.0) ";
  if (headings > 1) columns = "v1 TO v" + std::to_string(headings) + " (F1.0) ";
  // Free-field data: the values and the record id are separated by commas and blanks,
  // and the quotes around the id are taken off as it is read.
  std::string text;
  for (const char* line : {
           "* Reads matrix.txt (one case per record, one variable per MeSH heading) and",
           "* applies the labels of labels.sps. Run it in the folder that holds them.",
       }) {
    text += line;
    text += "\r\n";
  }
  text += "DATA LIST LIST FILE=\"matrix.txt\" / " + columns + id + " (A8).\r\n";
  text += "INSERT FILE=\"labels.sps\" SYNTAX=INTERACTIVE.\r\n";
  // labels.sps labels the record id as the variable after the headings; it is then
  // named nr, as in the tables, so that the matrix joins them by it.
  text += "RENAME VARIABLES (" + id + " = nr).\r\n";
  text += "EXECUTE.\r\n";
  return text;
}

void WriteMatrixSyntax(procedure::Program& p) {
  table::TableStore& db = p.db;
  std::int64_t headings = 0;
  if (p.ctx.fs.Exists("words.dbf")) {
    db.DBSELECTAREA(1);
    if (db.DBUSEAREA("words")) headings = db.RECCOUNT();
    db.DBCLOSEAREA();
  }
  OutputFile out(p.ctx, "matrix.sps");
  out.Add(MatrixSyntax(headings));
  out.Close();
}

}  // namespace korvane::exports
