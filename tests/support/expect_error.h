// Checks an error record against the fields a test names:
//   ExpectError(handler().last(), {.subsystem = "DBFNTX", .subcode = 1020, .filename = "x.dbf"});
// Only the fields given are compared; a mismatch fails the test at the caller's line with
// every differing field and the record's message.
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "core/errors.h"

namespace korvane::test {

/// The expected fields of an error record, in the order of ErrorFields, then the launch
/// count and the message text.
struct ExpectedError {
  std::optional<std::string> subsystem = std::nullopt;
  std::optional<int> gencode = std::nullopt;
  std::optional<int> subcode = std::nullopt;
  std::optional<std::string> operation = std::nullopt;
  std::optional<std::string> filename = std::nullopt;
  std::optional<int> oscode = std::nullopt;
  std::optional<bool> can_retry = std::nullopt;
  std::optional<bool> can_default = std::nullopt;
  std::optional<bool> can_substitute = std::nullopt;
  std::optional<std::vector<std::string>> args = std::nullopt;
  std::optional<std::string> description = std::nullopt;  ///< as shown: Description()
  std::optional<int> tries = std::nullopt;
  std::optional<std::string> message = std::nullopt;  ///< ERRORMESSAGE
};

/// A record to launch in tests: the open error of a missing data.txt ("Error SDF/1001  Open
/// error: data.txt", OS code 2), retry and default offered.
ErrorRecord DataOpenError();

/// Adds a test failure at `where` naming each field of `record` that differs.
void ExpectError(const ErrorRecord& record, const ExpectedError& expected,
                 std::source_location where = std::source_location::current());

}  // namespace korvane::test
