// Handle-based byte files: raw reads and writes at each handle's own position. Failures
// show in the results and in FERROR; the one raised error is FOPEN with a name that is
// not text.
#include <algorithm>

#include "textio/textio.h"
#include "value/number.h"

namespace korvane::textio {
namespace {

// This is the least a refill asks the file for; a larger request widens it. With reads of 100
// bytes, one file call of 65536 bytes serves 655 whole reads.
constexpr std::size_t kReadAhead = 64 * 1024;

}  // namespace

ByteFiles::ByteFiles(Context& ctx) : ctx_(ctx) {}

// Handles the program left open are closed here and their close results dropped. A slot whose file
// is null was already emptied by FCLOSE.
ByteFiles::~ByteFiles() {
  for (Open& open : handles_) {
    if (open.file) open.file->Close();
  }
}

// A handle is an index into handles_. Negative, too large and closed handles all give null, so
// callers need one test. Do not keep the pointer past FCLOSE, since Add may put another file in
// the same slot.
ByteFiles::Open* ByteFiles::Find(std::int64_t handle) {
  if (handle < 0 || static_cast<std::uint64_t>(handle) >= handles_.size()) return nullptr;
  Open& open = handles_[static_cast<std::size_t>(handle)];
  return open.file ? &open : nullptr;
}

// With 0, 1 and 2 open, closing 1 makes the next file 1 again, and the one after it 3. Since 0 is
// a valid handle, failure has to be -1.
std::int64_t ByteFiles::Add(std::unique_ptr<File> file, std::string_view name) {
  // The lowest free handle is reused, so handles stay small.
  for (std::size_t handle = 0; handle < handles_.size(); ++handle) {
    if (!handles_[handle].file) {
      // Replacing the whole slot also drops the read-ahead memory that FCLOSE leaves in place.
      handles_[handle] = Open{std::move(file), std::string(name), 0, {}, 0};
      return static_cast<std::int64_t>(handle);
    }
  }
  handles_.push_back(Open{std::move(file), std::string(name), 0, {}, 0});
  return static_cast<std::int64_t>(handles_.size() - 1);
}

std::int64_t ByteFiles::FOPEN(const Value& name) {
  if (!name.IsText()) {
    RaiseSubstitute(ctx_.errors, {.subsystem = subsystem::kBase,
                                  .gencode = gen::kArgument,
                                  .subcode = sub::kFopenArgument,
                                  .operation = "FOPEN",
                                  .args = {DisplayText(name)}});
    // Set after the raise, so a bad argument shows only in the result -1 and not as an OS error.
    error_ = 0;
    return -1;
  }
  IoResult<std::unique_ptr<File>> opened = ctx_.fs.Open(name.text(), OpenMode::kReadShared);
  error_ = opened.oscode;
  if (!opened.ok() || !opened.value) return -1;
  return Add(std::move(opened.value), name.text());
}

std::int64_t ByteFiles::FCREATE(std::string_view name) {
  IoResult<std::unique_ptr<File>> created = ctx_.fs.Open(name, OpenMode::kCreateExclusive);
  error_ = created.oscode;
  if (!created.ok() || !created.value) return -1;
  return Add(std::move(created.value), name);
}

// The buffer is never resized, and bytes past the returned count keep their old content. With a
// buffer of 10 bytes, n = 11 reads 10, while n = 12 reads nothing and leaves the error at 0.
std::int64_t ByteFiles::FREAD(std::int64_t handle, std::string& buffer, std::int64_t n) {
  error_ = 0;
  Open* open = Find(handle);
  if (open == nullptr) error_ = kOsInvalidHandle;
  if (open == nullptr || n <= 0) return 0;
  if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(buffer.size()) + 1) return 0;
  // A buffer one byte short of n passes the size test; reading only what fits keeps the
  // file position on the first byte not delivered, so no byte is lost.
  const std::size_t want = std::min(static_cast<std::size_t>(n), buffer.size());
  if (want == 0) return 0;
  std::size_t delivered = 0;
  while (delivered < want) {
    const std::uint64_t at = open->pos;
    // The window covers ahead_at up to ahead_at + ahead_size; with size 0 this test always asks
    // for a refill. With a window of 0 to 65535, position 65500 and 100 bytes wanted, 36 come from
    // memory and 64 after a refill at 65536.
    if (at < open->ahead_at || at >= open->ahead_at + open->ahead_size) {
      // Refill the read-ahead from the current position; a short read means the end.
      const std::size_t room = std::max(kReadAhead, want - delivered);
      if (open->ahead_capacity < room) {
        open->ahead = std::make_unique_for_overwrite<char[]>(room);
        open->ahead_capacity = room;
      }
      IoResult<std::size_t> got = open->file->ReadAt(at, open->ahead.get(), room);
      // A failed read leaves an empty window, so the next call goes to the file again.
      open->ahead_size = got.ok() ? std::min(got.value, room) : 0;
      open->ahead_at = at;
      // Bytes delivered before the failure still count, so a positive result can come with an
      // error set.
      if (!got.ok()) {
        error_ = got.oscode;
        break;
      }
      if (open->ahead_size == 0) break;
    }
    const std::size_t offset = static_cast<std::size_t>(at - open->ahead_at);
    const std::size_t take = std::min(want - delivered, open->ahead_size - offset);
    std::copy_n(open->ahead.get() + offset, take, buffer.data() + delivered);
    delivered += take;
    open->pos += take;
  }
  return static_cast<std::int64_t>(delivered);
}

