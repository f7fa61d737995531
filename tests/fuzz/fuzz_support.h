// What the fuzz targets share: the services of a run on an in-memory disk, with a
// handler that lets every operation go on where it can (Default) and ends the run as
// Quit does where it cannot.
#pragma once

#include <string>
#include <string_view>

#include "core/context.h"

namespace korvane::fuzz {

class DiscardStream final : public ErrorStream {
 public:
  void Write(std::string_view) override {}
};

class GoOnHandler final : public ErrorHandler {
 public:
  HandlerAnswer Handle(ErrorSystem& errors, ErrorRecord& error) override {
    if (error.gencode == gen::kZeroDivisor && error.can_substitute) return HandlerAnswer::kZero;
    if (error.can_default) return HandlerAnswer::kFalse;
    errors.ERRORLEVEL(1);
    throw RunEnd{1};
  }
};

struct MemoryServices {
  MemoryServices() { errors.SetHandler(&handler); }
  MemoryFileSystem disk;
  FixedClock clock{{2026, 12, 15, 9, 30, 0}};
  DiscardStream err;
  ErrorSystem errors{err, disk, clock, "korvane"};
  Settings settings;
  Context ctx{disk, clock, errors, settings};
  GoOnHandler handler;
};

}  // namespace korvane::fuzz
