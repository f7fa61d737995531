// The page cache: eviction order and pins, and through the table store: a table visited
// out of order is read from its file once, a sequential pass leaves the pages of other
// tables in place, pages that hold appended records are completed from the file,
// changed records still reach the file when the window moves on, the pages of a closed
// table serve its next opening only while the file is unchanged, and a table passed once
// leaves no pages behind.
#include "table/page_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "table/data_file.h"
#include "table_fixture.h"

namespace korvane::table {
namespace {

// --- The cache alone -------------------------------------------------------------------

constexpr std::size_t kPage = PageCache::kPageBytes;

TEST(PageCache, EvictsColdPagesFirstAndNeverPinnedOnes) {
  PageCache cache(4 * kPage);
  PageTable a;
  PageTable b;
  for (std::size_t p = 0; p < 4; ++p) cache.Add(a, p, kPage);
  cache.Reuse(a.pages[0]);  // used again: hot
  cache.Pin(a.pages[3]);
  // Two new pages take the room of the oldest cold pages, not of the hot or pinned ones.
  cache.Add(b, 0, kPage);
  cache.Add(b, 1, kPage);
  EXPECT_NE(a.pages[0], nullptr);
  EXPECT_EQ(a.pages[1], nullptr);
  EXPECT_EQ(a.pages[2], nullptr);
  EXPECT_NE(a.pages[3], nullptr);
  EXPECT_EQ(cache.used(), 4 * kPage);
  // New pages replace the oldest cold pages that are not pinned: the other new ones.
  cache.Add(b, 2, kPage);
  cache.Add(b, 3, kPage);
  EXPECT_EQ(b.pages[0], nullptr);
  EXPECT_EQ(b.pages[1], nullptr);
  EXPECT_NE(a.pages[0], nullptr);
  EXPECT_NE(a.pages[3], nullptr);
  EXPECT_EQ(cache.used(), 4 * kPage);
  // Pinned pages alone may pass the budget.
  for (Page* page : b.pages) {
    if (page != nullptr) cache.Pin(page);
  }
  cache.Pin(a.pages[0]);
  cache.Add(b, 4, kPage);
  EXPECT_EQ(cache.used(), 5 * kPage);
  cache.Forget(b);
  EXPECT_TRUE(b.pages.empty());
  EXPECT_EQ(cache.used(), 2 * kPage);
}

TEST(PageCache, HotPagesKeepAQuarterOfTheBudgetForColdOnes) {
  PageCache cache(8 * kPage);
  PageTable t;
  for (std::size_t p = 0; p < 8; ++p) cache.Add(t, p, kPage);
  for (std::size_t p = 0; p < 8; ++p) cache.Reuse(t.pages[p]);
  // Six pages fit in the hot list; the two that became hot first went back to the cold
  // list, so a new page replaces the first of them.
  cache.Add(t, 8, kPage);
  EXPECT_EQ(t.pages[0], nullptr);
  for (std::size_t p = 1; p <= 8; ++p) EXPECT_NE(t.pages[p], nullptr) << p;
}

// --- Through the table store -----------------------------------------------------------

// Counts the bytes read from and written to each file.
class CountingFileSystem final : public FileSystem {
 public:
  explicit CountingFileSystem(FileSystem& base) : base_(base) {}

  IoResult<std::unique_ptr<File>> Open(std::string_view name, OpenMode mode) override {
    IoResult<std::unique_ptr<File>> r = base_.Open(name, mode);
    if (r.ok()) r.value = std::make_unique<CountingFile>(std::move(r.value), counts_[std::string(name)]);
    return r;
  }
  IoStatus Remove(std::string_view name) override { return base_.Remove(name); }
  bool Exists(std::string_view name) override { return base_.Exists(name); }

  std::uint64_t read(const std::string& name) { return counts_[name].read; }
  std::uint64_t writes(const std::string& name) { return counts_[name].writes; }

 private:
  struct Counts {
    std::uint64_t read = 0;
    std::uint64_t writes = 0;
  };
  class CountingFile final : public File {
   public:
    CountingFile(std::unique_ptr<File> base, Counts& counts)
        : base_(std::move(base)), counts_(counts) {}
    IoResult<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
      IoResult<std::size_t> r = base_->ReadAt(offset, buffer, n);
      counts_.read += r.value;
      return r;
    }
    IoResult<std::size_t> WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
      ++counts_.writes;
      return base_->WriteAt(offset, data, n);
    }
    IoResult<std::uint64_t> Size() override { return base_->Size(); }
    IoStatus Truncate(std::uint64_t size) override { return base_->Truncate(size); }
    IoStatus Close() override { return base_->Close(); }
    std::optional<FileStamp> Stamp() override { return base_->Stamp(); }

