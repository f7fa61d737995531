// Analyses and exports: the heading vocabulary with the occurrence matrix and its SPSS
// labels, the overlay on the MeSH base map, the Web of Science search string, and the
// finishing copy that turns work files into clean output files.
#pragma once

#include <string_view>

#include "procedure/procedure.h"

namespace korvane::analysis {

/// Headings beyond this many make the matrix line too wide for a table field.
inline constexpr std::int64_t kMaxHeadings = 32762;

/// Copies `input` into `output`: the first `k` bytes lose their line breaks (replaced by
/// `r`), end-of-file bytes 26 become blanks, and the blanks at the very end are dropped.
void Finish(procedure::Program& p, std::string_view input, std::string_view output, int k,
            std::string_view r);

/// mh2.dbf, words.dbf, matrix.dbf, matrix.txt and labels.sps from mh.dbf.
void BuildVocabularyAndMatrix(procedure::Program& p);

/// pubmed2.dbf, vos.txt and pajek.vec from the base map korvane.dbf and mh2.dbf. The
/// tables stay open.
void BuildOverlay(procedure::Program& p);

/// string.wos from ti.dbf.
void WriteSearchString(procedure::Program& p);

}  // namespace korvane::analysis
