// The services one run works with, made in main (or in a test) and handed down.
#pragma once

#include <utility>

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

/// Raise (errors.h) through the run's error system.
inline LaunchResult Raise(Context& ctx, ErrorFields fields) {
  return Raise(ctx.errors, std::move(fields));
}

}  // namespace korvane
