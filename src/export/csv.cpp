// The tables as .csv files: what spreadsheets, statistics programs and data-frame
// libraries open without being told the encoding.
#include <string>

#include "export/export.h"
#include "table/table_store.h"
#include "value/text.h"
#include "value/utf8.h"

namespace korvane::exports {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kTables[] = {"ti", "au", "mh", "qualif", "ad"};

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view Stripped(std::string_view s) {
  s = TRIM(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

void WriteTable(procedure::Program& p, std::string_view name) {
  table::TableStore& db = p.db;
  db.DBSELECTAREA(1);
  if (!db.DBUSEAREA(name)) return;
  const std::vector<table::FieldDef> fields = db.Fields();
  OutputFile out(p.ctx, std::string(name) + ".csv");
  std::string line(kByteOrderMark);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) line += ',';
    std::string lower = fields[k].name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    line += lower;
  }
  line += "\r\n";
  out.Add(line);
  for (db.DBGOTOP(); !db.Eof(); db.DBSKIP(1)) {
    p.ctx.errors.ticker().Step();
    if (db.DELETED()) continue;
    line.clear();
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (k > 0) line += ',';
      const table::FieldDef& f = fields[k];
      const int pos = static_cast<int>(k);
      if (f.type == 'M') {
        const Value memo = db.Get(pos);
        AppendCsvText(line, memo.IsText() ? std::string_view(memo.text()) : "");
      } else if (f.type == 'C') {
        const std::string_view text = TRIM(db.Text(pos));
        // The numbering fields are numbers to the programs that read the file.
        if ((f.name == "AUNR" || f.name == "MHNR") && IsDigits(text)) {
          line += text;
        } else {
          AppendCsvText(line, text);
        }
      } else {
        line += Stripped(db.Text(pos));
      }
    }
    line += "\r\n";
    out.Add(line);
  }
  out.Close();
  db.DBCLOSEAREA();
}

}  // namespace

void AppendCsvText(std::string& line, std::string_view bytes) {
  line += '"';
  for (std::size_t at = 0;;) {
    const std::size_t quote = bytes.find('"', at);
    AppendAsUtf8(line, bytes.substr(at, quote == std::string_view::npos ? quote : quote - at));
    if (quote == std::string_view::npos) break;
    line += "\"\"";
    at = quote + 1;
  }
  line += '"';
}

void WriteCsvTables(procedure::Program& p) {
  p.db.DBCLOSEALL();
  for (std::string_view name : kTables) {
    if (p.ctx.fs.Exists(std::string(name) + ".dbf")) WriteTable(p, name);
  }
  p.db.DBCLOSEALL();
}

}  // namespace korvane::exports
