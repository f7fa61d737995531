// Operations that the user may have tried again: the failure is launched through the
// run's handler, and while it answers Retry the operation runs once more.
#pragma once

#include <memory>
#include <string_view>

#include "core/context.h"
#include "core/errors.h"
#include "core/file_system.h"
#include "core/function_ref.h"

namespace korvane {

/// Runs `attempt` until it succeeds, launching `error` with the OS code the attempt set
/// after each failure. The same record goes out every round, so its TRIES count goes
/// up. False when the handler let the run go on without the operation (default).
bool RetryUntilDone(ErrorSystem& errors, ErrorRecord& error,
                    FunctionRef<bool(int& oscode)> attempt);

/// RetryUntilDone after a first attempt that the caller made itself and that failed with
/// `oscode`: `error` goes out first. For operations run often, whose record is made only
/// once they have failed.
bool RetryAfterFailure(ErrorSystem& errors, ErrorRecord& error, int oscode,
                       FunctionRef<bool(int& oscode)> attempt);

/// Opens `name` with `mode`, by RetryUntilDone with `error` (its file name and OS code
/// filled in). Null when the run goes on without the file.
std::unique_ptr<File> OpenWithRetry(Context& ctx, std::string_view name, OpenMode mode,
                                    ErrorRecord& error);

}  // namespace korvane
