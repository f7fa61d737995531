// Byte files whose failures are raised: the files a phase reads and writes must never
// end short or stay behind unnoticed, so every failure goes to the error handler once,
// naming the file and the OS code, and the phase acts on the answer.
#include <algorithm>
#include <string>

#include "core/retry.h"
#include "textio/textio.h"

namespace korvane::textio {
namespace {

ErrorFields FileError(int gencode, int subcode, std::string_view name, bool retry) {
  return {.subsystem = subsystem::kSdf,
          .gencode = gencode,
          .subcode = subcode,
          .filename = std::string(name),
          .can_retry = retry,
          .can_default = true};
}

}  // namespace

std::int64_t ByteFileChecks::Open(std::string_view name, bool missing_quiet) {
  ScopedRoutine routine(errors_.stack(), "FOPEN");
  ErrorRecord e = MakeError(FileError(gen::kOpen, sub::kOpenData, name, true));
  std::int64_t handle = -1;
  RetryUntilDone(errors_, e, [&](int& oscode) {
    handle = files_.FOPEN(name);
    oscode = files_.FERROR();
    if (handle >= 0 || (missing_quiet && oscode == kOsNotFound)) return true;
    // As for an import: a refused read shows as a file another program holds.
    if (oscode == kOsAccessDenied) oscode = kOsSharingViolation;
    return false;
  });
  return handle;
}

std::int64_t ByteFileChecks::Create(std::string_view name) {
  ScopedRoutine routine(errors_.stack(), "FCREATE");
  ErrorRecord e = MakeError(FileError(gen::kCreate, sub::kCreateData, name, true));
  std::int64_t handle = -1;
  RetryUntilDone(errors_, e, [&](int& oscode) {
    handle = files_.FCREATE(name);
    oscode = files_.FERROR();
    return handle >= 0;
  });
  return handle;
}

std::int64_t ByteFileChecks::Read(std::int64_t handle, std::string& buffer, std::int64_t n) {
  if (handle < 0) return 0;
  const std::int64_t got = files_.FREAD(handle, buffer, n);
  const int oscode = files_.FERROR();
  if (oscode == 0) return got;
  ScopedRoutine routine(errors_.stack(), "FREAD");
  ErrorFields e = FileError(gen::kRead, sub::kRead, files_.FileName(handle), false);
  e.oscode = oscode;
  Raise(errors_, std::move(e));
  return -1;
}

bool ByteFileChecks::Write(std::int64_t handle, std::string_view text) {
  if (handle < 0) return false;
  ScopedRoutine routine(errors_.stack(), "FWRITE");
  std::int64_t at = files_.FSEEK(handle, 0, 1);
  auto write = [&](int& oscode) {
    if (text.empty() || files_.FWRITE(handle, text) == static_cast<std::int64_t>(text.size())) {
      return true;
    }
    oscode = files_.FERROR();
    // What landed stays; a retry writes the rest right after it.
    const std::int64_t now = files_.FSEEK(handle, 0, 1);
    const std::int64_t landed =
        std::clamp<std::int64_t>(now - at, 0, static_cast<std::int64_t>(text.size()));
    text.remove_prefix(static_cast<std::size_t>(landed));
    at = now;
    return false;
  };
  int oscode = 0;
  if (write(oscode)) return true;
  // Made once a write has failed; the same record goes out every round.
  ErrorRecord e = MakeError(FileError(gen::kWrite, sub::kWrite, files_.FileName(handle), true));
  return RetryAfterFailure(errors_, e, oscode, write);
}

bool ByteFileChecks::Close(std::int64_t handle) {
  if (handle < 0) return false;
  const std::string name(files_.FileName(handle));
  if (files_.FCLOSE(handle)) return true;
  ScopedRoutine routine(errors_.stack(), "FCLOSE");
  ErrorFields e = FileError(gen::kWrite, sub::kWrite, name, false);
  e.oscode = files_.FERROR();
  Raise(errors_, std::move(e));
  return false;
}

}  // namespace korvane::textio