   private:
    std::unique_ptr<File> base_;
    Counts& counts_;
  };

  FileSystem& base_;
  std::map<std::string, Counts> counts_;
};

// The key of record k: a permutation of the record numbers, so that index order jumps
// about the file.
std::string KeyOf(std::int64_t k, std::int64_t records) {
  const std::int64_t v = (k * 7919) % records;
  std::string key = std::to_string(v);
  return std::string(8 - key.size(), '0') + key;
}

class CachedStoreTest : public testing::Test {
 protected:
  // A table of `records` records of 1 + 8 + 1 + width bytes: key, then a text field
  // holding "r<k>".
  void WriteTable(std::string_view name, std::int64_t records, int width) {
    Services setup(disk);
    TableStore s(setup.ctx);
    ASSERT_TRUE(s.DBCREATE(name, {Row("key", "c", 8), Row("n", "n", 1), Row("t", "c", width)},
                           false));
    for (std::int64_t k = 1; k <= records; ++k) {
      s.DBAPPEND();
      s.PutText(0, KeyOf(k, records));
      s.PutText(2, "r" + std::to_string(k));
    }
    s.DBCLOSEALL();
  }

  // One pass in the order of the index over key; checks every record's text.
  void IndexPass(TableStore& s, std::int64_t records) {
    s.DBGOTOP();
    std::int64_t seen = 0;
    std::string last;
    while (!s.Eof()) {
      const std::string key(s.Text(0));
      EXPECT_LT(last, key);
      last = key;
      const std::int64_t k = s.RECNO();
      EXPECT_EQ(key, KeyOf(k, records));
      EXPECT_EQ(std::string(s.Text(2)).substr(0, 1 + std::to_string(k).size() + 1),
                "r" + std::to_string(k) + " ");
      ++seen;
      s.DBSKIP(1);
    }
    EXPECT_EQ(seen, records);
  }

  MemoryFileSystem disk;
};

TEST_F(CachedStoreTest, TableVisitedInIndexOrderIsReadOnce) {
  constexpr std::int64_t kRecords = 6000;  // 1.2 MB: more than one window
  WriteTable("words", kRecords, 190);
  const std::uint64_t size = disk.Contents("words.dbf").size();
  CountingFileSystem fs(disk);
  Services run(fs);
  TableStore s(run.ctx);
  ASSERT_TRUE(s.DBUSEAREA("words"));
  s.DBCREATEINDEX("key", "key", [&] { return s.Get("key"); });
  IndexPass(s, kRecords);
  IndexPass(s, kRecords);
  EXPECT_LE(fs.read("words.dbf"), size);
  EXPECT_TRUE(run.handler.records.empty());
}

TEST_F(CachedStoreTest, SmallBudgetStillGivesEveryRecord) {
  constexpr std::int64_t kRecords = 6000;
  WriteTable("words", kRecords, 190);
  Services run(disk);
  TableStore s(run.ctx, 64 * 1024);  // a twentieth of the table
  ASSERT_TRUE(s.DBUSEAREA("words"));
  s.DBCREATEINDEX("key", "key", [&] { return s.Get("key"); });
  IndexPass(s, kRecords);
  // Changes in index order reach the file, each record once.
  s.DBEVAL([&] { s.Put("n", Value::Integer(s.RECNO() % 10)); });
  s.DBCLOSEALL();
  const std::string f = disk.Contents("words.dbf");
  for (std::int64_t k = 1; k <= kRecords; ++k) {
    const std::string rec = RecordImage(f, k);
    ASSERT_EQ(rec.substr(1, 8), KeyOf(k, kRecords)) << k;
    ASSERT_EQ(rec[9], static_cast<char>('0' + k % 10)) << k;
    ASSERT_EQ(rec.substr(10, 1 + std::to_string(k).size()), "r" + std::to_string(k)) << k;
  }
  EXPECT_TRUE(run.handler.records.empty());
}

TEST_F(CachedStoreTest, SequentialPassLeavesTheHotPagesOfAnotherTable) {
  WriteTable("words", 6000, 190);  // 1.2 MB, visited in index order
  WriteTable("big", 4000, 2000);   // 8 MB, read straight through
  CountingFileSystem fs(disk);
  Services run(fs);
  TableStore s(run.ctx, 4 << 20);
  s.DBSELECTAREA(1);
  ASSERT_TRUE(s.DBUSEAREA("words"));
  s.DBCREATEINDEX("key", "key", [&] { return s.Get("key"); });
  IndexPass(s, 6000);
  IndexPass(s, 6000);
  const std::uint64_t words_read = fs.read("words.dbf");
  s.DBSELECTAREA(2);
  ASSERT_TRUE(s.DBUSEAREA("big"));
  std::int64_t passed = 0;
  s.DBEVAL([&] { passed += s.Text(0).size() == 8; });
  EXPECT_EQ(passed, 4000);
  EXPECT_GE(fs.read("big.dbf"), 4000u * 2010);
  s.DBSELECTAREA(1);
  IndexPass(s, 6000);
  EXPECT_EQ(fs.read("words.dbf"), words_read);
}

