// A new output file written in large pieces, its failures raised once each.
#include "export/export.h"

#include "core/errors.h"
#include "core/retry.h"

namespace korvane::exports {
namespace {

constexpr int kSubOutputFile = 2013;
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

OutputFile::OutputFile(Context& ctx, std::string name, std::string_view routine)
    : ctx_(ctx), name_(std::move(name)), routine_(routine) {
  ScopedRoutine in_routine(ctx_.errors.stack(), routine_);
  ErrorRecord e = MakeError("TERM", gen::kCreate, kSubOutputFile);
  e.can_retry = true;
  e.can_default = true;
  file_ = OpenWithRetry(ctx_, name_, OpenMode::kCreateExclusive, e);
}

OutputFile::~OutputFile() {
  if (!file_) return;
  Write(/*quiet=*/true);
  if (file_) file_->Close();
}

void OutputFile::Add(std::string_view bytes) {
  if (!file_) return;
  if (pending_.empty() && bytes.size() >= kPiece) {
    Write(bytes, /*quiet=*/false);  // a large piece goes out as it is, uncopied
    return;
  }
  pending_.append(bytes);
  if (pending_.size() >= kPiece) Write(/*quiet=*/false);
}

void OutputFile::Close() {
  if (!file_) return;
  Write(/*quiet=*/false);
  if (!file_) return;
  const IoStatus closed = file_->Close();
  file_.reset();
  if (!closed.ok()) {
    ScopedRoutine in_routine(ctx_.errors.stack(), routine_);
    ErrorRecord e = MakeError("TERM", gen::kWrite, kSubOutputFile);
    e.filename = name_;
    e.oscode = closed.oscode;
    e.can_default = true;
    ctx_.errors.Launch(e);
  }
}

void OutputFile::Write(bool quiet) {
  Write(pending_, quiet);
  pending_.clear();
}

void OutputFile::Write(std::string_view bytes, bool quiet) {
  auto put = [&](int& oscode) {
    const IoResult<std::size_t> done = file_->WriteAt(pos_, bytes.data(), bytes.size());
    const std::size_t landed = done.ok() ? bytes.size() : std::min(done.value, bytes.size());
    pos_ += landed;
    bytes.remove_prefix(landed);
    oscode = done.oscode;
    return done.ok();
  };
  int oscode = 0;
  if (bytes.empty() || put(oscode) || quiet) return;
  ScopedRoutine in_routine(ctx_.errors.stack(), routine_);
  ErrorRecord e = MakeError("TERM", gen::kWrite, kSubOutputFile);
  e.filename = name_;
  e.oscode = oscode;
  e.can_retry = true;
  e.can_default = true;
  bool written = false;
  while (!written && ctx_.errors.Launch(e) == LaunchResult::kRetry) {
    written = put(oscode);
    e.oscode = oscode;
  }
  if (!written) {
    file_->Close();
    file_.reset();
  }
}

void WriteOutputFile(Context& ctx, std::string_view name, std::string_view bytes,
                     std::string_view routine) {
  OutputFile file(ctx, std::string(name), routine);
  file.Add(bytes);
  file.Close();
}

}  // namespace korvane::exports
