// Opening one download and reading its bytes: a regular file or a pipe, refused at once
// when it is a named FIFO, a device or a folder; gzip data inflated in pieces.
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

std::size_t ByteSource::Read(char* out, std::size_t size) {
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