TEST_F(CachedStoreTest, PageOfAppendedRecordsIsCompletedFromTheFile) {
  // 1,010-byte records: four to a page. Records 9 and 10 share a page with the records
  // appended after them, which are on that page before anything was read from it.
  WriteTable("t", 10, 1000);
  Services run(disk);
  TableStore s(run.ctx);
  ASSERT_TRUE(s.DBUSEAREA("t"));
  for (int i = 0; i < 2000; ++i) s.DBAPPEND();  // more than a window: its pages are written
  s.DBGOTO(11);
  s.PutText(2, "appended");
  for (const std::int64_t k : {9, 10, 11, 12, 5}) {
    s.DBGOTO(k);
    std::string expected = k == 11 ? "appended" : k <= 10 ? "r" + std::to_string(k) : "";
    expected.resize(12, ' ');
    EXPECT_EQ(std::string(s.Text(2)).substr(0, 12), expected) << k;
  }
  s.DBCLOSEALL();
  const std::string f = disk.Contents("t.dbf");
  EXPECT_EQ(U32At(f, 4), 2010u);
  EXPECT_EQ(RecordImage(f, 10).substr(10, 3), "r10");
  EXPECT_EQ(RecordImage(f, 11).substr(10, 8), "appended");
  EXPECT_TRUE(run.handler.records.empty());
}

TEST_F(CachedStoreTest, ChangedRecordReachesTheFileWhenTheWindowMovesOn) {
  // The whole table is cached after the first pass, yet a change is still written when
  // the cursor leaves the window that holds it: a failing write surfaces there.
  constexpr std::int64_t kRecords = 6000;
  WriteTable("words", kRecords, 190);
  FaultyFileSystem fs(disk);
  Services run(fs);
  run.handler.fallback = Answer::kQuit;
  TableStore s(run.ctx);
  ASSERT_TRUE(s.DBUSEAREA("words"));
  s.DBCREATEINDEX("key", "key", [&] { return s.Get("key"); });
  IndexPass(s, kRecords);
  s.DBGOTO(100);
  s.Put("n", Value::Integer(7));
  s.DBGOTO(101);  // still in the window: nothing written yet
  EXPECT_EQ(std::string(s.Text(0)), KeyOf(101, kRecords));
  fs.FailNth(FileOp::kWrite, 1);
  s.DBGOTO(5000);
  EXPECT_THROW(s.Text(0), RunEnd);  // the window moves to record 5000
  ASSERT_EQ(run.handler.records.size(), 1u);
  ExpectError(run.handler.last(), {.gencode = gen::kWrite, .filename = "words.dbf"});
}

// A pass over a table in index order that changes every record: the changes go out when
// the pass ends, in file order and in a few large writes, and the file holds every one.
// A write that fails then is raised once, from the pass.
TEST_F(CachedStoreTest, PassInIndexOrderWritesItsChangesTogether) {
  constexpr std::int64_t kRecords = 6000;  // 1.2 MB: more than one window
  WriteTable("words", kRecords, 190);
  {
    CountingFileSystem fs(disk);
    Services run(fs);
    TableStore s(run.ctx);
    ASSERT_TRUE(s.DBUSEAREA("words"));
    s.DBCREATEINDEX("key", "key", [&] { return s.Get("key"); });
    const std::uint64_t before = fs.writes("words.dbf");
    s.DBEVAL([&] { s.Put("n", Value::Integer(s.RECNO() % 10)); });
    // Written in slices of at most kGatherBytes, not a write per record or per page.
    EXPECT_LE(fs.writes("words.dbf") - before, kRecords * 200 / DataFile::kGatherBytes + 10);
    s.DBCLOSEALL();
    const std::string f = disk.Contents("words.dbf");
    for (std::int64_t k = 1; k <= kRecords; ++k) {
      ASSERT_EQ(RecordImage(f, k)[9], static_cast<char>('0' + k % 10)) << k;
    }
    EXPECT_TRUE(run.handler.records.empty());
  }
  {
    FaultyFileSystem fs(disk);
    Services run(fs);
    run.handler.fallback = Answer::kQuit;
    TableStore s(run.ctx);
    ASSERT_TRUE(s.DBUSEAREA("words"));
    s.DBCREATEINDEX("key", "key", [&] { return s.Get("key"); });
    fs.FailNth(FileOp::kWrite, 1);
    EXPECT_THROW(s.DBEVAL([&] { s.Put("n", Value::Integer(7)); }), RunEnd);
    ASSERT_EQ(run.handler.records.size(), 1u);
    ExpectError(run.handler.last(), {.gencode = gen::kWrite, .filename = "words.dbf"});
  }
}

