// Fault loops: each scenario is run with its 1st, 2nd, 3rd ... file operation failing,
// once or from then on, until a run meets no fault. Every run must end with clean error
// records and leave no table, memo or index file that claims more than it holds.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "support/faulty_file_system.h"
#include "table/dbf_format.h"
#include "table_fixture.h"

namespace korvane::table {
namespace {

using Scenario = std::function<void(TableStore&)>;

using Files = std::map<std::string, std::string>;

// Base files for the scenarios, written without faults.
Files BaseFiles() {
  MemoryFileSystem disk;
  Services run(disk);
  TableStore store(run.ctx);
  EXPECT_TRUE(
      store.DBCREATE("base", {Row("nr", "c", 8), Row("n", "n", 6), Row("abs", "m", 10)}, false));
  for (int i = 1; i <= 60; ++i) {
    store.DBAPPEND();
    store.Put("nr", Value::Text("n" + std::to_string(i)));
    store.Put("n", Value::Integer(i));
    if (i % 3 == 0) store.Put("abs", Value::Text(std::string(i * 10, 'a')));
    if (i % 4 == 0) store.DBDELETE();
  }
  // Wide enough that a pass crosses several windows.
  EXPECT_TRUE(store.DBCREATE("wide", {Row("line", "c", 3000), Row("k", "n", 5)}, false));
  for (int i = 1; i <= 900; ++i) {
    store.DBAPPEND();
    store.Put("k", Value::Integer(i % 97));
  }
  store.DBCLOSEALL();
  Files files;
  for (const char* name : {"base.dbf", "base.dbt", "wide.dbf"}) files[name] = disk.Contents(name);
  return files;
}

// A disk of its own (MemoryFileSystem copies would share their files).
void Load(MemoryFileSystem& disk, const Files& files) {
  for (const auto& [name, bytes] : files) disk.SetFile(name, bytes);
}

void ExpectCleanRecord(const ErrorRecord& e) {
  SCOPED_TRACE(ERRORMESSAGE(e));
  EXPECT_TRUE(e.subsystem == "DBFNTX" || e.subsystem == "DBCMD" || e.subsystem == "BASE");
  EXPECT_FALSE(e.Description().empty());
  EXPECT_EQ(e.severity, 2);
  if (e.subsystem == "DBFNTX") {
    switch (e.gencode) {
      case gen::kCreate:
      case gen::kOpen:
      case gen::kRead:
      case gen::kWrite:
        EXPECT_FALSE(e.filename.empty());
        EXPECT_NE(e.oscode, 0);
        break;
      case gen::kCorruption:
        EXPECT_FALSE(e.filename.empty());
        break;
      default:
        break;
    }
  }
}

// Every data file's header claims no more records than the file holds, every memo
// reference of those records lies inside the memo file, and an index file with a header
// holds its whole tree.
void ExpectFilesConsistent(const MemoryFileSystem& disk, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string dbf = disk.Contents(name + ".dbf");
    // A file without a valid version byte, or shorter than its header, is no table to any
    // reader; a file that looks like one must hold what its header says.
    const bool looks_like_table = dbf.size() >= kDbfHeaderSize &&
                                  AcceptedVersion(static_cast<std::uint8_t>(dbf[0])) &&
                                  U16At(dbf, 8) <= dbf.size() && U16At(dbf, 10) > 0;
    if (looks_like_table) {
      const std::uint32_t header_length = U16At(dbf, 8);
      const std::uint32_t record_length = U16At(dbf, 10);
      const std::uint32_t count = U32At(dbf, 4);
      EXPECT_LE(count, (dbf.size() - header_length) / record_length);
      const std::string dbt = disk.Contents(name + ".dbt");
      if (static_cast<std::uint8_t>(dbf[0]) == kVersionMemo && !dbt.empty()) {
        // The memo field is the last one in these tables.
        for (std::uint32_t k = 1; k <= count && header_length + k * record_length <= dbf.size();
             ++k) {
          const std::string ref = RecordImage(dbf, k).substr(record_length - 10);
          std::uint64_t block = 0;
          if (DecodeMemoRef(ref, block) == MemoRef::kBlock) {
            EXPECT_LT(block * kMemoBlockSize, dbt.size()) << "record " << k;
          }
        }
      }
    }
    const std::string ntx = disk.Contents(name + ".ntx");
    if (ntx.size() >= kNtxPageSize && U16At(ntx, 0) == kNtxSignature) {
      EXPECT_LE(U32At(ntx, 4) + kNtxPageSize, ntx.size());
    }
  }
}

struct FaultCase {
  std::string_view name;
  Scenario run;
  std::vector<std::string> files;
  /// Memory for the keys of an index: a small one sorts them in runs on the index file.
  std::size_t index_bytes = TableStore::kDefaultIndexBytes;
};

void RunFaultLoop(const FaultCase& c, bool persistent) {
  const Files base = BaseFiles();
  int faults = 0;
  for (int n = 1; n < 2000; ++n) {
    SCOPED_TRACE(testing::Message()
                 << c.name << (persistent ? " persistent" : " transient") << ", fault " << n);
    MemoryFileSystem disk;
    Load(disk, base);
    FaultyFileSystem fs(disk);
    fs.FailNth(FileOp::kAny, n, persistent);
    Services run(fs);
    {
      TableStore store(run.ctx, TableStore::kDefaultCacheBytes, c.index_bytes);
      try {
        c.run(store);
        store.DBCLOSEALL();
      } catch (const RunEnd&) {
      }
      EXPECT_TRUE(run.errors.stack().frames().empty());
    }
    if (fs.faults_fired() == 0) {
      EXPECT_TRUE(run.handler.records.empty());
      ExpectFilesConsistent(disk, c.files);
      EXPECT_GT(faults, 0);
      return;
    }
    ++faults;
    EXPECT_FALSE(run.handler.records.empty());
    for (const ErrorRecord& e : run.handler.records) ExpectCleanRecord(e);
    ExpectFilesConsistent(disk, c.files);
  }
  ADD_FAILURE() << "the scenario never ran without a fault";
}

const FaultCase kCases[] = {
    {"create, append, memo",
     [](TableStore& s) {
       s.DBCREATE("ti", {Row("nr", "c", 8), Row("tc", "n", 6), Row("abs", "m", 10)}, false);
       for (int i = 1; i <= 30; ++i) {
         s.DBAPPEND();
         s.Put("nr", Value::Text("n" + std::to_string(i)));
         s.Put("tc", Value::Integer(i));
         s.Put("abs", Value::Text(std::string(i * 40, 'x')));
       }
     },
     {"ti"}},
    {"define from the structure table",
     [](TableStore& s) {
       s.DBCREATE_STRUCT("temp");
       for (const char* name : {"nr", "line"}) {
         s.DBAPPEND();
         s.Put("FIELD_NAME", Value::Text(name));
         s.Put("FIELD_TYPE", Value::Text("c"));
         s.Put("FIELD_LEN", Value::Integer(5));
         s.Put("FIELD_DEC", Value::Integer(1));
       }
       s.DBCREATE_FROM("data", "temp");
       s.DBAPPEND();
       s.DBCLOSEAREA();
       s.DBUSEAREA("temp");
       s.DBEVAL([&] { s.DBDELETE(); });
       s.DBPACK();
     },
     {"temp", "data"}},
    {"index and seek",
     [](TableStore& s) {
       s.DBUSEAREA("base");
       s.DBCREATEINDEX("nr", "nr", [&] { return s.Get("nr"); });
       s.DBSEEK(Value::Text("n17"));
       s.DBAPPEND();
       s.Put("nr", Value::Text("n0"));
       s.ORDLISTCLEAR();
     },
     {"base", "nr"}},
    {"index sorted in runs on its file, walked, sought and changed",
     [](TableStore& s) {
       s.DBUSEAREA("base");
       s.DBCREATEINDEX("nr", "nr", [&] { return s.Get("nr"); });
       for (s.DBGOTOP(); !s.Eof(); s.DBSKIP(1)) {
       }
       s.DBSEEK(Value::Text("n17"));
       s.Put("nr", Value::Text("n0"));
       s.DBSKIP(1);
       s.ORDLISTCLEAR();
     },
     {"base", "nr"},
     100},
    {"pack",
     [](TableStore& s) {
       s.DBUSEAREA("base");
       s.DBPACK();
     },
     {"base"}},
    {"copy",
     [](TableStore& s) {
       s.DBUSEAREA("base");
       s.DBCOPY("copy");
     },
     {"base", "copy"}},
    {"passes over many windows",
     [](TableStore& s) {
       s.DBUSEAREA("wide");
       s.DBEVAL([&] { s.PutText(0, "changed"); });
       s.DBGOTOP();
       s.DBAPPEND();
       s.DBCOPY("wide2");
     },
     {"wide", "wide2"}},
};

TEST(FaultLoop, TransientFaults) {
  for (const FaultCase& c : kCases) RunFaultLoop(c, false);
}

TEST(FaultLoop, PersistentFaults) {
  for (const FaultCase& c : kCases) RunFaultLoop(c, true);
}

// A transient open fault, answered with Retry, lets the work go on as if nothing happened.
TEST(FaultLoop, RetryAfterTransientOpenFault) {
  MemoryFileSystem disk;
  Load(disk, BaseFiles());
  FaultyFileSystem fs(disk);
  fs.FailNth(FileOp::kOpen, 1, false, kOsSharingViolation);
  Services run(fs);
  run.handler.fallback = Answer::kRetry;
  TableStore store(run.ctx);
  ASSERT_TRUE(store.DBUSEAREA("base"));
  ASSERT_EQ(run.handler.records.size(), 1u);
  EXPECT_EQ(run.handler.last().oscode, 32);
  EXPECT_EQ(store.RECCOUNT(), 60);
  EXPECT_EQ(fs.faults_fired(), 1);
}

// A disk that fills while records are appended: the write error surfaces when the window
// is written, and the header keeps the count of records that are whole on disk.
TEST(FaultLoop, DiskFullWhileAppending) {
  MemoryFileSystem disk;
  FaultyFileSystem fs(disk);
  Services run(fs);
  run.handler.fallback = Answer::kQuit;
  {
    TableStore store(run.ctx);
    ASSERT_TRUE(store.DBCREATE("big", {Row("line", "c", 1000)}, false));
    fs.FailNth(FileOp::kWrite, 1, true);
    EXPECT_THROW(
        {
          for (int i = 0; i < 5000; ++i) store.DBAPPEND();
        },
        RunEnd);
  }
  ASSERT_EQ(run.handler.records.size(), 1u);
  const ErrorRecord& e = run.handler.last();
  EXPECT_EQ(e.subsystem, "DBFNTX");
  EXPECT_EQ(e.gencode, gen::kWrite);
  EXPECT_EQ(e.subcode, 1011);
  EXPECT_EQ(e.filename, "big.dbf");
  EXPECT_EQ(e.oscode, kOsDiskFull);
  EXPECT_FALSE(e.can_retry || e.can_default);
  EXPECT_EQ(U32At(disk.Contents("big.dbf"), 4), 0u);
}

}  // namespace
}  // namespace korvane::table
