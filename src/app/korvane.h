// The run driver: the program's one procedure KORVANE, from the introductory screen to
// the search string.
#pragma once

#include "procedure/procedure.h"

namespace korvane::app {

/// Web address of the page that offers the base maps, shown on the closing screen.
extern const char* const kBaseMapUrl;

/// Runs the program's procedure once. Returns the exit code of a normal end (0); Quit,
/// cancel and unrecoverable errors unwind with RunEnd / FatalEnd.
int KORVANE(procedure::Program& p);

}  // namespace korvane::app
