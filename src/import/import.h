// Record import: the output tables and the two readers of data.txt.
#pragma once

#include "procedure/procedure.h"

namespace korvane::import {

/// Creates the structure table and the empty output tables ti, mh, qualif and au in
/// work areas 1 to 4.
void DefineOutputTables(procedure::Program& p);

/// Creates the empty table ad (nr, aunr, ad: each author's affiliation) in its work area,
/// open; DefineOutputTables does so after the four tables.
void DefineAddressTable(procedure::Program& p);
/// Opens ad again in its work area (after every table was closed).
void OpenAddressTable(procedure::Program& p);

/// The PubMed MEDLINE reader (source choice "1").
void ReadPubMed(procedure::Program& p);

/// The Web of Knowledge Medline reader. False when the file held no record separator:
/// the message was shown, the run state cleared, and the run ends with exit code 0.
bool ReadWebOfKnowledge(procedure::Program& p);

}  // namespace korvane::import
