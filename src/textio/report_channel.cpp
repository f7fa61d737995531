// The report channel: SET(19) opens and closes the report file, and line output is
// copied into it while the report switch is on. Output is gathered into pieces of 64 KiB,
// so that a report of many short lines costs a few writes; the file is complete on disk
// once it is closed (by the next SET(19) or at the end of the run).
#include <algorithm>

#include "core/file_names.h"
#include "core/retry.h"
#include "textio/textio.h"

namespace korvane::textio {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

ReportChannel::ReportChannel(Context& ctx) : ctx_(ctx) {}

ReportChannel::~ReportChannel() { Close(/*quiet=*/true); }

void ReportChannel::Close(bool quiet) {
  if (!file_) return;
  if (quiet) {
    // Nothing can be raised any more: what is gathered goes out as far as it can.
    if (!pending_.empty()) file_->WriteAt(pos_, pending_.data(), pending_.size());
    pos_ += pending_.size();
    pending_.clear();
  } else if (!WritePending()) {
    return;  // the channel let go of the file
  }
  // The marker goes right after the last output; a failure here has nowhere to go.
  if (!plain_) file_->WriteAt(pos_, &kEndOfFile, 1);
  file_->Close();
  file_.reset();
  pos_ = 0;
}

std::string ReportChannel::SetFile(std::string_view name, bool additive) {
  std::string previous = name_;
  Close(/*quiet=*/false);
  name_.clear();
  ctx_.settings.alternate_file.clear();
  if (name.empty()) return previous;

  const std::string full = WithExtension(name, ".txt");
  ErrorRecord e = MakeError({.subsystem = subsystem::kTerm,
                             .gencode = gen::kCreate,
                             .subcode = sub::kOutputFile,
                             .filename = full,
                             .can_retry = true,
                             .can_default = true});
  std::unique_ptr<File> file;
  std::uint64_t pos = 0;
  const bool opened = RetryUntilDone(ctx_.errors, e, [&](int& oscode) {
    pos = 0;
    if (additive && ctx_.fs.Exists(full)) {
      IoResult<std::unique_ptr<File>> existing = ctx_.fs.Open(full, OpenMode::kReadWriteExclusive);
      oscode = existing.oscode;
      if (!existing.ok() || !existing.value) return false;
      IoResult<std::uint64_t> size = existing.value->Size();
      oscode = size.oscode;
      if (!size.ok()) return false;
      pos = size.value;
      // Output continues over a closing byte 26, so the file keeps a single marker.
      char last = 0;
      if (pos > 0) {
        IoResult<std::size_t> got = existing.value->ReadAt(pos - 1, &last, 1);
        oscode = got.oscode;
        if (oscode != 0) return false;
        if (got.ok() && got.value == 1 && last == kEndOfFile) --pos;
      }
      file = std::move(existing.value);
      return true;
    }
    IoResult<std::unique_ptr<File>> created = ctx_.fs.Open(full, OpenMode::kCreateExclusive);
    oscode = created.oscode;
    if (!created.ok() || !created.value) return false;
    file = std::move(created.value);
    return true;
  });
  plain_ = next_plain_;
  break_to_skip_ = next_plain_ && next_no_first_break_ && pos == 0 ? kLineEnd.size() : 0;
  next_plain_ = next_no_first_break_ = false;
  if (!opened) return previous;
  file_ = std::move(file);
  pos_ = pos;
  name_ = full;
  ctx_.settings.alternate_file = full;
  return previous;
}

void ReportChannel::Write(std::string_view bytes) {
  if (!ctx_.settings.alternate || !file_ || bytes.empty()) return;
  while (break_to_skip_ > 0 && !bytes.empty()) {
    if (bytes.front() != kLineEnd[kLineEnd.size() - break_to_skip_]) {
      break_to_skip_ = 0;
      break;
    }
    bytes.remove_prefix(1);
    --break_to_skip_;
  }
  if (bytes.empty()) return;
  pending_.append(bytes);
  if (pending_.size() >= kPiece) WritePending();
}

bool ReportChannel::WritePending() {
  std::string_view bytes = pending_;
  // A report file that stops short (a full disk) is a failure the user must hear of:
  // retry writes the rest; otherwise the channel lets go of the file and later output
  // reaches the screen only, as after a failed create.
  auto put = [&](int& oscode) {
    IoResult<std::size_t> done = file_->WriteAt(pos_, bytes.data(), bytes.size());
    // What did land stays counted, so later output never leaves a gap of stale bytes.
    const std::size_t landed = done.ok() ? bytes.size() : std::min(done.value, bytes.size());
    pos_ += landed;
    bytes.remove_prefix(landed);
    oscode = done.oscode;
    return done.ok();
  };
  // The error record is made only once a write has failed.
  int oscode = 0;
  if (bytes.empty() || put(oscode)) {
    pending_.clear();
    return true;
  }
  ErrorRecord e = MakeError({.subsystem = subsystem::kTerm,
                             .gencode = gen::kWrite,
                             .subcode = sub::kOutputWrite,
                             .filename = name_,
                             .can_retry = true,
                             .can_default = true});
  const bool written = RetryAfterFailure(ctx_.errors, e, oscode,
                                         [&](int& code) { return bytes.empty() || put(code); });
  pending_.clear();
  if (written) return true;
  file_->Close();
  file_.reset();
  pos_ = 0;
  name_.clear();
  ctx_.settings.alternate_file.clear();
  return false;
}

}  // namespace korvane::textio
