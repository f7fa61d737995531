// The data and memo files byte for byte: headers, descriptors, records, the end-of-file
// byte, memo blocks, and when each piece is written.
#include <gtest/gtest.h>

#include <string>

#include "table/dbf_format.h"
#include "table_fixture.h"

namespace korvane::table {
namespace {

// The tests drive a store through create, append, put and close calls, then check the bytes on the
// test disk, the stored field text or the errors raised. Timing shapes their order: memo text can
// be read from the disk right after a put, while the record count reaches the table's header only
// at close. The last two tests work the other way round, placing prepared bytes on the disk and
// opening them. The rows built here serve the two tests that need a memo field, placed fifth so
// that other fields lie on both sides of it.
std::vector<StructureRow> TiRows() {
  return {Row("nr", "c", 8),   Row("pmid", "c", 10), Row("dp", "c", 20), Row("ti", "c", 254),
          Row("abs", "m", 0),  Row("ad", "c", 254),  Row("ta", "c", 80), Row("jt", "c", 160),
          Row("so", "c", 160), Row("cr", "c", 190),  Row("tc", "n", 6)};
}

using DataFileTest = TableTest;

TEST_F(DataFileTest, StructureTableIsByteExact) {
  ASSERT_TRUE(store.DBCREATE_STRUCT("temp"));
  EXPECT_EQ(store.ALIAS(), "TEMP");
  EXPECT_TRUE(store.Eof());
  const std::string f = File("temp.dbf");
  ASSERT_EQ(f.size(), 163u);

  // Starting from zeros makes the comparison strict: bytes not set below, the record count at
  // offset 4 among them, must be zero in the file.
  std::string header(32, '\0');
  header[0] = 3;
  header[1] = 124;  // 2024
  header[2] = 5;
  header[3] = 17;
  // Header length: 32 bytes, 4 descriptors of 32 and 2 closing bytes make 162. The high byte at
  // offset 9 stays zero.
  header[8] = static_cast<char>(162);
  // Record length: the delete flag and the four fields, 1 + 10 + 1 + 3 + 3 = 18.
  header[10] = 18;
  EXPECT_EQ(f.substr(0, 32), header);

  struct Descriptor {
    std::string_view name;
    char type;
    int low, high;
  };
  constexpr Descriptor kDescriptors[] = {{"FIELD_NAME", 'C', 10, 0},
                                         {"FIELD_TYPE", 'C', 1, 0},
                                         {"FIELD_LEN", 'N', 3, 0},
                                         {"FIELD_DEC", 'N', 3, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kDescriptors[i].name);
    std::string expect(32, '\0');
    expect.replace(0, kDescriptors[i].name.size(), kDescriptors[i].name);
    expect[11] = kDescriptors[i].type;
    expect[16] = static_cast<char>(kDescriptors[i].low);
    expect[17] = static_cast<char>(kDescriptors[i].high);
    EXPECT_EQ(f.substr(32 + 32 * i, 32), expect);
  }
  // The explicit length 3 is needed because the literal holds a zero byte, at which a plain C
  // string would end. With no records, the end-of-file byte follows the header directly, giving
  // 163 bytes.
  EXPECT_EQ(f.substr(160), std::string("\x0D\x00\x1A", 3));
}

TEST_F(DataFileTest, TiTableWithMemoFile) {
  ASSERT_TRUE(store.DBCREATE("ti", TiRows(), false));
  const std::string f = File("ti.dbf");
  EXPECT_EQ(f.size(), 387u);
  // A plain char may be signed, in which case 131 would compare as -125; hence the cast.
  EXPECT_EQ(static_cast<std::uint8_t>(f[0]), 131);
  // 32 + 11 * 32 + 2 = 386, and the end-of-file byte makes the file 387 bytes long.
  EXPECT_EQ(U16At(f, 8), 386u);
  // The memo counts with its 10 reference bytes, not the 0 given in its row: the fields add up to
  // 1152, plus the delete flag.
  EXPECT_EQ(U16At(f, 10), 1153u);
  // The memo field: type M, width byte 10, decimals byte 0.
  const std::string abs = f.substr(32 + 32 * 4, 32);
  EXPECT_EQ(abs.substr(0, 4), std::string("ABS\0", 4));
  EXPECT_EQ(abs[11], 'M');
  EXPECT_EQ(abs[16], 10);
  EXPECT_EQ(abs[17], 0);

  const std::string dbt = File("ti.dbt");
  // A new memo file is just its header block, so the next free block, stored at offset 0, is 1.
  ASSERT_EQ(dbt.size(), 512u);
  EXPECT_EQ(U32At(dbt, 0), 1u);
  EXPECT_EQ(U32At(dbt, 4), 512u);
  EXPECT_EQ(dbt.substr(8, 7), "Varneth");
  EXPECT_EQ(dbt.substr(15), std::string(497, '\0'));
}

TEST_F(DataFileTest, WideCharacterFieldDescriptors) {
  struct Case {
    int width;
    int low, high;
  };
  // The width is low + 256 * high, so 4101 is 5 + 16 * 256. The last case makes a record of 65535
  // bytes, the most that the 16-bit length at offset 10 can hold.
  constexpr Case kCases[] = {
      {4101, 5, 16}, {266, 10, 1}, {256, 0, 1}, {255, 255, 0}, {65534, 254, 255}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.width);
    ASSERT_TRUE(store.DBCREATE("wide", {Row("line", "c", c.width)}, false));
    const std::string f = File("wide.dbf");
    EXPECT_EQ(static_cast<std::uint8_t>(f[32 + 16]), c.low);
    EXPECT_EQ(static_cast<std::uint8_t>(f[32 + 17]), c.high);
    EXPECT_EQ(U16At(f, 10), static_cast<std::uint32_t>(1 + c.width));
    ASSERT_EQ(store.Fields().size(), 1u);
    EXPECT_EQ(store.Fields()[0].width, c.width);
    store.DBCLOSEAREA();
  }
}

TEST_F(DataFileTest, RecordsAreStoredAsWritten) {
  ASSERT_TRUE(store.DBCREATE(
      "t", {Row("nr", "c", 8), Row("n", "n", 3), Row("r", "n", 6, 2), Row("tc", "n", 6)}, false));
  ASSERT_TRUE(store.DBAPPEND());
  store.Put("nr", Value::Text("n1"));
  store.Put("n", Value::Integer(8));
  // The value carries width 10, but the field's own width of 6 shapes what is stored: two blanks
  // and 0.05.
  store.Put("r", Value::Real(0.05, 10, 2));
  store.DBAPPEND();
  // Ten characters for a field of eight: the text is cut to n1234567 without an error, unlike a
  // number that does not fit.
  store.Put("nr", Value::Text("n123456789"));
  store.Put("n", Value::Integer(-12));
  store.DBCLOSEAREA();

  const std::string f = File("t.dbf");
  EXPECT_EQ(U32At(f, 4), 2u);
  EXPECT_EQ(RecordImage(f, 1), " n1        8  0.05      ");
  EXPECT_EQ(RecordImage(f, 2), " n1234567-12            ");
  // The header is 162 bytes and a record 1 + 8 + 3 + 6 + 6 = 24, so the file has 162 + 48 + 1 =
  // 211 bytes.
  EXPECT_EQ(f.size(), U16At(f, 8) + 2u * U16At(f, 10) + 1);
  EXPECT_EQ(f.back(), '\x1A');

  ASSERT_TRUE(store.DBUSEAREA("t"));
  const Value r = store.Get("r");
  EXPECT_TRUE(r.IsReal());
  EXPECT_DOUBLE_EQ(r.AsDouble(), 0.05);
  // Three whole digits are left of the field's 6 characters once the point and two decimals are
  // taken off.
  EXPECT_EQ(r.width(), 3);
  EXPECT_EQ(r.decimals(), 2);
  const Value tc = store.Get("tc");  // never assigned: blanks read as 0
  EXPECT_TRUE(tc.IsNumber());
  EXPECT_EQ(tc.AsDouble(), 0);
  EXPECT_EQ(tc.width(), 6);
  EXPECT_EQ(store.Get("nr").text(), "n1      ");
}

// 1000 needs four characters where the field has three. The put still changes the field, and the
// asterisks read back as 0 rather than as a second error.
TEST_F(DataFileTest, NumberTooWideFillsAsterisksAndRaisesDataWidth) {
  ASSERT_TRUE(store.DBCREATE("t", {Row("n", "n", 3)}, false));
  store.DBAPPEND();
  store.Put("n", Value::Integer(1000));
  ASSERT_EQ(handler().records.size(), 1u);
  ExpectError(handler().last(), {.subsystem = "DBFNTX",
                                 .gencode = gen::kDataWidth,
                                 .subcode = 1021,
                                 .operation = "N",
                                 .can_retry = false,
                                 .can_default = true});
  EXPECT_EQ(store.Text(0), "***");
  EXPECT_EQ(store.Get(0).AsDouble(), 0);
}

TEST_F(DataFileTest, WrongKindRaisesDataTypeAndKeepsTheField) {
  ASSERT_TRUE(store.DBCREATE("t", {Row("c", "c", 4), Row("n", "n", 3), Row("m", "m", 10)}, false));
  store.DBAPPEND();
  store.Put("c", Value::Text("ab"));
  store.Put("n", Value::Integer(7));
  store.Put("c", Value::Integer(1));
  store.Put("n", Value::Text("x"));
  store.Put("m", Value::Integer(1));
  ASSERT_EQ(handler().records.size(), 3u);
  // Character and numeric fields are named in the operation; the memo field leaves that empty and
  // reports its memo file instead.
  const std::string operations[] = {"C", "N", ""};
  const std::string files[] = {"", "", "t.dbt"};
  for (std::size_t i = 0; i < 3; ++i) {
    ExpectError(handler().records[i], {.subsystem = "DBFNTX",
                                       .gencode = gen::kDataType,
                                       .subcode = 1020,
                                       .operation = operations[i],
                                       .filename = files[i],
                                       .can_default = true});
  }
  EXPECT_EQ(store.Text(0), "ab  ");
  EXPECT_EQ(store.Text(1), "  7");
}

TEST_F(DataFileTest, MemoBlocksAndReferences) {
  ASSERT_TRUE(store.DBCREATE("ti", TiRows(), false));
  store.DBAPPEND();
  store.Put("abs", Value::Text("abc"));
  std::string dbt = File("ti.dbt");
  // The header block, three characters and two end bytes: 512 + 3 + 2. The last block is not
  // padded to its full size.
  ASSERT_EQ(dbt.size(), 517u);
  EXPECT_EQ(dbt.substr(512), "abc\x1A\x1A");
  EXPECT_EQ(U32At(dbt, 0), 2u);
  EXPECT_EQ(store.Text(store.FieldPos("abs")), "         1");

  store.DBAPPEND();
  // The text fills block 2 exactly, so its end bytes spill into block 3 and the next free block
  // becomes 4.
  store.Put("abs", Value::Text(std::string(512, 'x')));  // blocks 2 and 3
  dbt = File("ti.dbt");
  EXPECT_EQ(U32At(dbt, 0), 4u);
  EXPECT_EQ(dbt.size(), 1024u + 514u);
  EXPECT_EQ(store.Text(store.FieldPos("abs")), "         2");

  store.DBAPPEND();
  // The text and its first end byte fill block 4, and only that much is counted when the next free
  // block is set to 5.
  store.Put("abs", Value::Text(std::string(511, 'y')));  // one block; its second 26 starts block 5
  dbt = File("ti.dbt");
  EXPECT_EQ(dbt.substr(4 * 512 + 511, 2), "\x1A\x1A");
  EXPECT_EQ(U32At(dbt, 0), 5u);
  store.DBAPPEND();
  store.Put("abs", Value::Text("z"));  // the next memo begins on that byte
  store.DBAPPEND();
  store.Put("abs", Value::Text(""));  // nothing written, no reference
  dbt = File("ti.dbt");
  // The long memo has now lost its second end byte to the z, so reading must stop at a single one;
  // the pass after reopening checks that it does.
  EXPECT_EQ(dbt.substr(4 * 512 + 511, 4), "\x1Az\x1A\x1A");
  EXPECT_EQ(U32At(dbt, 0), 6u);
  EXPECT_EQ(dbt.size(), 5u * 512 + 3);
  EXPECT_EQ(store.Text(store.FieldPos("abs")), std::string(10, ' '));

  // Closing and reopening makes the texts below come from the files by way of the stored
  // references.
  store.DBCLOSEAREA();
  ASSERT_TRUE(store.DBUSEAREA("ti"));
  const std::string expect[] = {"abc", std::string(512, 'x'), std::string(511, 'y'), "z", ""};
  for (const std::string& text : expect) {
    EXPECT_EQ(store.Get("abs").text(), text);
    store.DBSKIP(1);
  }
  EXPECT_TRUE(store.Eof());
  EXPECT_EQ(store.Get("abs").text(), "");  // the phantom record
}

TEST_F(DataFileTest, HeaderIsRewrittenOnlyAfterAppends) {
  ASSERT_TRUE(store.DBCREATE("t", {Row("c", "c", 2)}, false));
  store.DBAPPEND();
  store.DBAPPEND();
  // Nothing of the appended records is on disk as a header yet.
  EXPECT_EQ(U32At(File("t.dbf"), 4), 0u);
  // The clock moves between create and close to show that the header takes the date of the close:
  // 2025 - 1900 = 125, or 0x7D.
  run.clock.Set({2025, 1, 2});
  store.DBCLOSEAREA();
  std::string f = File("t.dbf");
  EXPECT_EQ(U32At(f, 4), 2u);
  EXPECT_EQ(f.substr(1, 3), std::string("\x7D\x01\x02", 3));

  // Changed, deleted and read records leave the header as it was, date included.
  run.clock.Set({2026, 3, 4});
  ASSERT_TRUE(store.DBUSEAREA("t"));
  store.Put("c", Value::Text("zz"));
  store.DBDELETE();
  store.DBSKIP(1);
  store.DBCLOSEAREA();
  const std::string g = File("t.dbf");
  // The clock now says 2026, so a header rewritten at this close would differ in its date bytes.
  EXPECT_EQ(g.substr(0, 32), f.substr(0, 32));
  EXPECT_EQ(RecordImage(g, 1), "*zz");
  EXPECT_EQ(g.size(), f.size());
}

TEST_F(DataFileTest, OpensFilesOfOtherProgramsByTheirSize) {
  ASSERT_TRUE(store.DBCREATE("t", {Row("c", "c", 3), Row("n", "n", 5, 1)}, false));
  for (const char* c : {"abc", "def", "ghi"}) {
    store.DBAPPEND();
    store.Put("c", Value::Text(c));
  }
  store.DBCLOSEAREA();
  std::string f = File("t.dbf");

  struct Case {
    std::string_view name;
    std::uint8_t version;
    std::uint32_t header_count;
    bool drop_eof;
    std::size_t extra_tail;
    std::int64_t records;
  };
  // The header is 98 bytes and a record 9, so the unchanged file gives (126 - 98) / 9 = 3 whole
  // records. Dropping the last byte leaves 27 / 9 = 3, and five extra bytes leave 33 / 9, still 3.
  constexpr Case kCases[] = {
      {"header claims more", 3, 100, false, 0, 3},
      {"header claims fewer", 3, 1, false, 0, 3},
      {"no end-of-file byte", 3, 3, true, 0, 3},
      {"partial record tail", 3, 3, false, 5, 3},
      {"version 135", 135, 3, false, 0, 3},
      {"FoxPro version", 0x30, 3, false, 0, 3},
      {"version 7", 7, 3, false, 0, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bytes = f;
    bytes[0] = static_cast<char>(c.version);
    // Setting two of the four count bytes is enough, since the upper two are already zero for a
    // count of 3.
    bytes[4] = static_cast<char>(c.header_count & 0xFF);
    bytes[5] = static_cast<char>(c.header_count >> 8);
    if (c.drop_eof) bytes.pop_back();
    bytes.append(c.extra_tail, 'x');
    disk.SetFile("t.dbf", bytes);
    ASSERT_TRUE(store.DBUSEAREA("t"));
    EXPECT_EQ(store.RECCOUNT(), c.records);
    store.DBGOTO(3);
    EXPECT_EQ(store.Get("c").text(), "ghi");
    store.DBCLOSEAREA();
    EXPECT_TRUE(handler().records.empty());
  }
}

TEST_F(DataFileTest, ForeignDescriptorNamesAndTypes) {
  // Names in lower case with leading blanks, a logical and a date field, a descriptor
  // list ended early by byte 13, and a header longer than the descriptors need.
  std::string bytes(32, '\0');
  bytes[0] = 3;
  // This comes to 168, which fits the single byte set below. The record count and record length
  // stay zero, so both must be found from the descriptors and the file size.
  const std::size_t header_length = 32 + 32 * 4 + 1 + 7;
  bytes[8] = static_cast<char>(header_length);
  auto descriptor = [](std::string_view name, char type, int width, int decimals) {
    std::string d(32, '\0');
    d.replace(0, name.size(), name);
    d[11] = type;
    d[16] = static_cast<char>(width);
    d[17] = static_cast<char>(decimals);
    return d;
  };
  bytes += descriptor(" mesh", 'C', 4, 0);
  bytes += descriptor("id", 'N', 4, 0);
  bytes += descriptor("ok", 'L', 1, 0);
  bytes += descriptor("when", 'D', 8, 0);
  bytes += '\x0D';
  bytes.append(7, '\0');
  ASSERT_EQ(bytes.size(), header_length);
  // Flag, 4, 4, 1 and 8 characters make 18 bytes. After the header 19 bytes remain with the
  // end-of-file byte, which gives one record.
  bytes += " abcd  12T20240102";
  bytes += '\x1A';
  disk.SetFile("base.dbf", bytes);

  ASSERT_TRUE(store.DBUSEAREA("base"));
  ASSERT_EQ(store.Fields().size(), 4u);
  EXPECT_EQ(store.Fields()[0].name, "MESH");
  EXPECT_EQ(store.FieldPos("Mesh"), 0);
  EXPECT_EQ(store.Get("mesh").text(), "abcd");
  EXPECT_EQ(store.Get("id").AsDouble(), 12);
  EXPECT_TRUE(store.Get("ok").logical());
  EXPECT_EQ(store.Get("when").text(), "20240102");
  EXPECT_EQ(store.RECCOUNT(), 1);
}

}  // namespace
}  // namespace korvane::table
