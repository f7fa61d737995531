// The two file systems keep one contract: codes for missing and held files, emptying on
// create only once the file is ours, short reads at the end.
#include "core/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace korvane {
namespace {

class FileSystemContract : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      char tmpl[] = "/tmp/korvane-fs-XXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      dir_ = tmpl;
      old_ = std::filesystem::current_path();
      std::filesystem::current_path(dir_);
      fs_ = std::make_unique<PosixFileSystem>();
    } else {
      fs_ = std::make_unique<MemoryFileSystem>();
    }
  }
  void TearDown() override {
    if (!dir_.empty()) {
      std::filesystem::current_path(old_);
      std::filesystem::remove_all(dir_);
    }
  }
  std::unique_ptr<FileSystem> fs_;
  std::filesystem::path dir_, old_;
};

TEST_P(FileSystemContract, MissingFilesGiveCode2) {
  EXPECT_EQ(fs_->Open("none.dbf", OpenMode::kReadShared).oscode, kOsNotFound);
  EXPECT_EQ(fs_->Open("none.dbf", OpenMode::kReadWriteExclusive).oscode, kOsNotFound);
  EXPECT_EQ(fs_->Remove("none.dbf").oscode, kOsNotFound);
  EXPECT_FALSE(fs_->Exists("none.dbf"));
}

// A rename puts the whole new file under the name in one step, replacing what stood
// there; a file open under the old name keeps working.
TEST_P(FileSystemContract, RenameReplacesTheTargetWhole) {
  auto put = [&](const char* name, std::string_view bytes) {
    auto f = fs_->Open(name, OpenMode::kCreateExclusive);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.value->WriteAt(0, bytes.data(), bytes.size()).ok());
    ASSERT_TRUE(f.value->Close().ok());
  };
  auto contents = [&](const char* name) {
    auto f = fs_->Open(name, OpenMode::kReadShared);
    if (!f.ok()) return std::string("<missing>");
    std::string bytes(64, '\0');
    bytes.resize(f.value->ReadAt(0, bytes.data(), bytes.size()).value);
    return bytes;
  };
  put("out.txt", "old");
  put("out.txt.part", "new and whole");
  EXPECT_TRUE(fs_->Rename("out.txt.part", "out.txt").ok());
  EXPECT_EQ(contents("out.txt"), "new and whole");
  EXPECT_FALSE(fs_->Exists("out.txt.part"));
  EXPECT_EQ(fs_->Rename("out.txt.part", "out.txt").oscode, kOsNotFound);
  EXPECT_EQ(contents("out.txt"), "new and whole");
}

TEST_P(FileSystemContract, HeldFilesGiveCode32AndStayIntact) {
  auto a = fs_->Open("t.dbf", OpenMode::kCreateExclusive);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(a.value->WriteAt(0, "abc", 3).ok());
  EXPECT_EQ(fs_->Open("t.dbf", OpenMode::kReadWriteExclusive).oscode, kOsSharingViolation);
  EXPECT_EQ(fs_->Open("t.dbf", OpenMode::kCreateExclusive).oscode, kOsSharingViolation);
  EXPECT_EQ(a.value->Size().value, 3u) << "a refused create must not empty the file";
  if (GetParam()) {
    // A read-only open takes no lock, so a file that another holds is still read.
    auto r = fs_->Open("t.dbf", OpenMode::kReadShared);
    ASSERT_TRUE(r.ok());
    char buf[3];
    EXPECT_EQ(r.value->ReadAt(0, buf, 3).value, 3u);
  } else {
    // The memory files model a platform where a held file cannot be opened at all.
    EXPECT_EQ(fs_->Open("t.dbf", OpenMode::kReadShared).oscode, kOsSharingViolation);
  }
  a.value->Close();

  auto r1 = fs_->Open("t.dbf", OpenMode::kReadShared);
  auto r2 = fs_->Open("t.dbf", OpenMode::kReadShared);
  ASSERT_TRUE(r1.ok() && r2.ok());
}

// A read that denies writing shares with other readers and keeps writers out; it is a
// read: nothing goes through it.
TEST_P(FileSystemContract, ReadDenyWriteSharesWithReadersOnly) {
  { ASSERT_TRUE(fs_->Open("map.dbf", OpenMode::kCreateExclusive).ok()); }
  auto a = fs_->Open("map.dbf", OpenMode::kReadDenyWrite);
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(fs_->Open("map.dbf", OpenMode::kReadDenyWrite).ok());
  EXPECT_EQ(fs_->Open("map.dbf", OpenMode::kReadWriteExclusive).oscode, kOsSharingViolation);
  EXPECT_FALSE(a.value->WriteAt(0, "x", 1).ok());
}

