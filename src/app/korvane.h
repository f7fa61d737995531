// The run driver: the program's one procedure KORVANE, from the introductory screen to
// the search string.
#pragma once

namespace korvane::app {}
