// Shared set-up of the table store tests: an in-memory disk, a fixed clock, and a handler
// that keeps every error record and answers from a script.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "support/expect_error.h"
#include "table/table_store.h"
#include "value/value.h"

namespace korvane::table {

using test::ExpectError;

class StringErrorStream final : public ErrorStream {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

enum class Answer { kQuit, kRetry, kDefault };

/// Keeps each record (with the routine stack at launch) and answers from `script`, then
/// with `fallback`. An answer the record does not allow is taken as Quit, which throws
/// RunEnd as the real handler's Quit does.
class RecordingHandler final : public ErrorHandler {
 public:
  HandlerAnswer Handle(ErrorSystem& errors, ErrorRecord& error) override {
    records.push_back(error);
    std::vector<std::string> names;
    for (const Frame& f : errors.stack().frames()) names.emplace_back(f.name);
    stacks.push_back(std::move(names));
    if (on_error) on_error(error);
    Answer answer = fallback;
    if (!script.empty()) {
      answer = script.front();
      script.pop_front();
    }
    if (answer == Answer::kRetry && error.can_retry) return HandlerAnswer::kTrue;
    if (answer == Answer::kDefault && error.can_default) return HandlerAnswer::kFalse;
    throw RunEnd{1};
  }

  const ErrorRecord& last() const { return records.back(); }

  std::vector<ErrorRecord> records;
  std::vector<std::vector<std::string>> stacks;
  std::deque<Answer> script;
  Answer fallback = Answer::kDefault;
  /// Runs before the answer, as a user would act before choosing Retry.
  std::function<void(const ErrorRecord&)> on_error;
};

/// The services of one run over a given file system.
struct Services {
  explicit Services(FileSystem& fs) : fs(fs), errors(err, fs, clock) {
    errors.SetHandler(&handler);
  }

  FileSystem& fs;
  FixedClock clock{LocalTime{2024, 5, 17, 10, 30, 0}};
  StringErrorStream err;
  ErrorSystem errors;
  Settings settings;
  Context ctx{fs, clock, errors, settings};
  RecordingHandler handler;
};

/// A store over an in-memory disk.
class TableTest : public testing::Test {
 protected:
  MemoryFileSystem disk;
  Services run{disk};
  TableStore store{run.ctx};

  RecordingHandler& handler() { return run.handler; }
  std::string File(std::string_view name) const { return disk.Contents(name); }
};

inline StructureRow Row(std::string_view name, std::string_view type, std::int64_t width,
                        std::int64_t decimals = 0) {
  return {Value::Text(name), Value::Text(type), Value::Integer(width), Value::Integer(decimals)};
}

inline std::uint32_t U16At(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint8_t>(bytes[offset]) |
         (static_cast<std::uint8_t>(bytes[offset + 1]) << 8);
}

inline std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
  return U16At(bytes, offset) | (U16At(bytes, offset + 2) << 16);
}

/// The bytes of record k of a data file image.
inline std::string RecordImage(const std::string& file, std::int64_t k) {
  const std::uint32_t header_length = U16At(file, 8);
  const std::uint32_t record_length = U16At(file, 10);
  return file.substr(header_length + static_cast<std::size_t>(k - 1) * record_length,
                     record_length);
}

}  // namespace korvane::table
