// Files of the current directory through POSIX calls. Exclusive opens take an advisory
// lock, so that a file held by another program (or another handle of ours) reports the
// sharing violation 32 instead of being opened twice. A read-only open takes no lock:
// other programs may go on reading and writing the file, and a lock of theirs does not
// keep it from being read. The folder itself is held by a lock on its directory.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "file_system.h"

namespace korvane {
namespace {

int DosCode(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return kOsNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kOsPathNotFound;
    case EMFILE:
    case ENFILE:
      return kOsTooManyOpen;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EROFS:
    case EISDIR:
      return kOsAccessDenied;
    case EWOULDBLOCK:
      return kOsSharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the file-size limit (ulimit -f): to the user, a full disk
      return kOsDiskFull;
    default:
      return err;
  }
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { Close(); }

  IoResult<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n) {
      ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        return {done, DosCode(errno)};
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return {done, 0};
  }

  IoResult<std::size_t> WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(data);
    while (done < n) {
      ssize_t put = ::pwrite(fd_, in + done, n - done, static_cast<off_t>(offset + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return {done, DosCode(errno)};
      }
      if (put == 0) return {done, kOsDiskFull};
      done += static_cast<std::size_t>(put);
    }
    return {done, 0};
  }

  IoResult<std::uint64_t> Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return {0, DosCode(errno)};
    return {static_cast<std::uint64_t>(st.st_size), 0};
  }

  IoStatus Truncate(std::uint64_t size) override {
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return {DosCode(errno)};
    }
    return {};
  }

  std::optional<FileStamp> Stamp() override {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    auto nanoseconds = [](const struct timespec& t) {
      return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim),
                     nanoseconds(st.st_ctim)};
  }

  IoStatus Close() override {
    if (fd_ < 0) return {kOsAccessDenied};
    int rc = ::close(fd_);  // also releases the advisory lock
    fd_ = -1;
    return {rc == 0 ? 0 : DosCode(errno)};
  }

 private:
  int fd_;
};

}  // namespace

IoResult<std::unique_ptr<File>> PosixFileSystem::Open(std::string_view name, OpenMode mode) {
  std::string path(name);
  int flags = O_CLOEXEC;
  int lock = 0;
  switch (mode) {
    case OpenMode::kReadShared:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadWriteExclusive:
      flags |= O_RDWR;
      lock = LOCK_EX;
      break;
    case OpenMode::kCreateExclusive:
      // Not O_TRUNC: the file is emptied only once the lock is ours, so a file that
      // another program holds is left as it is.
      flags |= O_RDWR | O_CREAT;
      lock = LOCK_EX;
      break;
    case OpenMode::kAppendOrCreate:
      flags |= O_RDWR | O_CREAT;
      break;
  }
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return {nullptr, DosCode(errno)};
  if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    return {nullptr, err == EWOULDBLOCK ? kOsSharingViolation : DosCode(err)};
  }
  if (mode == OpenMode::kCreateExclusive && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return {nullptr, DosCode(err)};
  }
  return {std::make_unique<PosixFile>(fd), 0};
}

PosixFileSystem::~PosixFileSystem() { ReleaseFolder(); }

IoStatus PosixFileSystem::HoldFolder() {
  if (folder_fd_ >= 0) return {};
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened for reading cannot be held; the run goes on unheld.
  if (fd < 0) return {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return {err == EWOULDBLOCK ? kOsSharingViolation : 0};
  }
  folder_fd_ = fd;
  return {};
}

void PosixFileSystem::ReleaseFolder() {
  if (folder_fd_ < 0) return;
  ::close(folder_fd_);  // releases the lock
  folder_fd_ = -1;
}

IoStatus PosixFileSystem::Remove(std::string_view name) {
  std::string path(name);
  if (::unlink(path.c_str()) != 0) return {DosCode(errno)};
  return {};
}

bool PosixFileSystem::Exists(std::string_view name) {
  std::string path(name);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace korvane
