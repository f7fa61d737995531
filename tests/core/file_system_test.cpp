// The two file systems keep one contract: codes for missing and held files, emptying on
// create only once the file is ours, short reads at the end.
#include "core/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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

INSTANTIATE_TEST_SUITE_P(RealAndMemory, FileSystemContract, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Posix" : "Memory"; });

}  // namespace
}  // namespace korvane