std::int64_t ByteFiles::FWRITE(std::int64_t handle, std::string_view text) {
  return FWRITE(handle, text, static_cast<std::int64_t>(text.size()));
}

std::int64_t ByteFiles::FWRITE(std::int64_t handle, std::string_view text, std::int64_t n) {
  error_ = 0;
  Open* open = Find(handle);
  if (open == nullptr) error_ = kOsInvalidHandle;
  if (open == nullptr || n < 0) return 0;
  const std::size_t count =
      std::min(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(text.size()));
  // The bytes held may be about to change, by a write or a truncation, so the next FREAD must
  // fetch them anew.
  open->ahead_size = 0;
  // Writing nothing, through n = 0 or an empty text, cuts the file at the current position. The
  // result is 0 either way, so only the error tells success from failure.
  if (count == 0) {
    error_ = open->file->Truncate(open->pos).oscode;
    return 0;
  }
  IoResult<std::size_t> put = open->file->WriteAt(open->pos, text.data(), count);
  if (!put.ok()) {
    error_ = put.oscode;
    // Bytes that did land move the position, so a later write does not leave a hole.
    open->pos += std::min(put.value, count);
    return 0;
  }
  open->pos += count;
  return static_cast<std::int64_t>(count);
}

bool ByteFiles::FCLOSE(std::int64_t handle) {
  Open* open = Find(handle);
  if (open == nullptr) {
    error_ = kOsInvalidHandle;
    return false;
  }
  IoStatus st = open->file->Close();
  error_ = st.oscode;
  // The slot is freed even when Close reports a failure, so a handle cannot be closed twice.
  open->file.reset();
  open->name.clear();
  open->pos = 0;
  open->ahead_size = 0;
  open->ahead_at = 0;
  return st.ok();
}

int ByteFiles::FERASE(std::string_view name) {
  error_ = ctx_.fs.Remove(name).oscode;
  return error_ == 0 ? 0 : -1;
}

// Origin 1 counts from the current position, 2 from the end, and any other value from the start.
// In a file of 100 bytes, offset -10 with origin 2 gives 90. The read-ahead stays, since FREAD
// checks it against the position.
std::int64_t ByteFiles::FSEEK(std::int64_t handle, std::int64_t offset, int origin) {
  error_ = 0;
  Open* open = Find(handle);
  if (open == nullptr) {
    error_ = kOsInvalidHandle;
    return 0;
  }
  std::int64_t base = 0;
  if (origin == 1) {
    base = static_cast<std::int64_t>(open->pos);
  } else if (origin == 2) {
    IoResult<std::uint64_t> size = open->file->Size();
    if (!size.ok()) {
      error_ = size.oscode;
      return static_cast<std::int64_t>(open->pos);
    }
    base = static_cast<std::int64_t>(size.value);
  }
  // A target before the start leaves the position alone: from 5, offset -8 with origin 1 stays at
  // 5. A target past the end is accepted.
  if (base + offset >= 0) open->pos = static_cast<std::uint64_t>(base + offset);
  return static_cast<std::int64_t>(open->pos);
}

// The view points into the handle's slot, so it must not be used after FCLOSE. An unknown handle
// gives an empty name and leaves the error untouched.
std::string_view ByteFiles::FileName(std::int64_t handle) {
  Open* open = Find(handle);
  return open == nullptr ? std::string_view() : std::string_view(open->name);
}

}  // namespace korvane::textio
