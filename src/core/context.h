// The services one run works with, made in main (or in a test) and handed down.
#pragma once

#include "clock.h"
#include "errors.h"
#include "file_system.h"
#include "settings.h"

namespace korvane {

struct Context {
  FileSystem& fs;
  Clock& clock;
  ErrorSystem& errors;
  Settings& settings;
};

}  // namespace korvane
