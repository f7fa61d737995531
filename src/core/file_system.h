// File access for tables, text files, byte files and the fatal-error log.
// Real: PosixFileSystem (WindowsFileSystem on Windows). In memory: MemoryFileSystem.
// Neither ever throws; failures come back as DOS-style OS codes (2 not found, 3 path not
// found, 4 too many open files, 5 access denied, 32 sharing violation, others as the
// platform gives them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_codes.h"

namespace korvane {

/// Result of a platform call: a value, or a nonzero DOS-style OS code.
template <typename T>
struct IoResult {
  T value{};
  int oscode = 0;
  bool ok() const { return oscode == 0; }
};

struct IoStatus {
  int oscode = 0;
  bool ok() const { return oscode == 0; }
};

/// Every mode opens regular files only: a directory, a pipe or a device under the name
/// gives 5 at once, without waiting for a writer or reader at its other end. Files are
/// written only under their own name in the folder: a mode that writes never follows a
/// link there, and one that creates replaces a link (its target untouched) or a file that
/// other names share by a new file of its own.
enum class OpenMode {
  kReadShared,          ///< existing file, read only; others may read and write it
  kReadDenyWrite,       ///< existing file, read only; others may read it, nobody may hold
                        ///< it for writing (32 while someone does)
  kReadWriteExclusive,  ///< existing file, read and write, nobody else may open it
  kCreateExclusive,     ///< create or empty to 0 bytes, read and write, no sharing
  kAppendOrCreate,      ///< open for appending (created when missing), shared
};

/// What tells one state of a file's contents from another: the file (volume and file
/// number) and its size and times of last change. A file whose stamp is unchanged since
/// a program last wrote it still holds what that program wrote.
struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
};

/// An open file. All transfers are positional; nothing is buffered behind the caller's back.
class File {
 public:
  virtual ~File() = default;
  /// Reads up to n bytes at offset; fewer only at the end of the file.
  virtual IoResult<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t n) = 0;
  /// Writes n bytes at offset; a short count comes back as an error (disk full: 112).
  virtual IoResult<std::size_t> WriteAt(std::uint64_t offset, const void* data, std::size_t n) = 0;
  virtual IoResult<std::uint64_t> Size() = 0;
  /// Cuts or extends the file to size bytes.
  virtual IoStatus Truncate(std::uint64_t size) = 0;
  /// Releases the file; further calls fail. Called by the destructor when not called before.
  virtual IoStatus Close() = 0;
  /// The stamp of the file as it is now; none where the platform cannot tell.
  virtual std::optional<FileStamp> Stamp() { return std::nullopt; }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual IoResult<std::unique_ptr<File>> Open(std::string_view name, OpenMode mode) = 0;
  virtual IoStatus Remove(std::string_view name) = 0;
  virtual bool Exists(std::string_view name) = 0;
  /// Gives the file `from` the name `to` in one step, replacing a file of that name (a
  /// link there is replaced, never followed): a reader of `to` sees the old file or the
  /// new one, never a part. 2 when `from` is missing. A file system that cannot rename
  /// answers 5 and changes nothing.
  virtual IoStatus Rename(std::string_view from, std::string_view to) {
    (void)from;
    (void)to;
    return {kOsAccessDenied};
  }
  /// Holds the current folder for one run, until ReleaseFolder, without creating any
  /// file in it: 32 (sharing violation) while another run holds it. A file system that
  /// cannot hold a folder answers 0 and holds nothing.
  virtual IoStatus HoldFolder() { return {}; }
  virtual void ReleaseFolder() {}
};

#ifdef _WIN32
/// Files of the current directory through the Win32 file calls, with their share modes:
/// an exclusive open shares nothing, so a file another program holds gives the system's
/// own sharing violation (32); a read-only open shares reading and writing. The folder is
/// held by a handle on the directory whose share mode keeps a second such handle out.
class WindowsFileSystem final : public FileSystem {
 public:
  WindowsFileSystem() = default;
  ~WindowsFileSystem() override;
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;
  IoResult<std::unique_ptr<File>> Open(std::string_view name, OpenMode mode) override;
  IoStatus Remove(std::string_view name) override;
  bool Exists(std::string_view name) override;
  IoStatus Rename(std::string_view from, std::string_view to) override;
  IoStatus HoldFolder() override;
  void ReleaseFolder() override;

 private:
  void* folder_ = nullptr;  ///< the directory handle while the folder is held
};
#else
/// Files of the current directory, with advisory locks so that a file another program
/// (or another handle of ours) holds gives code 32: a whole-file lock (flock) and a
/// record lock over the whole file (fcntl, on the open file description), so that the
/// locks of programs that take either kind count. Shared reads take no lock. The folder
/// is held by an exclusive lock on the directory itself.
class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() = default;
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;
  IoResult<std::unique_ptr<File>> Open(std::string_view name, OpenMode mode) override;
  IoStatus Remove(std::string_view name) override;
  bool Exists(std::string_view name) override;
  IoStatus Rename(std::string_view from, std::string_view to) override;
  IoStatus HoldFolder() override;
  void ReleaseFolder() override;

 private:
  int folder_fd_ = -1;
};
#endif

/// Files held in memory, with the same contract as the real ones (sizes, short reads,
/// refused opens with code 2, exclusive holds with code 32).
class MemoryFileSystem final : public FileSystem {
 public:
  IoResult<std::unique_ptr<File>> Open(std::string_view name, OpenMode mode) override;
  IoStatus Remove(std::string_view name) override;
  bool Exists(std::string_view name) override;
  IoStatus Rename(std::string_view from, std::string_view to) override;

  /// Puts a whole file in place (replacing it).
  void SetFile(std::string_view name, std::string bytes);
  /// Contents of a file; empty when missing.
  std::string Contents(std::string_view name) const;
  /// The folder is one: held by one holder at a time.
  IoStatus HoldFolder() override {
    if (folder_held_) return {kOsSharingViolation};
    folder_held_ = true;
    return {};
  }
  void ReleaseFolder() override { folder_held_ = false; }

  /// The bytes of a file in blocks of kBlockBytes, a file of less than a block in one
  /// block of about its size: a file that grows is never copied into a larger buffer,
  /// and no buffer gets large, however large the file.
  class Bytes {
   public:
    static constexpr std::size_t kBlockBytes = 16384;
    std::uint64_t size() const { return size_; }
    void Read(std::uint64_t offset, char* out, std::size_t n) const;
    /// Writes n bytes at offset; a gap behind the old end reads as zero bytes.
    void Write(std::uint64_t offset, const char* data, std::size_t n);
    /// Cuts or extends (with zero bytes) to size bytes.
    void Resize(std::uint64_t size);
    std::string String() const;

   private:
    /// Room for the bytes [0, end); what is new there is unset.
    void Reserve(std::uint64_t end);
    std::uint64_t Capacity() const;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t first_capacity_ = 0;  // the only block's room, while there is one
    std::uint64_t size_ = 0;
  };

  struct Node {
    Bytes bytes;
    int readers = 0;
    bool exclusive = false;
    std::uint64_t id = 0;      // tells the files apart, also one removed from another
    std::int64_t changes = 0;  // counts the writes and cuts, in place of the times
  };

 private:
  std::map<std::string, std::shared_ptr<Node>, std::less<>> files_;
  std::uint64_t next_id_ = 1;
  bool folder_held_ = false;
};

}  // namespace korvane
