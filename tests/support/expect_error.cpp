// The field-by-field comparison behind ExpectError.
#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane::test {
namespace {

std::string Show(const std::string& s) { return "\"" + s + "\""; }
std::string Show(int n) { return std::to_string(n); }
std::string Show(bool b) { return b ? "true" : "false"; }
std::string Show(const std::vector<std::string>& list) {
  std::string out = "{";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i > 0 ? ", " : "") + Show(list[i]);
  return out + "}";
}

template <typename T>
void Compare(std::ostringstream& diff, const char* name, const T& actual,
             const std::optional<T>& expected) {
  if (expected && actual != *expected) {
    diff << "\n  " << name << ": " << Show(actual) << ", expected " << Show(*expected);
  }
}

}  // namespace

ErrorRecord DataOpenError() {
  return MakeError({.subsystem = subsystem::kSdf,
                    .gencode = gen::kOpen,
                    .subcode = sub::kOpenData,
                    .filename = "data.txt",
                    .oscode = kOsNotFound,
                    .can_retry = true,
                    .can_default = true});
}

void ExpectError(const ErrorRecord& record, const ExpectedError& expected,
                 std::source_location where) {
  std::ostringstream diff;
  Compare(diff, "subsystem", record.subsystem, expected.subsystem);
  Compare(diff, "gencode", record.gencode, expected.gencode);
  Compare(diff, "subcode", record.subcode, expected.subcode);
  Compare(diff, "operation", record.operation, expected.operation);
  Compare(diff, "filename", record.filename, expected.filename);
  Compare(diff, "oscode", record.oscode, expected.oscode);
  Compare(diff, "can_retry", record.can_retry, expected.can_retry);
  Compare(diff, "can_default", record.can_default, expected.can_default);
  Compare(diff, "can_substitute", record.can_substitute, expected.can_substitute);
  Compare(diff, "args", record.args, expected.args);
  Compare(diff, "description", std::string(record.Description()), expected.description);
  Compare(diff, "tries", record.tries, expected.tries);
  Compare(diff, "message", ERRORMESSAGE(record), expected.message);
  if (diff.str().empty()) return;
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
      << "error record \"" << ERRORMESSAGE(record) << "\" differs:" << diff.str();
}

}  // namespace korvane::test
