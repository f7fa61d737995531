// The texts of --help and --version.
#include "app/options.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

namespace korvane::app {
namespace {

constexpr std::string_view kHelp =
    "Usage: korvane             run in the folder that holds data.txt\n"
    "       korvane --help      show this text\n"
    "       korvane --version   show the version\n"
    "\n"
    "korvane turns a MEDLINE download into tables and files for bibliometric work.\n"
    "Save a PubMed download (MEDLINE format) or a Web of Knowledge \"Medline (TR)\"\n"
    "download as data.txt in a folder, put the MeSH base map korvane.dbf beside it\n"
    "and run korvane there. It asks which source the file comes from, (1) PubMed\n"
    "(the default) or (2) Medline (TR), and then works on its own.\n"
    "\n"
    "Reads   data.txt                the download\n"
    "        korvane.dbf             the MeSH base map, made with korvane-basemap\n"
    "                                (fields MESH, LEVEL, CATEGORY, ID, LABEL, X, Y,\n"
    "                                WEIGHT, NUMBER, CLUSTER, MESHYEAR); without it\n"
    "                                the run makes everything but the overlay files\n"
    "Writes  ti.dbf ti.dbt au.dbf    tables for Excel, SPSS or Access, linked by the\n"
    "        mh.dbf qualif.dbf ad.dbf  record id in field nr (ad: affiliations)\n"
    "        ti.csv au.csv mh.csv    the same tables as CSV files in UTF-8, for\n"
    "        qualif.csv ad.csv       spreadsheets, R, pandas\n"
    "        years.csv               each heading's records per publication year\n"
    "        matrix.txt labels.sps   record-by-heading matrix and its SPSS labels\n"
    "        matrix.sps              SPSS or PSPP syntax that reads the two\n"
    "        matrix.mtx              the matrix in Matrix Market form, with its\n"
    "        matrix_rows.txt         record ids and its headings, one a line\n"
    "        matrix_cols.txt\n"
    "        vos.txt pajek.vec       the overlay for VOSviewer and Pajek\n"
    "        overlay.json pajek.net  the overlay as a VOSviewer (Online) map with\n"
    "                                links to the records, and as a Pajek network\n"
    "        overlay.svg             a picture of the overlay\n"
    "        string.wos              Web of Science search string of the PMIDs\n"
    "        report.txt              records, rows and headings the outputs hold,\n"
    "                                the base map's MeSH year and what it lacks\n"
    "        and work files (temp.dbf, data.dbf, mh2.dbf, words.dbf, *.ntx, ...).\n"
    "        Each run replaces the files of the run before.\n"
    "\n"
    "Keys    At the prompt: Enter or Esc keeps 1, any character is the answer\n"
    "        (2 for Medline (TR)), Del blanks it. At \"Press any key to continue...\":\n"
    "        any key. In an alert box: Left, Right or Tab and Enter, the first letter\n"
    "        or a mouse click choose Quit, Retry or Default. Alt-C or Ctrl-Break\n"
    "        (SIGINT, SIGTERM) cancel the run at any time.\n"
    "\n"
    "Batch   When standard output is no terminal, screens and line output go to it\n"
    "        as plain lines and keys come from standard input, whose end counts as\n"
    "        Enter at the prompt and the key wait and as Quit at an alert. The run\n"
    "        report follows at the end. Without korvane.dbf a batch run says so in\n"
    "        one line on standard error and goes on without the overlay.\n"
    "        Example: korvane </dev/null >log.txt\n"
    "\n"
    "Exit code 0 at a normal end, an early end or a cancel; 1 after Quit or an\n"
    "unrecoverable error.\n";

}  // namespace

std::optional<std::string> OptionText(std::string_view option) {
  if (option == "--help") return std::string(kHelp);
  if (option == "--version") return std::string("korvane ") + KORVANE_VERSION + "\n";
  return std::nullopt;
}

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc <= 1) return line;
  line.run = false;
  if (argc == 2) {
    if (std::optional<std::string> text = OptionText(argv[1])) {
      line.out = std::move(*text);
      return line;
    }
  }
  // A mistyped option must not start a run that replaces the folder's files.
  const std::string_view first = argv[1] != nullptr ? argv[1] : "";
  line.err = "korvane: ";
  line.err += argc == 2 || OptionText(first) == std::nullopt ? "unknown argument " : "too many arguments after ";
  line.err += first;
  line.err += "\n";
  line.err += kHelp.substr(0, kHelp.find("\n\n") + 1);
  line.exit_code = 2;
  return line;
}

}  // namespace korvane::app
