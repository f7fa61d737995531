// Opening one download and reading its bytes: a regular file or a pipe, refused at once
// when it is a named FIFO, a device or a folder; gzip data inflated in pieces.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records/internal.h"

namespace korvane::records::internal {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// A pipe that a process gives us (`<(cat x)`, standard input) has a writer already; a
// FIFO in the file system may have none and would wait for ever.
bool IsAnonymousPipe(int fd) {
  char link[64];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
  return n > 5 && std::string_view(link, static_cast<std::size_t>(n)).substr(0, 5) == "pipe:";
}

}  // namespace

ByteSource::ByteSource(const std::string& path) : path_(path), input_(kPiece) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw RecordError(path, "", "cannot be read (" + Reason(errno) + ")");
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int error = errno;
    ::close(fd_);
    throw RecordError(path, "", "cannot be read (" + Reason(error) + ")");
  }
  regular_ = S_ISREG(st.st_mode);
  const char* refusal = nullptr;
  if (S_ISDIR(st.st_mode)) {
    refusal = "cannot be read (a folder)";
  } else if (S_ISFIFO(st.st_mode)) {
    if (!IsAnonymousPipe(fd_)) refusal = "cannot be read (a named pipe, which may never end)";
  } else if (!regular_) {
    refusal = "cannot be read (a device, not a file)";
  }
  if (refusal != nullptr) {
    ::close(fd_);
    throw RecordError(path, "", refusal);
  }
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);

  // The gzip magic: the first two bytes, kept as the inflater's first input.
  std::size_t got = 0;
  while (got < 2) {
    const std::size_t n = ReadRaw(reinterpret_cast<char*>(input_.data()) + got, 2 - got);
    if (n == 0) break;
    got += n;
  }
  z_.next_in = input_.data();
  z_.avail_in = static_cast<uInt>(got);
  gzip_ = got == 2 && input_[0] == 0x1f && input_[1] == 0x8b;
  if (gzip_ && inflateInit2(&z_, 15 + 16) != Z_OK) {
    ::close(fd_);
    throw RecordError(path, "", "cannot be read (out of memory)");
  }
}

ByteSource::~ByteSource() {
  if (ahead_) {
    {
      std::lock_guard<std::mutex> lock(ahead_->mutex);
      ahead_->stop = true;
    }
    ahead_->changed.notify_all();
    ahead_->thread.join();
  }
  if (gzip_) inflateEnd(&z_);
  if (fd_ >= 0) ::close(fd_);
}

void ByteSource::Fail(const std::string& message) const {
  throw RecordError(path_, "byte " + std::to_string(offset_), message);
}

std::size_t ByteSource::ReadRaw(char* out, std::size_t size) {
  if (raw_end_) return 0;
  while (true) {
    const ssize_t n = ::read(fd_, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot be read (" + Reason(errno) + ")");
    if (n == 0) raw_end_ = true;
    raw_offset_ += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }
}

// More compressed input after what the inflater took; false at the end of the file.
bool ByteSource::FillInput() {
  const std::size_t n = ReadRaw(reinterpret_cast<char*>(input_.data()), input_.size());
  z_.next_in = input_.data();
  z_.avail_in = static_cast<uInt>(n);
  return n > 0;
}

std::size_t ByteSource::Inflate(char* out, std::size_t size) {
  z_.next_out = reinterpret_cast<Bytef*>(out);
  z_.avail_out = static_cast<uInt>(size);
  while (z_.avail_out == size) {
    if (member_end_) {
      // A member ended: another may follow; nothing else may.
      if (z_.avail_in == 0 && !FillInput()) return 0;
      if (z_.next_in[0] != 0x1f) Fail("not gzip data after the end of the compressed stream");
      inflateReset(&z_);
      member_end_ = false;
    }
    if (z_.avail_in == 0 && !FillInput()) Fail("gzip data cut short (the file is truncated)");
    const int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      member_end_ = true;
    } else if (rc == Z_MEM_ERROR) {
      Fail("cannot be read (out of memory)");
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      Fail(std::string("broken gzip data (") + (z_.msg != nullptr ? z_.msg : "inflate failed") + ")");
    }
  }
  return size - z_.avail_out;
}

// Pieces in flight between the inflating thread and the reader.
constexpr std::size_t kAheadPieces = 4;

void ByteSource::InflateAhead() {
  if (!gzip_ || ahead_) return;
  ahead_ = std::make_unique<Ahead>();
  for (std::size_t i = 0; i < kAheadPieces; ++i) ahead_->spare.emplace_back();
  ahead_->thread = std::thread([this] { InflateLoop(); });
}

// The inflating thread: a spare piece filled and queued, until the end, an error or a
// stop. The bytes it counts are those of the pieces it made, so an error names its place.
void ByteSource::InflateLoop() {
  Ahead& a = *ahead_;
  std::uint64_t made = offset_;
  while (true) {
    std::string piece;
    {
      std::unique_lock<std::mutex> lock(a.mutex);
      a.changed.wait(lock, [&] { return a.stop || !a.spare.empty(); });
      if (a.stop) return;
      piece = std::move(a.spare.back());
      a.spare.pop_back();
    }
    std::exception_ptr error;
    bool end = false;
    piece.resize(kPiece);
    std::size_t filled = 0;
    try {
      while (filled < piece.size()) {
        offset_ = made + filled;
        const std::size_t n = Inflate(piece.data() + filled, piece.size() - filled);
        if (n == 0) {
          end = true;
          break;
        }
        filled += n;
      }
    } catch (...) {
      error = std::current_exception();
    }
    piece.resize(filled);
    made += filled;
    {
      std::lock_guard<std::mutex> lock(a.mutex);
      if (filled > 0) a.ready.push_back(std::move(piece));
      a.error = error;
      a.end = end || error;
    }
    a.changed.notify_all();
    if (end || error) return;
  }
}

// The next bytes of the pieces the thread made.
std::size_t ByteSource::Fetch(char* out, std::size_t size) {
  Ahead& a = *ahead_;
  if (a.used == a.current.size()) {
    std::unique_lock<std::mutex> lock(a.mutex);
    a.spare.push_back(std::move(a.current));
    a.changed.notify_all();
    a.changed.wait(lock, [&] { return !a.ready.empty() || a.end; });
    if (a.ready.empty()) {
      if (a.error) std::rethrow_exception(a.error);
      a.current.clear();
      a.used = 0;
      return 0;
    }
    a.current = std::move(a.ready.front());
    a.ready.pop_front();
    a.used = 0;
  }
  const std::size_t n = std::min(size, a.current.size() - a.used);
  std::memcpy(out, a.current.data() + a.used, n);
  a.used += n;
  return n;
}

std::size_t ByteSource::Read(char* out, std::size_t size) {
  if (ahead_) return Fetch(out, size);
  std::size_t n = 0;
  if (gzip_) {
    n = Inflate(out, size);
  } else if (z_.avail_in > 0) {
    // The bytes the magic check took.
    n = std::min<std::size_t>(z_.avail_in, size);
    std::memcpy(out, z_.next_in, n);
    z_.next_in += n;
    z_.avail_in -= static_cast<uInt>(n);
  } else {
    n = ReadRaw(out, size);
  }
  offset_ += n;
  return n;
}

}  // namespace korvane::records::internal
