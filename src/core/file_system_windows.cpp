// Files of the current directory through the Win32 file calls. The share mode of each
// open is the rule: an exclusive open shares nothing, so a file that another program
// holds fails with the system's own sharing violation (32); an import shares reading and
// writing, so a download another program holds is still read. Win32 error numbers are the
// DOS codes already; only a few are folded together.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <string>

#include "file_system.h"

namespace korvane {
namespace {

int DosCode(DWORD err) {
  switch (err) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
      return kOsNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kOsPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kOsTooManyOpen;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_WRITE_PROTECT:
      return kOsAccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kOsSharingViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kOsDiskFull;
    default:
      return static_cast<int>(err);
  }
}

int LastCode() { return DosCode(GetLastError()); }

// Transfers go in pieces that a DWORD count can hold.
constexpr std::size_t kMaxPiece = 1u << 30;

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

class WindowsFile final : public File {
 public:
  explicit WindowsFile(HANDLE h) : h_(h) {}
  ~WindowsFile() override { Close(); }

  IoResult<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n) {
      OVERLAPPED ov = At(offset + done);
      DWORD got = 0;
      DWORD want = static_cast<DWORD>(std::min(n - done, kMaxPiece));
      if (!ReadFile(h_, out + done, want, &got, &ov)) {
        DWORD err = GetLastError();
        if (err == ERROR_HANDLE_EOF) break;
        return {done, DosCode(err)};
      }
      if (got == 0) break;
      done += got;
    }
    return {done, 0};
  }

  IoResult<std::size_t> WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(data);
    while (done < n) {
      OVERLAPPED ov = At(offset + done);
      DWORD put = 0;
      DWORD want = static_cast<DWORD>(std::min(n - done, kMaxPiece));
      if (!WriteFile(h_, in + done, want, &put, &ov)) return {done, LastCode()};
      if (put == 0) return {done, kOsDiskFull};
      done += put;
    }
    return {done, 0};
  }

  IoResult<std::uint64_t> Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h_, &size)) return {0, LastCode()};
    return {static_cast<std::uint64_t>(size.QuadPart), 0};
  }

  IoStatus Truncate(std::uint64_t size) override {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(h_, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h_)) return {LastCode()};
    return {};
  }

  std::optional<FileStamp> Stamp() override {
    BY_HANDLE_FILE_INFORMATION info;
    if (h_ == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h_, &info)) return std::nullopt;
    auto join = [](DWORD high, DWORD low) {
      return (static_cast<std::uint64_t>(high) << 32) | static_cast<std::uint64_t>(low);
    };
    return FileStamp{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                     join(info.nFileSizeHigh, info.nFileSizeLow),
                     static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime,
                                                    info.ftLastWriteTime.dwLowDateTime)),
                     static_cast<std::int64_t>(join(info.ftCreationTime.dwHighDateTime,
                                                    info.ftCreationTime.dwLowDateTime))};
  }

  IoStatus Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return {kOsAccessDenied};
    BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return {ok ? 0 : LastCode()};
  }

 private:
  HANDLE h_;
};

}  // namespace

namespace {

// A link: a reparse point (symbolic link or junction).
bool IsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A link under the name of a file that is to be written is removed first, so that the
// file is made anew in the folder and the link's target stays as it is. False when the
// link cannot be removed.
bool RemoveLink(const std::string& path) {
  if (!IsLink(path)) return true;
  if ((GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return RemoveDirectoryA(path.c_str()) != 0;
  }
  return DeleteFileA(path.c_str()) != 0;
}

}  // namespace

IoResult<std::unique_ptr<File>> WindowsFileSystem::Open(std::string_view name, OpenMode mode) {
  std::string path(name);
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD share = 0;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::kReadShared:
      access = GENERIC_READ;
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    case OpenMode::kReadDenyWrite:
      access = GENERIC_READ;
      share = FILE_SHARE_READ;
      break;
    case OpenMode::kReadWriteExclusive:
      // A link is never written through.
      if (IsLink(path)) return {nullptr, kOsAccessDenied};
      break;
    case OpenMode::kCreateExclusive:
      // Emptied only when the open succeeds: a file that another program holds stays
      // as it is.
      disposition = CREATE_ALWAYS;
      if (!RemoveLink(path)) return {nullptr, LastCode()};
      break;
    case OpenMode::kAppendOrCreate:
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      disposition = OPEN_ALWAYS;
      if (!RemoveLink(path)) return {nullptr, LastCode()};
      break;
  }
  HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {nullptr, LastCode()};
  // Only disk files: a device (a name such as CON or a pipe) is refused at once.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return {nullptr, kOsAccessDenied};
  }
  return {std::make_unique<WindowsFile>(h), 0};
}

WindowsFileSystem::~WindowsFileSystem() { ReleaseFolder(); }

IoStatus WindowsFileSystem::HoldFolder() {
  if (folder_ != nullptr) return {};
  // Write access to the directory, shared for reading and deleting but not for writing:
  // a second run asking the same is refused with the sharing violation, while listing
  // the folder, working in it (a current directory counts as reading) and creating files
  // in it stay open to everyone.
  HANDLE h = CreateFileW(L".", FILE_WRITE_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A folder that cannot be opened so cannot be held; the run goes on unheld.
    return {GetLastError() == ERROR_SHARING_VIOLATION ? kOsSharingViolation : 0};
  }
  folder_ = h;
  return {};
}

void WindowsFileSystem::ReleaseFolder() {
  if (folder_ == nullptr) return;
  CloseHandle(static_cast<HANDLE>(folder_));
  folder_ = nullptr;
}

IoStatus WindowsFileSystem::Remove(std::string_view name) {
  std::string path(name);
  if (!DeleteFileA(path.c_str())) return {LastCode()};
  return {};
}

IoStatus WindowsFileSystem::Rename(std::string_view from, std::string_view to) {
  const std::string source(from), target(to);
  if (!MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {LastCode()};
  }
  return {};
}

bool WindowsFileSystem::Exists(std::string_view name) {
  std::string path(name);
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace korvane
