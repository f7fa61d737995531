// A small error system for the value tests: an in-memory run whose handler records every
// record it is given and answers from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/errors.h"
#include "core/file_system.h"

namespace korvane::testing_value {

struct StringStream final : ErrorStream {
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// Answers from the script (then `fallback`); keeps a copy of each record.
struct RecordingHandler final : ErrorHandler {
  HandlerAnswer Handle(ErrorSystem&, ErrorRecord& error) override {
    records.push_back(error);
    if (quit) throw RunEnd{1};
    if (answers.empty()) return fallback;
    HandlerAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<HandlerAnswer> answers;
  HandlerAnswer fallback = HandlerAnswer::kNil;
  bool quit = false;  ///< answer Quit: end the run
  std::vector<ErrorRecord> records;
};

struct ValueFixture {
  ValueFixture() { errors.SetHandler(&handler); }
  StringStream err;
  MemoryFileSystem fs;
  FixedClock clock{{2026, 1, 2, 3, 4, 5}};
  ErrorSystem errors{err, fs, clock};
  RecordingHandler handler;
};

}  // namespace korvane::testing_value
