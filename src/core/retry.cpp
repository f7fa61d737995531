// The retry loop of file operations.
#include "core/retry.h"

namespace korvane {

bool RetryUntilDone(ErrorSystem& errors, ErrorRecord& error,
                    FunctionRef<bool(int& oscode)> attempt) {
  int oscode = 0;
  if (attempt(oscode)) return true;
  return RetryAfterFailure(errors, error, oscode, attempt);
}

bool RetryAfterFailure(ErrorSystem& errors, ErrorRecord& error, int oscode,
                       FunctionRef<bool(int& oscode)> attempt) {
  for (;;) {
    error.oscode = oscode;
    if (errors.Launch(error) != LaunchResult::kRetry) return false;
    oscode = 0;
    if (attempt(oscode)) return true;
  }
}

std::unique_ptr<File> OpenWithRetry(Context& ctx, std::string_view name, OpenMode mode,
                                    ErrorRecord& error) {
  error.filename = std::string(name);
  std::unique_ptr<File> file;
  RetryUntilDone(ctx.errors, error, [&](int& oscode) {
    IoResult<std::unique_ptr<File>> opened = ctx.fs.Open(name, mode);
    oscode = opened.oscode;
    if (!opened.ok() || !opened.value) return false;
    file = std::move(opened.value);
    return true;
  });
  return file;
}

}  // namespace korvane
