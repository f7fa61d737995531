// Handle-based byte files: raw reads and writes at each handle's own position. Failures
// show only in the results; the one raised error is FOPEN with a name that is not text.
#include <algorithm>

#include "textio/textio.h"
#include "value/number.h"

namespace korvane::textio {
namespace {

constexpr int kSubFopenArgument = 2021;
constexpr std::size_t kReadAhead = 64 * 1024;

}  // namespace

ByteFiles::ByteFiles(Context& ctx) : ctx_(ctx) {}

ByteFiles::~ByteFiles() {
  for (Open& open : handles_) {
    if (open.file) open.file->Close();
  }
}

ByteFiles::Open* ByteFiles::Find(std::int64_t handle) {
  if (handle < 0 || static_cast<std::uint64_t>(handle) >= handles_.size()) return nullptr;
  Open& open = handles_[static_cast<std::size_t>(handle)];
  return open.file ? &open : nullptr;
}

std::int64_t ByteFiles::Add(std::unique_ptr<File> file) {
  // The lowest free handle is reused, so handles stay small.
  for (std::size_t handle = 0; handle < handles_.size(); ++handle) {
    if (!handles_[handle].file) {
      handles_[handle] = Open{std::move(file), 0, {}, 0};
      return static_cast<std::int64_t>(handle);
    }
  }
  handles_.push_back(Open{std::move(file), 0, {}, 0});
  return static_cast<std::int64_t>(handles_.size() - 1);
}

std::int64_t ByteFiles::FOPEN(const Value& name) {
  if (!name.IsText()) {
    ErrorRecord e = MakeError("BASE", gen::kArgument, kSubFopenArgument);
    e.operation = "FOPEN";
    e.args.push_back(DisplayText(name));
    e.can_substitute = true;
    ctx_.errors.LaunchSubstitute(e);
    return -1;
  }
  IoResult<std::unique_ptr<File>> opened = ctx_.fs.Open(name.text(), OpenMode::kReadShared);
  if (!opened.ok() || !opened.value) return -1;
  return Add(std::move(opened.value));
}

std::int64_t ByteFiles::FCREATE(std::string_view name) {
  IoResult<std::unique_ptr<File>> created = ctx_.fs.Open(name, OpenMode::kCreateExclusive);
  if (!created.ok() || !created.value) return -1;
  return Add(std::move(created.value));
}

std::int64_t ByteFiles::FREAD(std::int64_t handle, std::string& buffer, std::int64_t n) {
  Open* open = Find(handle);
  if (open == nullptr || n <= 0) return 0;
  if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(buffer.size()) + 1) return 0;
  // A buffer one byte short of n passes the size test; reading only what fits keeps the
  // file position on the first byte not delivered, so no byte is lost.
  const std::size_t want = std::min(static_cast<std::size_t>(n), buffer.size());
  if (want == 0) return 0;
  std::size_t delivered = 0;
  while (delivered < want) {
    const std::uint64_t at = open->pos;
    if (at < open->ahead_at || at >= open->ahead_at + open->ahead.size()) {
      // Refill the read-ahead from the current position; a short read means the end.
      open->ahead.resize(std::max(kReadAhead, want - delivered));
      IoResult<std::size_t> got = open->file->ReadAt(at, open->ahead.data(), open->ahead.size());
      open->ahead.resize(got.ok() ? std::min(got.value, open->ahead.size()) : 0);
      open->ahead_at = at;
      if (!got.ok() && delivered == 0) return 0;
      if (open->ahead.empty()) break;
    }
    const std::size_t offset = static_cast<std::size_t>(at - open->ahead_at);
    const std::size_t take = std::min(want - delivered, open->ahead.size() - offset);
    std::copy_n(open->ahead.data() + offset, take, buffer.data() + delivered);
    delivered += take;
    open->pos += take;
  }
  return static_cast<std::int64_t>(delivered);
}

std::int64_t ByteFiles::FWRITE(std::int64_t handle, std::string_view text) {
  return FWRITE(handle, text, static_cast<std::int64_t>(text.size()));
}

std::int64_t ByteFiles::FWRITE(std::int64_t handle, std::string_view text, std::int64_t n) {
  Open* open = Find(handle);
  if (open == nullptr || n < 0) return 0;
  const std::size_t count =
      std::min(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(text.size()));
  open->ahead.clear();
  if (count == 0) {
    open->file->Truncate(open->pos);
    return 0;
  }
  IoResult<std::size_t> put = open->file->WriteAt(open->pos, text.data(), count);
  if (!put.ok()) {
    // Bytes that did land move the position, so a later write does not leave a hole.
    open->pos += std::min(put.value, count);
    return 0;
  }
  open->pos += count;
  return static_cast<std::int64_t>(count);
}

bool ByteFiles::FCLOSE(std::int64_t handle) {
  Open* open = Find(handle);
  if (open == nullptr) return false;
  IoStatus st = open->file->Close();
  open->file.reset();
  open->pos = 0;
  open->ahead.clear();
  open->ahead_at = 0;
  return st.ok();
}

int ByteFiles::FERASE(std::string_view name) { return ctx_.fs.Remove(name).ok() ? 0 : -1; }

}  // namespace korvane::textio