TEST_F(CachedStoreTest, RecordsWiderThanAPageGoOutInSlicesAtTheirPlaces) {
  // 5,010-byte records, one to a page: 60 of them are 300 KB, several slices of records.
  constexpr std::int64_t kRecords = 60;
  CountingFileSystem fs(disk);
  {
    Services run(fs);
    TableStore s(run.ctx);
    ASSERT_TRUE(s.DBCREATE("wide", {Row("key", "c", 8), Row("n", "n", 1), Row("t", "c", 5000)},
                           false));
    for (std::int64_t k = 1; k <= kRecords; ++k) {
      s.DBAPPEND();
      s.PutText(0, KeyOf(k, kRecords));
      s.PutText(2, std::string(4990, 'x') + "r" + std::to_string(k));
    }
    s.DBCOMMIT();
    const std::uint64_t slices = kRecords * 5010 / DataFile::kGatherBytes + 1;
    EXPECT_GE(fs.writes("wide.dbf"), slices);
    EXPECT_LE(fs.writes("wide.dbf"), slices + 2);
    s.DBCLOSEALL();
    EXPECT_TRUE(run.handler.records.empty());
  }
  const std::string f = disk.Contents("wide.dbf");
  for (std::int64_t k = 1; k <= kRecords; ++k) {
    const std::string rec = RecordImage(f, k);
    ASSERT_EQ(rec.size(), 5010u);
    EXPECT_EQ(rec.substr(1, 8), KeyOf(k, kRecords)) << k;
    EXPECT_EQ(rec.substr(5000, 1 + std::to_string(k).size()), "r" + std::to_string(k)) << k;
  }
}

// Every record of the table written by WriteTable, in record order.
void CheckRecords(TableStore& s, std::int64_t records, std::string_view changed = "") {
  std::int64_t seen = 0;
  for (s.DBGOTOP(); !s.Eof(); s.DBSKIP(1)) {
    const std::int64_t k = ++seen;
    std::string expected = k == 1 && !changed.empty() ? std::string(changed) : "r" + std::to_string(k);
    EXPECT_EQ(std::string(s.Text(2)).substr(0, expected.size() + 1), expected + " ") << k;
  }
  EXPECT_EQ(seen, records);
}

TEST_F(CachedStoreTest, TableReopenedUnchangedIsNotReadAgain) {
  constexpr std::int64_t kRecords = 6000;  // 1.2 MB: more than one window
  CountingFileSystem fs(disk);
  Services run(fs);
  TableStore s(run.ctx);
  // Written, closed, opened again: the records come from the pages the writing left.
  ASSERT_TRUE(s.DBCREATE("words", {Row("key", "c", 8), Row("n", "n", 1), Row("t", "c", 190)},
                         false));
  for (std::int64_t k = 1; k <= kRecords; ++k) {
    s.DBAPPEND();
    s.PutText(2, "r" + std::to_string(k));
  }
  s.DBCLOSEALL();
  for (int opening = 0; opening < 3; ++opening) {
    ASSERT_TRUE(s.DBUSEAREA("words"));
    CheckRecords(s, kRecords);
    s.DBCLOSEALL();
  }
  // Three openings read the header and the field list, never a record.
  EXPECT_LT(fs.read("words.dbf"), 3u * 200);
  // A change made in one opening is what the next one finds.
  ASSERT_TRUE(s.DBUSEAREA("words"));
  s.PutText(2, "changed");
  s.DBCLOSEALL();
  ASSERT_TRUE(s.DBUSEAREA("words"));
  CheckRecords(s, kRecords, "changed");
  EXPECT_EQ(RecordImage(disk.Contents("words.dbf"), 1).substr(10, 8), "changed ");
  EXPECT_TRUE(run.handler.records.empty());
}