// A run holds its folder; a second holder (a second file system: another run) is refused
// with 32 until the first lets go, and holding creates no file.
TEST_P(FileSystemContract, TheFolderHasOneHolder) {
  std::unique_ptr<FileSystem> separate;
  if (GetParam()) separate = std::make_unique<PosixFileSystem>();
  FileSystem& second = separate ? *separate : *fs_;  // memory files: one folder, one object
  ASSERT_TRUE(fs_->HoldFolder().ok());
  EXPECT_EQ(second.HoldFolder().oscode, kOsSharingViolation);
  fs_->ReleaseFolder();
  ASSERT_TRUE(second.HoldFolder().ok());
  EXPECT_EQ(fs_->HoldFolder().oscode, kOsSharingViolation);
  second.ReleaseFolder();
  if (GetParam()) {
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
  }
}

TEST_P(FileSystemContract, ReadsAreShortOnlyAtTheEnd) {
  auto f = fs_->Open("x.txt", OpenMode::kCreateExclusive);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f.value->WriteAt(0, "0123456789", 10).ok());
  char buf[8];
  auto got = f.value->ReadAt(6, buf, sizeof buf);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value, 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(f.value->ReadAt(10, buf, 8).value, 0u);
  ASSERT_TRUE(f.value->Truncate(3).ok());
  EXPECT_EQ(f.value->Size().value, 3u);
  f.value->Close();
  auto again = fs_->Open("x.txt", OpenMode::kCreateExclusive);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value->Size().value, 0u) << "create empties an existing file";
}

// Writes that grow a file past its first block and the blocks after it, a write past the
// end, cuts and extensions: the file reads back as one run of bytes, gaps as zero bytes.
TEST_P(FileSystemContract, LargeFilesReadBackWhole) {
  auto f = fs_->Open("big.dbf", OpenMode::kCreateExclusive);
  ASSERT_TRUE(f.ok());
  File& file = *f.value;
  std::string model;
  auto write = [&](std::uint64_t at, std::string bytes) {
    ASSERT_TRUE(file.WriteAt(at, bytes.data(), bytes.size()).ok());
    if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
    model.replace(at, bytes.size(), bytes);
  };
  auto cut = [&](std::uint64_t size) {
    ASSERT_TRUE(file.Truncate(size).ok());
    model.resize(size, '\0');
  };
  auto pattern = [](std::size_t n, char first) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 23);
    return s;
  };
  write(0, pattern(100, 'a'));
  write(100, pattern(20000, 'A'));    // past the first block
  write(16380, pattern(9, '0'));      // over a block boundary, inside the file
  write(20095, pattern(40000, 'a'));  // from inside the file past its end
  write(70000, pattern(5, 'A'));      // past the end: a gap of zero bytes
  cut(33000);
  cut(40000);  // extended again: zero bytes
  write(39999, pattern(2, '0'));
  cut(50);
  write(60, pattern(17000, 'a'));
  ASSERT_EQ(file.Size().value, model.size());
  std::string back(model.size(), '?');
  ASSERT_EQ(file.ReadAt(0, back.data(), back.size()).value, model.size());
  EXPECT_TRUE(back == model);
  char tail[64];
  EXPECT_EQ(file.ReadAt(model.size() - 10, tail, sizeof tail).value, 10u);
  EXPECT_EQ(std::string(tail, 10), model.substr(model.size() - 10));
}

// The real file system in a folder of its own, with what other programs put there.
class PosixFiles : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvane-fs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::filesystem::create_directory("outside");
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static void Put(const char* name, std::string_view bytes) {
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  static std::string Get(const char* name) {
    std::string out;
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return "<none>";
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
  }
  PosixFileSystem fs_;
  std::filesystem::path dir_, old_;
};

