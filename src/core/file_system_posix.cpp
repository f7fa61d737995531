// Files of the current directory through POSIX calls. Exclusive opens take advisory
// locks of both kinds (flock and a record lock), so that a file held by another program
// (or another handle of ours) reports the sharing violation 32 instead of being opened
// twice. A shared read takes no lock: other programs may go on reading and writing the
// file, and a lock of theirs does not keep it from being read. Only regular files are
// opened, and nothing is written through a link. The folder itself is held by a lock on
// its directory.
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

namespace {

// Takes the file's locks: a whole-file lock (flock) and a record lock over the whole
// file on the open file description (fcntl), so that another program holding the file
// with either kind keeps it from us, and both kinds of ours keep it from others. 0, 32
// when someone else holds the file, or the OS code of a failure.
int TakeLocks(int fd, bool exclusive) {
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? kOsSharingViolation : DosCode(errno);
  }
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however the file grows
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return kOsSharingViolation;
  // No record locks of this kind here (an older system or a file system without them):
  // the flock stands, and a record lock of another process still counts below.
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
#endif
  if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) return kOsSharingViolation;
  return 0;
}

// Transfers wait for the file from here on; the open itself never waited (O_NONBLOCK).
void ClearNonBlock(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

IoResult<std::unique_ptr<File>> Opened(int fd) {
  ClearNonBlock(fd);
  return {std::make_unique<PosixFile>(fd), 0};
}

IoResult<std::unique_ptr<File>> Refused(int fd, int oscode) {
  ::close(fd);
  return {nullptr, oscode};
}

// An existing regular file. A pipe, a device or a directory is refused at once: the open
// does not wait for the other end of a pipe (O_NONBLOCK), and reads never meet it.
IoResult<std::unique_ptr<File>> OpenExisting(const std::string& path, int flags, int lock) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  // A link where no link may be followed (ELOOP) is refused like a file we may not open.
  if (fd < 0) return {nullptr, errno == ELOOP ? kOsAccessDenied : DosCode(errno)};
  struct stat st;
  if (::fstat(fd, &st) != 0) return Refused(fd, DosCode(errno));
  if (!S_ISREG(st.st_mode)) return Refused(fd, kOsAccessDenied);
  if (lock != 0) {
    if (const int code = TakeLocks(fd, lock == LOCK_EX); code != 0) return Refused(fd, code);
  }
  return Opened(fd);
}

// How many times a name that changes under our hands is looked at again.
constexpr int kRounds = 8;

// Removes what stands under the name so that a file of our own can take its place: a
// link (its target stays as it is), a file that other names share, a pipe or a device, a
// file we may not write. 0, or the code of the failure (a directory, a folder we may
// not change).
int Unname(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return DosCode(errno);
}

// A new, empty file under the name, of our own and locked. An existing regular file of
// this name alone is emptied in place (keeping its permissions) once its locks are ours;
// anything else under the name is replaced, never written through.
IoResult<std::unique_ptr<File>> CreateNew(const std::string& path) {
  for (int round = 0; round < kRounds; ++round) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      if (::fstat(fd, &st) != 0) return Refused(fd, DosCode(errno));
      if (S_ISREG(st.st_mode)) {
        // Emptied only once the locks are ours: a file another program holds stays as
        // it is.
        if (const int code = TakeLocks(fd, true); code != 0) return Refused(fd, code);
        if (st.st_nlink == 1) {
          if (::ftruncate(fd, 0) != 0) return Refused(fd, DosCode(errno));
          return Opened(fd);
        }
      }
      ::close(fd);
    } else {
      const int err = errno;
      if (err == ENOENT) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    0644);
        if (fd >= 0) {
          if (const int code = TakeLocks(fd, true); code != 0) return Refused(fd, code);
          return Opened(fd);
        }
        if (errno == EEXIST) continue;  // made meanwhile: look at it again
        return {nullptr, DosCode(errno)};
      }
      // A link (ELOOP), a file we may not write (EACCES, EPERM, ETXTBSY), a socket
      // (ENXIO) is replaced; anything else (a directory: EISDIR) is the failure.
      if (err != ELOOP && err != EACCES && err != EPERM && err != ETXTBSY && err != ENXIO) {
        return {nullptr, DosCode(err)};
      }
    }
    if (const int code = Unname(path); code != 0) return {nullptr, code};
  }
  return {nullptr, kOsAccessDenied};
}

// The log: appended to while it is a regular file of this name alone, else replaced.
IoResult<std::unique_ptr<File>> AppendFile(const std::string& path) {
  for (int round = 0; round < kRounds; ++round) {
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd >= 0) {
      struct stat st;
      if (::fstat(fd, &st) != 0) return Refused(fd, DosCode(errno));
      if (S_ISREG(st.st_mode) && st.st_nlink == 1) return Opened(fd);
      ::close(fd);
    } else if (errno != ELOOP && errno != ENXIO) {
      return {nullptr, DosCode(errno)};
    }
    if (const int code = Unname(path); code != 0) return {nullptr, code};
  }
  return {nullptr, kOsAccessDenied};
}

}  // namespace

IoResult<std::unique_ptr<File>> PosixFileSystem::Open(std::string_view name, OpenMode mode) {
  const std::string path(name);
  switch (mode) {
    case OpenMode::kReadShared:
      return OpenExisting(path, O_RDONLY, 0);
    case OpenMode::kReadDenyWrite:
      return OpenExisting(path, O_RDONLY, LOCK_SH);
    case OpenMode::kReadWriteExclusive:
      return OpenExisting(path, O_RDWR | O_NOFOLLOW, LOCK_EX);
    case OpenMode::kCreateExclusive:
      return CreateNew(path);
    case OpenMode::kAppendOrCreate:
      return AppendFile(path);
  }
  return {nullptr, kOsAccessDenied};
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

IoStatus PosixFileSystem::Rename(std::string_view from, std::string_view to) {
  const std::string source(from), target(to);
  if (::rename(source.c_str(), target.c_str()) != 0) return {DosCode(errno)};
  return {};
}

bool PosixFileSystem::Exists(std::string_view name) {
  std::string path(name);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace korvane