// The file changes while the table is closed: the next opening reads what the file holds
// now, however the change came.
TEST_F(CachedStoreTest, FileChangedWhileClosedIsReadAgain) {
  constexpr std::int64_t kRecords = 3000;
  struct Case {
    const char* what;
    std::function<void(MemoryFileSystem&, TableStore&)> change;
  };
  auto first_record_becomes = [](MemoryFileSystem& d, std::string_view text) {
    std::string bytes = d.Contents("words.dbf");
    const std::size_t at = U16At(bytes, 8) + 10;
    bytes.replace(at, text.size(), text);
    return bytes;
  };
  const std::vector<Case> cases = {
      {"replaced by another file",
       [&](MemoryFileSystem& d, TableStore&) {
         d.SetFile("words.dbf", first_record_becomes(d, "outside"));
       }},
      {"written in place by another program",
       [&](MemoryFileSystem& d, TableStore&) {
         const std::string bytes = first_record_becomes(d, "outside");
         auto f = d.Open("words.dbf", OpenMode::kReadWriteExclusive);
         ASSERT_TRUE(f.ok());
         f.value->WriteAt(0, bytes.data(), bytes.size());
       }},
      {"created anew under its name",
       [&](MemoryFileSystem&, TableStore& s) {
         ASSERT_TRUE(s.DBCREATE(
             "words", {Row("key", "c", 8), Row("n", "n", 1), Row("t", "c", 190)}, false));
         for (std::int64_t k = 1; k <= kRecords; ++k) {
           s.DBAPPEND();
           s.PutText(2, k == 1 ? "outside" : "r" + std::to_string(k));
         }
         s.DBCLOSEALL();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem d;
    disk = MemoryFileSystem();
    WriteTable("words", kRecords, 190);
    d.SetFile("words.dbf", disk.Contents("words.dbf"));
    Services run(d);
    TableStore s(run.ctx);
    ASSERT_TRUE(s.DBUSEAREA("words"));
    CheckRecords(s, kRecords);  // every page in the cache
    s.DBCLOSEALL();
    c.change(d, s);
    ASSERT_TRUE(s.DBUSEAREA("words"));
    CheckRecords(s, kRecords, "outside");
    s.DBCLOSEALL();
    EXPECT_TRUE(run.handler.records.empty());
  }
}

TEST_F(CachedStoreTest, TablePassedOnceLeavesNoPagesBehind) {
  WriteTable("words", 6000, 190);  // 1.2 MB, visited in index order
  CountingFileSystem fs(disk);
  Services run(fs);
  TableStore s(run.ctx, 4 << 20);
  s.DBSELECTAREA(1);
  ASSERT_TRUE(s.DBUSEAREA("words"));
  s.DBCREATEINDEX("key", "key", [&] { return s.Get("key"); });
  IndexPass(s, 6000);
  const std::uint64_t words_read = fs.read("words.dbf");
  // 8 MB appended and read back right behind, twice the budget: only its window is held.
  s.DBSELECTAREA(2);
  ASSERT_TRUE(s.DBCREATE("lines", {Row("t", "c", 2000)}, false));
  s.PassOnce();
  constexpr std::int64_t kLines = 4000;
  for (std::int64_t k = 1; k <= kLines; ++k) {
    s.DBAPPEND();
    s.PutText(0, "l" + std::to_string(k));
    // A step back and forth, as a reader looking one line ahead does: across a window's
    // edge the line comes back from the file.
    if (k > 1 && k % 37 == 0) {
      s.DBSKIP(-1);
      EXPECT_EQ(std::string(s.Text(0)).substr(0, 2 + std::to_string(k - 1).size()),
                "l" + std::to_string(k - 1) + " ");
      s.DBSKIP(1);
      EXPECT_EQ(s.RECNO(), k);
    }
  }
  EXPECT_LT(fs.read("lines.dbf"), 200u * 1024);
  s.DBCLOSEAREA();
  s.DBSELECTAREA(1);
  IndexPass(s, 6000);
  EXPECT_EQ(fs.read("words.dbf"), words_read);
  // Nothing of it stays for a next opening: that one reads the file.
  s.DBSELECTAREA(2);
  const std::uint64_t before = fs.read("lines.dbf");
  ASSERT_TRUE(s.DBUSEAREA("lines"));
  std::int64_t seen = 0;
  for (s.DBGOTOP(); !s.Eof(); s.DBSKIP(1)) {
    ++seen;
    ASSERT_EQ(std::string(s.Text(0)).substr(0, 2 + std::to_string(seen).size()),
              "l" + std::to_string(seen) + " ");
  }
  EXPECT_EQ(seen, kLines);
  EXPECT_GE(fs.read("lines.dbf") - before, kLines * 2001u);
  EXPECT_TRUE(run.handler.records.empty());
}

}  // namespace
}  // namespace korvane::table