// Creating or appending under a name that is a link, or a file other names share,
// makes a file of our own there; the target and the other names keep their bytes.
TEST_F(PosixFiles, WritesNeverGoThroughALinkOrASharedFile) {
  for (const OpenMode mode : {OpenMode::kCreateExclusive, OpenMode::kAppendOrCreate}) {
    SCOPED_TRACE(mode == OpenMode::kCreateExclusive ? "create" : "append");
    Put("outside/target", "theirs");
    std::filesystem::remove("out.txt");
    std::filesystem::remove("hard.txt");
    std::filesystem::remove("dangling.txt");
    std::filesystem::create_symlink("outside/target", "out.txt");
    std::filesystem::create_hard_link("outside/target", "hard.txt");
    std::filesystem::create_symlink("outside/none", "dangling.txt");
    for (const char* name : {"out.txt", "hard.txt", "dangling.txt"}) {
      auto f = fs_.Open(name, mode);
      ASSERT_TRUE(f.ok()) << name;
      ASSERT_TRUE(f.value->WriteAt(0, "ours", 4).ok());
      f.value->Close();
      EXPECT_EQ(Get(name), "ours") << name;
      EXPECT_FALSE(std::filesystem::is_symlink(name)) << name;
    }
    EXPECT_EQ(Get("outside/target"), "theirs");
    EXPECT_FALSE(std::filesystem::exists("outside/none"));
  }
  // A table opened for writing is never a link.
  std::filesystem::create_symlink("outside/target", "t.dbf");
  EXPECT_EQ(fs_.Open("t.dbf", OpenMode::kReadWriteExclusive).oscode, kOsAccessDenied);
  // Reading follows a link.
  EXPECT_TRUE(fs_.Open("t.dbf", OpenMode::kReadShared).ok());
}

// A file we may not write (read-only, in a folder we may change) is replaced by the
// create; root may write anything, so the test drops to an ordinary user in a child.
TEST_F(PosixFiles, AReadOnlyFileIsReplacedByTheCreate) {
  Put("old.txt", "stale");
  chmod("old.txt", 0444);
  chmod(".", 0777);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    PosixFileSystem fs;
    auto f = fs.Open("old.txt", OpenMode::kCreateExclusive);
    _exit(f.ok() && f.value->WriteAt(0, "new", 3).ok() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Get("old.txt"), "new");
}

// A pipe, a device or a folder under a name is refused at once, whatever the mode: no
// open waits for the other end of a pipe. A create replaces a pipe or a device node.
TEST_F(PosixFiles, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  std::filesystem::create_directory("dir");
  std::filesystem::create_symlink("/dev/zero", "zero");
  for (const char* name : {"pipe", "dir", "zero"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs_.Open(name, OpenMode::kReadShared).oscode, kOsAccessDenied);
    EXPECT_EQ(fs_.Open(name, OpenMode::kReadDenyWrite).oscode, kOsAccessDenied);
    EXPECT_EQ(fs_.Open(name, OpenMode::kReadWriteExclusive).oscode, kOsAccessDenied);
  }
  EXPECT_EQ(fs_.Open("dir", OpenMode::kCreateExclusive).oscode, kOsAccessDenied);
  auto made = fs_.Open("pipe", OpenMode::kCreateExclusive);
  ASSERT_TRUE(made.ok());
  made.value->Close();
  struct stat st;
  ASSERT_EQ(lstat("pipe", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Record locks of another process (fcntl F_SETLK, which lockf takes) hold a file like a
// flock: 32 for every open that locks, and the file keeps its bytes. A shared read
// takes no lock and still reads it.
TEST_F(PosixFiles, RecordLocksOfOthersHoldTheFile) {
  Put("held.dbf", "held");
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open("held.dbf", O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) < 0) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(fs_.Open("held.dbf", OpenMode::kCreateExclusive).oscode, kOsSharingViolation);
  EXPECT_EQ(fs_.Open("held.dbf", OpenMode::kReadWriteExclusive).oscode, kOsSharingViolation);
  EXPECT_EQ(fs_.Open("held.dbf", OpenMode::kReadDenyWrite).oscode, kOsSharingViolation);
  EXPECT_TRUE(fs_.Open("held.dbf", OpenMode::kReadShared).ok());
  EXPECT_EQ(Get("held.dbf"), "held");
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once let go, the file opens; our own record lock keeps out a second handle of ours.
  auto ours = fs_.Open("held.dbf", OpenMode::kReadWriteExclusive);
  ASSERT_TRUE(ours.ok());
  EXPECT_EQ(fs_.Open("held.dbf", OpenMode::kReadDenyWrite).oscode, kOsSharingViolation);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

INSTANTIATE_TEST_SUITE_P(RealAndMemory, FileSystemContract, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Posix" : "Memory"; });

}  // namespace
}  // namespace korvane
