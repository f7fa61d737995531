// Damaged and foreign files: every problem comes back as an error record, never as a
// crash, a hang or a huge allocation.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "table_fixture.h"

namespace korvane::table {
namespace {

class CorruptFileTest : public TableTest {
 protected:
  // A valid table image: fields c (C 5) and n (N 4), two records.
  std::string ValidImage() {
    Services other_run{scratch};
    TableStore other(other_run.ctx);
    EXPECT_TRUE(other.DBCREATE("v", {Row("c", "c", 5), Row("n", "n", 4)}, false));
    for (int i = 0; i < 2; ++i) {
      other.DBAPPEND();
      other.Put("c", Value::Text("abcde"));
      other.Put("n", Value::Integer(i));
    }
    other.DBCLOSEAREA();
    return scratch.Contents("v.dbf");
  }

  MemoryFileSystem scratch;
};

std::string Descriptor(std::string_view name, char type, int low, int high) {
  std::string d(32, '\0');
  d.replace(0, name.size(), name);
  d[11] = type;
  d[16] = static_cast<char>(low);
  d[17] = static_cast<char>(high);
  return d;
}

std::string Header(std::uint8_t version, std::uint32_t header_length) {
  std::string h(32, '\0');
  h[0] = static_cast<char>(version);
  h[8] = static_cast<char>(header_length & 0xFF);
  h[9] = static_cast<char>(header_length >> 8);
  return h;
}

TEST_F(CorruptFileTest, DamagedDataFilesAreCorruptionErrors) {
  const std::string valid = ValidImage();
  struct Case {
    std::string_view what;
    std::string bytes;
    bool retry_offered;
    std::string check;  // the failing check, named in the record's operation
  };
  std::string wide_fields = Header(3, 32 + 32 * 3 + 1);
  for (int i = 0; i < 3; ++i) wide_fields += Descriptor("w", 'C', 255, 127);  // 3 x 32,767
  wide_fields += '\x0D';
  std::string zero_fields = Header(3, 32 + 32 + 1) + std::string("\x0D", 1) + std::string(32, '\0');
  std::string bad_type = Header(3, 32 + 32 + 1) + Descriptor("x", 'X', 3, 0) + "\x0D" + " abc";

  const std::string kOutside = " at offset 8 is outside 64 .. ";
  const Case kCases[] = {
      {"empty file", "", true,
       "header cut short: the file ends at offset 0, within the 32-byte header"},
      {"cut inside the header", valid.substr(0, 20), true,
       "header cut short: the file ends at offset 20, within the 32-byte header"},
      {"cut inside the descriptors", valid.substr(0, 70), true,
       "header length 98" + kOutside + "70 (one descriptor .. the file size)"},
      {"version 4", std::string("\x04") + valid.substr(1), true,
       "version byte 4 at offset 0 is not a table version"},
      {"version 0", std::string(1, '\0') + valid.substr(1), true,
       "version byte 0 at offset 0 is not a table version"},
      {"header length beyond the file", valid.substr(0, 8) + "\xFF\xFF" + valid.substr(10), true,
       "header length 65535" + kOutside + "119 (one descriptor .. the file size)"},
      {"header length below one descriptor", valid.substr(0, 8) + std::string("\x20\x00", 2) + valid.substr(10),
       true, "header length 32" + kOutside + "119 (one descriptor .. the file size)"},
      {"record length past 65,535", wide_fields, true,
       "descriptor 3 at offset 96: the record length passes 65535"},
      {"no fields", zero_fields, true,
       "no field descriptor between offset 32 and the header length 65"},
      {"unknown field type", bad_type, false,
       "descriptor 1 at offset 32: field type byte 88 is not a field type"},
      {"garbage", std::string(300, '\xA5'), true,
       "version byte 165 at offset 0 is not a table version"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    handler().records.clear();
    disk.SetFile("bad.dbf", c.bytes);
    EXPECT_FALSE(store.DBUSEAREA("bad"));
    EXPECT_FALSE(store.Used());
    ASSERT_EQ(handler().records.size(), 1u);
    // The screen shows the nameless text; the record names the check.
    ExpectError(handler().last(), {.subsystem = "DBFNTX",
                                   .gencode = gen::kCorruption,
                                   .subcode = 1012,
                                   .operation = c.check,
                                   .filename = "bad.dbf",
                                   .oscode = 0,
                                   .can_retry = c.retry_offered,
                                   .can_default = true,
                                   .message = "Error DBFNTX/1012  Corruption detected: bad.dbf"});
    // The file is released: it can be replaced.
    auto replace = disk.Open("bad.dbf", OpenMode::kCreateExclusive);
    EXPECT_TRUE(replace.ok());
  }
}

// A file cut short between the size check and the read of its descriptors: its files
// claim 100 bytes more than they hold.
class OverstatedSizeDisk final : public FileSystem {
 public:
  explicit OverstatedSizeDisk(FileSystem& base) : base_(base) {}
  IoResult<std::unique_ptr<File>> Open(std::string_view name, OpenMode mode) override {
    IoResult<std::unique_ptr<File>> r = base_.Open(name, mode);
    if (r.ok()) r.value = std::make_unique<Overstated>(std::move(r.value));
    return r;
  }
  IoStatus Remove(std::string_view name) override { return base_.Remove(name); }
  bool Exists(std::string_view name) override { return base_.Exists(name); }

 private:
  struct Overstated final : File {
    explicit Overstated(std::unique_ptr<File> f) : file(std::move(f)) {}
    IoResult<std::size_t> ReadAt(std::uint64_t at, void* out, std::size_t n) override {
      return file->ReadAt(at, out, n);
    }
    IoResult<std::size_t> WriteAt(std::uint64_t at, const void* in, std::size_t n) override {
      return file->WriteAt(at, in, n);
    }
    IoResult<std::uint64_t> Size() override {
      IoResult<std::uint64_t> size = file->Size();
      size.value += 100;
      return size;
    }
    IoStatus Truncate(std::uint64_t size) override { return file->Truncate(size); }
    IoStatus Close() override { return file->Close(); }
    std::unique_ptr<File> file;
  };
  FileSystem& base_;
};

TEST_F(CorruptFileTest, DescriptorsCutShortAfterTheSizeCheckAreACorruptionError) {
  disk.SetFile("bad.dbf", ValidImage().substr(0, 70));
  OverstatedSizeDisk overstated(disk);
  Services other{overstated};
  TableStore other_store(other.ctx);
  EXPECT_FALSE(other_store.DBUSEAREA("bad"));
  ASSERT_EQ(other.handler.records.size(), 1u);
  ExpectError(other.handler.last(),
              {.gencode = gen::kCorruption,
               .subcode = 1012,
               .operation = "descriptors cut short: the file ends before offset 98, the header length",
               .filename = "bad.dbf",
               .can_retry = true});
}

TEST_F(CorruptFileTest, RetryAfterRepairOpensTheFile) {
  const std::string valid = ValidImage();
  disk.SetFile("bad.dbf", valid.substr(0, 20));
  handler().fallback = Answer::kRetry;
  handler().on_error = [&](const ErrorRecord&) { disk.SetFile("bad.dbf", valid); };
  EXPECT_TRUE(store.DBUSEAREA("bad"));
  EXPECT_EQ(store.RECCOUNT(), 2);
}

TEST_F(CorruptFileTest, BadMemoReferencesReadAsEmpty) {
  ASSERT_TRUE(store.DBCREATE("mt", {Row("t", "m", 10)}));
  std::string dbf = disk.Contents("mt.dbf");
  dbf.pop_back();
  const std::string_view refs[] = {"      9999",
                                   "12ab      ",
                                   "        -1",
                                   "         0",
                                   std::string_view("\0\0\0\0\0\0\0\0\0\0", 10),
                                   "          "};
  for (std::string_view ref : refs) {
    dbf += " ";
    dbf += ref;
  }
  disk.SetFile("mt.dbf", dbf);
  std::string dbt = disk.Contents("mt.dbt");
  dbt += "ok\x1A\x1A";
  disk.SetFile("mt.dbt", dbt);
  ASSERT_TRUE(store.DBUSEAREA("mt"));
  ASSERT_EQ(store.RECCOUNT(), 6);
  // The failing check of each reference; empty: no error.
  const std::string_view checks[] = {
      "memo reference to block 9999, past the end of the memo file (516 bytes)",
      "memo reference \"12ab      \" is not blanks and digits",
      "memo reference \"        -1\" is not blanks and digits",
      "memo reference to block 0, the memo file's header",
      "",
      "",
  };
  for (std::string_view check : checks) {
    SCOPED_TRACE(store.RECNO());
    handler().records.clear();
    EXPECT_EQ(store.Get("t").text(), "");
    ASSERT_EQ(handler().records.size(), check.empty() ? 0u : 1u);
    if (!check.empty()) {
      ExpectError(handler().last(), {.gencode = gen::kCorruption,
                                     .subcode = 1012,
                                     .operation = std::string(check),
                                     .filename = "mt.dbt",
                                     .can_retry = false});
    }
    store.DBSKIP(1);
  }
}

TEST_F(CorruptFileTest, MemoHeaderFarPastTheEndIsNotFollowed) {
  ASSERT_TRUE(store.DBCREATE("mt", {Row("t", "m", 10)}));
  std::string dbt = disk.Contents("mt.dbt");
  dbt[0] = dbt[1] = dbt[2] = dbt[3] = '\x7F';
  disk.SetFile("mt.dbt", dbt);
  ASSERT_TRUE(store.DBUSEAREA("mt"));
  store.DBAPPEND();
  store.Put("t", Value::Text("text"));
  EXPECT_LE(disk.Contents("mt.dbt").size(), 2048u);
  EXPECT_EQ(store.Get("t").text(), "text");
}

TEST_F(CorruptFileTest, MemoTextWithoutTerminatorEndsAtTheFileEnd) {
  ASSERT_TRUE(store.DBCREATE("mt", {Row("t", "m", 10)}));
  std::string dbf = disk.Contents("mt.dbf");
  dbf.back() = ' ';
  dbf += "         1";
  disk.SetFile("mt.dbf", dbf);
  disk.SetFile("mt.dbt", disk.Contents("mt.dbt") + std::string(5000, 'q'));
  ASSERT_TRUE(store.DBUSEAREA("mt"));
  EXPECT_EQ(store.Get("t").text(), std::string(5000, 'q'));
}

// Seeded random files: whole garbage, and valid tables (with a memo file) with bytes
// changed or cut. Whatever opens is read through in both directions.
TEST_F(CorruptFileTest, RandomBytesNeverCrash) {
  std::string base;
  std::string base_dbt;
  {
    Services other_run{scratch};
    TableStore other(other_run.ctx);
    ASSERT_TRUE(other.DBCREATE(
        "v", {Row("c", "c", 300), Row("n", "n", 6, 2), Row("m", "m", 10), Row("l", "l", 1)},
        false));
    for (int i = 0; i < 5; ++i) {
      other.DBAPPEND();
      other.Put("c", Value::Text(std::string(10 + i, 'a' + i)));
      other.Put("n", Value::Real(i * 1.25, 10, 2));
      other.Put("m", Value::Text(std::string(100 * i + 1, 'm')));
    }
    other.DBCLOSEAREA();
    base = scratch.Contents("v.dbf");
    base_dbt = scratch.Contents("v.dbt");
  }
  std::mt19937 rng(20240517);
  auto byte = [&] { return static_cast<char>(rng() & 0xFF); };
  handler().fallback = Answer::kDefault;
  int opened = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string dbf;
    std::string dbt = base_dbt;
    switch (round % 3) {
      case 0:
        dbf.resize(rng() % 700);
        for (char& c : dbf) c = byte();
        if (dbf.size() > 8 && rng() % 2 == 0) dbf[0] = 3;
        break;
      case 1: {
        dbf = base;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i) {
          // Mostly in the header and descriptors, where the damage matters.
          const std::size_t at = rng() % 3 == 0 ? rng() % dbf.size() : rng() % 200;
          dbf[at] = byte();
        }
        for (int i = 0; i < 3; ++i) dbt[rng() % dbt.size()] = byte();
        break;
      }
      default:
        dbf = base.substr(0, rng() % (base.size() + 1));
        dbt = base_dbt.substr(0, rng() % (base_dbt.size() + 1));
        break;
    }
    disk.SetFile("r.dbf", dbf);
    disk.SetFile("r.dbt", dbt);
    handler().records.clear();
    if (!store.DBUSEAREA("r")) {
      EXPECT_FALSE(handler().records.empty()) << "round " << round;
      continue;
    }
    ++opened;
    const int fields = store.FCOUNT();
    ASSERT_LE(store.RECCOUNT(), static_cast<std::int64_t>(dbf.size()));
    for (store.DBGOTOP(); !store.Eof(); store.DBSKIP(1)) {
      for (int f = 0; f < fields; ++f) store.Get(f);
    }
    for (store.DBSKIP(-1); !store.Bof(); store.DBSKIP(-1)) store.DELETED();
    store.DBCLOSEAREA();
    EXPECT_EQ(disk.Contents("r.dbf"), dbf) << "reading must not write, round " << round;
  }
  EXPECT_GT(opened, 100);
}

}  // namespace
}  // namespace korvane::table
