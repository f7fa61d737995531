// Record import: the output tables and the two readers of data.txt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/download_kind.h"
#include "procedure/procedure.h"

namespace korvane::import {

/// What a reader noted of the download's lines as it imported them: its result, which
/// the run report takes so that it need not read the work files again.
struct RecordsRead {
  /// The notes cover every line the work files hold (data for PubMed, data2.txt for the
  /// Web of Knowledge); false when the reader did not get through them.
  bool complete = false;
  /// PubMed: the PMID lines; Web of Knowledge: the PT lines.
  std::int64_t records = 0;
  /// PubMed: the value of each PMID line, in order, without trailing blanks.
  std::vector<std::string> pmids;
  /// Lines with bytes outside ASCII (a byte-order mark aside), and those of them whose
  /// bytes are not all valid UTF-8.
  std::int64_t lines_non_ascii = 0;
  std::int64_t lines_not_utf8 = 0;
  std::int64_t lines_noted = 0;
  /// Records that got no mh row: the download gave them no heading.
  std::int64_t records_without_headings = 0;
  /// Web of Science Core Collection records (UT WOS:...), which carry no MeSH headings.
  std::int64_t core_collection_records = 0;
  /// Values of the .csv files over a spreadsheet cell's 32,767 characters, and where the
  /// first one stands ("ti.csv abs of n12").
  std::int64_t values_over_cell = 0;
  std::string first_value_over_cell;
  /// Notes the bytes of the next line: its tag and its value, each perhaps cut to its
  /// field (an incomplete UTF-8 sequence at a cut end counts as valid). The byte-order
  /// mark of the first line does not count.
  void NoteText(std::string_view tag, std::string_view value, bool tag_cut, bool value_cut);
};

/// Creates the structure table and the empty output tables ti, mh, qualif and au in
/// work areas 1 to 4.
void DefineOutputTables(procedure::Program& p);

/// Creates the empty table ad (nr, aunr, ad: each author's affiliation) in its work area,
/// open; DefineOutputTables does so after the four tables.
void DefineAddressTable(procedure::Program& p);
/// Opens ad again in its work area (after every table was closed).
void OpenAddressTable(procedure::Program& p);

/// The PubMed MEDLINE reader (source choice "1"). Gives what it noted of the lines.
/// `download` says how data.txt is saved (UTF-16 and lines that end in CR alone are
/// decoded first).
RecordsRead ReadPubMed(procedure::Program& p, const Download& download = {});

/// The Web of Knowledge Medline reader. Gives what it noted of the lines; nothing when
/// the file held no record separator (a data.txt that went missing after it was looked
/// at): the message was shown and the run state cleared; the run ends there.
std::optional<RecordsRead> ReadWebOfKnowledge(procedure::Program& p,
                                              const Download& download = {});

}  // namespace korvane::import
