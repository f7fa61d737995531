// Indexes: key order, the unique-keys switch, seeking with the prefix rule, relations, and
// the index file with its tree pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "table_fixture.h"

namespace korvane::table {
namespace {

class IndexTest : public TableTest {
 protected:
  // A table with a character field k of `width` holding `keys`, and n = 1, 2, 3 ...
  void MakeKeys(std::string_view name, int width, const std::vector<std::string>& keys) {
    ASSERT_TRUE(store.DBCREATE(name, {Row("k", "c", width), Row("n", "n", 6)}, false));
    std::int64_t n = 0;
    for (const std::string& k : keys) {
      store.DBAPPEND();
      store.Put("k", Value::Text(k));
      store.Put("n", Value::Integer(++n));
    }
  }

  void IndexOn(std::string_view name, std::string_view field) {
    const std::string f(field);
    store.DBCREATEINDEX(name, field, [this, f] { return store.Get(f); });
  }

  // Record numbers of one pass from the top in the current order.
  std::vector<std::int64_t> Pass() {
    std::vector<std::int64_t> out;
    for (store.DBGOTOP(); !store.Eof(); store.DBSKIP(1)) out.push_back(store.RECNO());
    return out;
  }

  using Recs = std::vector<std::int64_t>;
};

TEST_F(IndexTest, UniqueSwitchKeepsTheLowestRecordOfEachKey) {
  MakeKeys("t", 1, {"B", "A", "B", "a"});
  IndexOn("k", "k");
  EXPECT_EQ(Pass(), (Recs{2, 1, 3, 4}));
  run.settings.unique = true;
  IndexOn("k", "k");
  EXPECT_EQ(Pass(), (Recs{2, 1, 4}));
  EXPECT_EQ(static_cast<std::uint8_t>(File("k.ntx")[278]), 1);
  // Changing the switch later does not change the open index.
  run.settings.unique = false;
  EXPECT_EQ(Pass(), (Recs{2, 1, 4}));
  // Backwards in key order.
  store.DBGOTOP();
  store.DBSKIP(2);
  EXPECT_EQ(store.RECNO(), 4);
  store.DBSKIP(-1);
  EXPECT_EQ(store.RECNO(), 1);
  store.DBSKIP(-5);
  EXPECT_EQ(store.RECNO(), 2);
  EXPECT_TRUE(store.Bof());
  store.DBGOTO(5);
  store.DBSKIP(-1);
  EXPECT_EQ(store.RECNO(), 4);
}

TEST_F(IndexTest, UniqueKeyWhoseFirstRecordIsDeletedVanishesUnderTheFilter) {
  MakeKeys("t", 1, {"A", "K", "B", "C", "K"});
  store.DBGOTO(2);
  store.DBDELETE();
  run.settings.unique = true;
  run.settings.deleted = true;
  IndexOn("k", "k");
  EXPECT_EQ(Pass(), (Recs{1, 3, 4}));
  EXPECT_FALSE(store.DBSEEK(Value::Text("K")));
  EXPECT_TRUE(store.Eof());
  run.settings.deleted = false;
  EXPECT_EQ(Pass(), (Recs{1, 3, 4, 2}));
}

TEST_F(IndexTest, KeysSortAsBytes) {
  MakeKeys("mh2", 8, {"n2", "n10", "n1", "n100", "N3", "n1 a", "", "n11"});
  IndexOn("nr", "k");
  EXPECT_EQ(Pass(), (Recs{7, 5, 3, 6, 2, 4, 8, 1}));  // "", N3, n1, n1 a, n10, n100, n11, n2
  ASSERT_EQ(U16At(File("nr.ntx"), 14), 8u);
}

TEST_F(IndexTest, LongKeysSharingPrefixesAndRepeatedSortAsBytesThenByRecord) {
  // Keys of 40 bytes that share 8, 16 or more leading bytes, repeat, differ only in the
  // last byte, or hold bytes above 127.
  std::vector<std::string> keys;
  for (int i = 0; i < 600; ++i) {
    std::string k = "Acute Myelopathy Type " + std::to_string((i * 37) % 23);
    if (i % 5 == 0) k = "Acute Myelopathy";
    if (i % 7 == 0) k = std::string(39, 'x') + static_cast<char>('a' + i % 3);
    if (i % 11 == 0) k = "Acute \xE9" + std::to_string(i % 4);
    if (i % 13 == 0) k.clear();
    keys.push_back(k);
  }
  MakeKeys("t", 40, keys);
  std::vector<std::pair<std::string, std::int64_t>> expected;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::string padded = keys[i];
    padded.resize(40, ' ');
    expected.emplace_back(padded, static_cast<std::int64_t>(i + 1));
  }
  std::sort(expected.begin(), expected.end());
  Recs all;
  Recs firsts;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    all.push_back(expected[i].second);
    if (i == 0 || expected[i].first != expected[i - 1].first) firsts.push_back(expected[i].second);
  }
  IndexOn("k", "k");
  EXPECT_EQ(Pass(), all);
  run.settings.unique = true;
  IndexOn("k", "k");
  EXPECT_EQ(Pass(), firsts);
}

TEST_F(IndexTest, SeekUsesThePrefixRule) {
  const std::string heart = "Heart Diseases";
  MakeKeys("korvane", 80, {"Heart Diseases", "Brain", "Hearing", "Zebra"});
  IndexOn("mesh", "k");

  struct Case {
    std::string probe;
    bool found;
    std::int64_t record;  // 0: the phantom record
  };
  const Case kCases[] = {
      {"Heart", true, 1},
      {"Hear", true, 3},  // the first key that begins with it
      {"Hx", false, 0},   // greater keys follow, but no key begins with it
      {"Heart Diseases and more", false, 0},
      {heart + std::string(80 - heart.size(), ' '), true, 1},
      {std::string(79, 'Z'), false, 0},
      {"", true, 2},
      {"Heart ", true, 1},  // a trailing blank counts
      {"Heart  ", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("[" + c.probe + "]");
    EXPECT_EQ(store.DBSEEK(Value::Text(c.probe)), c.found);
    EXPECT_EQ(store.Found(), c.found);
    if (c.record == 0) {
      EXPECT_TRUE(store.Eof());
      EXPECT_EQ(store.RECNO(), 5);
    } else {
      EXPECT_EQ(store.RECNO(), c.record);
    }
  }
  // After a seek the cursor moves on in key order.
  store.DBSEEK(Value::Text("Hear"));
  store.DBSKIP(1);
  EXPECT_EQ(store.RECNO(), 1);
  EXPECT_FALSE(store.Found());
}

TEST_F(IndexTest, SeekGoesOnOverDeletedRecords) {
  MakeKeys("t", 2, {"ab", "ab", "ac", "b"});
  IndexOn("t", "k");
  store.DBGOTO(1);
  store.DBDELETE();
  run.settings.deleted = true;
  EXPECT_TRUE(store.DBSEEK(Value::Text("ab")));
  EXPECT_EQ(store.RECNO(), 2);
  store.DBDELETE();
  // Record 3 is reached but its key differs: not found, yet the cursor stands there.
  EXPECT_FALSE(store.DBSEEK(Value::Text("ab")));
  EXPECT_EQ(store.RECNO(), 3);
  EXPECT_TRUE(store.DBSEEK(Value::Text("a")));
  EXPECT_EQ(store.RECNO(), 3);
}

TEST_F(IndexTest, SecondIndexReplacesTheFirstAndListClearKeepsTheRecord) {
  MakeKeys("t", 2, {"c", "a", "b"});
  IndexOn("first", "k");
  IndexOn("second", "n");
  EXPECT_EQ(Pass(), (Recs{1, 2, 3}));
  EXPECT_TRUE(disk.Exists("first.ntx"));
  EXPECT_EQ(U16At(File("second.ntx"), 14), 6u);  // numeric key: the field's width
  IndexOn("first", "k");
  EXPECT_EQ(Pass(), (Recs{2, 3, 1}));
  store.DBGOTOP();
  store.DBSKIP(1);
  EXPECT_EQ(store.RECNO(), 3);
  store.ORDLISTCLEAR();
  EXPECT_EQ(store.RECNO(), 3);
  store.DBSKIP(1);
  EXPECT_TRUE(store.Eof());
  EXPECT_EQ(Pass(), (Recs{1, 2, 3}));
}

TEST_F(IndexTest, NumericKeysOrderByValue) {
  ASSERT_TRUE(store.DBCREATE("t", {Row("id", "n", 7, 2)}, false));
  for (double v : {3.5, -2.25, 10.0, 0.0, -10.5, 2.0}) {
    store.DBAPPEND();
    store.Put("id", Value::Real(v, 10, 2));
  }
  IndexOn("id", "id");
  EXPECT_EQ(Pass(), (Recs{5, 2, 4, 6, 1, 3}));
  const std::string ntx = File("id.ntx");
  EXPECT_EQ(U16At(ntx, 14), 7u);
  EXPECT_EQ(U16At(ntx, 16), 2u);
  EXPECT_TRUE(store.DBSEEK(Value::Integer(10)));
  EXPECT_EQ(store.RECNO(), 3);
  EXPECT_FALSE(store.DBSEEK(Value::Real(2.5, 10, 1)));
}

TEST_F(IndexTest, IndexFollowsChangedAndAppendedRecords) {
  MakeKeys("t", 3, {"d", "b", "f"});
  IndexOn("t", "k");
  store.DBGOTO(1);
  store.Put("k", Value::Text("a"));
  store.DBAPPEND();
  store.Put("k", Value::Text("c"));
  EXPECT_EQ(Pass(), (Recs{1, 2, 4, 3}));
  EXPECT_TRUE(store.DBSEEK(Value::Text("c")));
  EXPECT_EQ(store.RECNO(), 4);
  EXPECT_FALSE(store.DBSEEK(Value::Text("d")));
  // The file written at close holds the updated keys.
  store.DBCLOSEAREA();
  const std::string ntx = File("t.ntx");
  EXPECT_EQ(U16At(ntx, 2), 2u);  // the header was written a second time
  EXPECT_NE(ntx.find("a  "), std::string::npos);
}

TEST_F(IndexTest, RelationByRecordNumberFollowsTheParent) {
  store.DBSELECTAREA(5);
  MakeKeys("korvane", 3, {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8"});
  store.DBSELECTAREA(1);
  MakeKeys("pubmed2", 3, {"h", "g", "f", "e", "d", "c", "b", "a"});
  store.DBCLEARRELATION();
  store.DBSETRELATION(
      "e", [this] { return Value::Integer(store.RECNO()); }, "recno()");
  IndexOn("mesh", "k");

  std::vector<std::string> labels;
  for (store.DBGOTOP(); !store.Eof(); store.DBSKIP(1)) {
    EXPECT_EQ(store.GetAliased("E", "k").text(), "l" + std::to_string(store.RECNO()) + " ");
    labels.push_back(std::string(store.GetAliased("e", "k").text()));
  }
  EXPECT_EQ(labels.front(), "l8 ");
  // Parent on its phantom record: the child too.
  store.DBSELECTAREA(5);
  EXPECT_TRUE(store.Eof());
  EXPECT_EQ(store.RECNO(), 9);

  // Moving the child by hand holds until the parent moves again.
  store.DBGOTO(2);
  store.DBSELECTAREA(1);
  EXPECT_EQ(store.GetAliased("E", "k").text(), "l2 ");
  store.DBSEEK(Value::Text("c"));
  EXPECT_EQ(store.GetAliased("E", "k").text(), "l6 ");

  // Clearing the relation leaves the child where it is.
  store.DBCLEARRELATION();
  store.DBGOTOP();
  EXPECT_EQ(store.GetAliased("E", "k").text(), "l6 ");

  // Closing the child drops the relation.
  store.DBSETRELATION(
      5, [this] { return Value::Integer(store.RECNO()); }, "recno()");
  store.DBSELECTAREA(5);
  store.DBCLOSEAREA();
  store.DBSELECTAREA(1);
  store.DBSKIP(1);
  EXPECT_FALSE(store.Eof());

  handler().fallback = Answer::kQuit;
  EXPECT_THROW(store.DBSETRELATION(
                   "e", [] { return Value::Integer(1); }, "x"),
               RunEnd);
  ExpectError(handler().last(), {.subsystem = "BASE", .subcode = 1002});
}

TEST_F(IndexTest, RelationIntoAnIndexedChildSeeks) {
  store.DBSELECTAREA(2);
  MakeKeys("words", 3, {"zz", "aa", "mm"});
  IndexOn("word", "k");
  store.DBSELECTAREA(1);
  MakeKeys("mh2", 3, {"mm", "qq", "aa"});
  store.DBSETRELATION(
      2, [this] { return store.Get("k"); }, "k");
  store.DBGOTOP();
  EXPECT_EQ(store.GetAliased("words", "n").AsDouble(), 3);
  store.DBSKIP(1);
  store.DBSELECTAREA(2);
  EXPECT_TRUE(store.Eof());
  EXPECT_FALSE(store.Found());
  store.DBSELECTAREA(1);
  store.DBSKIP(1);
  store.DBSELECTAREA(2);
  EXPECT_TRUE(store.Found());
  EXPECT_EQ(store.RECNO(), 2);
}

TEST_F(IndexTest, IndexErrors) {
  MakeKeys("t", 2, {"a"});
  handler().fallback = Answer::kDefault;
  EXPECT_FALSE(store.DBSEEK(Value::Text("a")));
  ExpectError(handler().last(),
              {.subsystem = "DBFNTX", .gencode = gen::kNotIndexed, .subcode = 1201});

  store.DBCREATEINDEX("bad", "x", [] { return Value::Logical(true); });
  ExpectError(handler().last(), {.gencode = gen::kDataType, .subcode = 1026});
  store.DBCREATEINDEX("bad", "x", [] { return Value::Text(""); });
  ExpectError(handler().last(), {.gencode = gen::kDataWidth, .subcode = 1026});
  EXPECT_FALSE(disk.Exists("bad.ntx"));

  // A file held by another program: create error with retry and default; default leaves
  // the work area with the index it had.
  IndexOn("good", "k");
  {
    auto held = disk.Open("held.ntx", OpenMode::kCreateExclusive);
    ASSERT_TRUE(held.ok());
    IndexOn("held", "n");
    ExpectError(handler().last(), {.gencode = gen::kCreate,
                                   .subcode = 1006,
                                   .filename = "held.ntx",
                                   .oscode = 32,
                                   .can_retry = true,
                                   .can_default = true});
  }
  EXPECT_TRUE(store.DBSEEK(Value::Text("a")));

  handler().fallback = Answer::kQuit;
  EXPECT_THROW(store.DBSEEK(Value()), RunEnd);
  ExpectError(handler().last(), {.subsystem = "DBCMD", .subcode = 1001, .operation = "DBSEEK"});
  EXPECT_THROW(store.DBCREATEINDEX("", "k", [] { return Value(); }), RunEnd);
  ExpectError(handler().last(), {.subcode = 1006, .operation = "ORDCREATE"});
}

// Walks the tree of an index file: every page within bounds, leaves at one depth, each
// branch entry equal to the last entry under its child; returns the leaf entries in order.
struct TreeEntry {
  std::string key;
  std::uint32_t record;
  bool operator==(const TreeEntry&) const = default;
};

void Walk(const std::string& ntx, std::uint32_t offset, int depth, int& leaf_depth,
          std::vector<TreeEntry>& out) {
  ASSERT_EQ(offset % 1024, 0u);
  ASSERT_LT(offset, ntx.size());
  const std::uint32_t key_length = U16At(ntx, 14);
  const std::uint32_t max_keys = U16At(ntx, 18);
  const std::uint32_t count = U16At(ntx, offset);
  const bool leaf = U16At(ntx, offset + 2) == 1;
  ASSERT_LE(count, max_keys);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = offset + 4 + i * (key_length + 8);
    const TreeEntry entry{ntx.substr(e + 8, key_length), U32At(ntx, e + 4)};
    if (leaf) {
      EXPECT_EQ(U32At(ntx, e), 0u);
      out.push_back(entry);
    } else {
      Walk(ntx, U32At(ntx, e), depth + 1, leaf_depth, out);
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out.back(), entry);
    }
  }
  if (leaf) {
    if (leaf_depth < 0) leaf_depth = depth;
    EXPECT_EQ(depth, leaf_depth);
  }
}

TEST_F(IndexTest, IndexFileHeaderAndTree) {
  struct Case {
    int width;
    int records;
    int max_keys;
    bool unique;
  };
  constexpr Case kCases[] = {
      {80, 0, 10, false},  {80, 1, 10, false},  {80, 150, 10, true}, {8, 1000, 54, false},
      {1, 300, 90, false}, {256, 40, 2, false}, {3, 10, 76, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.records);
    std::vector<std::string> keys;
    for (int i = 0; i < c.records; ++i) {
      keys.push_back(std::to_string((i * 7919) % (c.records + 13)).substr(0, c.width));
    }
    MakeKeys("t", c.width, keys);
    run.settings.unique = c.unique;
    store.DBCREATEINDEX("mh", "mh", [this] { return store.Get("k"); });
    const std::string ntx = File("mh.ntx");
    ASSERT_EQ(ntx.size() % 1024, 0u);
    EXPECT_EQ(U16At(ntx, 0), 6u);
    EXPECT_EQ(U16At(ntx, 2), 1u);
    EXPECT_EQ(U32At(ntx, 8), 0u);
    EXPECT_EQ(U16At(ntx, 12), static_cast<std::uint32_t>(c.width + 8));
    EXPECT_EQ(U16At(ntx, 14), static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(U16At(ntx, 16), 0u);
    EXPECT_EQ(U16At(ntx, 18), static_cast<std::uint32_t>(c.max_keys));
    EXPECT_EQ(U16At(ntx, 20), static_cast<std::uint32_t>(c.max_keys / 2));
    EXPECT_TRUE(ntx.compare(22, 256, std::string("mh") + std::string(254, '\0')) == 0);
    EXPECT_EQ(ntx[278], c.unique ? 1 : 0);
    EXPECT_GE(ntx.find_first_not_of('\0', 279), 1024u) << "the rest of the header page is zero";

    std::vector<TreeEntry> expect;
    for (store.DBGOTOP(); !store.Eof(); store.DBSKIP(1)) {
      expect.push_back({std::string(store.Text(0)), static_cast<std::uint32_t>(store.RECNO())});
    }
    EXPECT_TRUE(
        std::is_sorted(expect.begin(), expect.end(), [](const TreeEntry& a, const TreeEntry& b) {
          return a.key < b.key || (a.key == b.key && a.record < b.record);
        }));
    std::vector<TreeEntry> walked;
    int leaf_depth = -1;
    Walk(ntx, U32At(ntx, 4), 0, leaf_depth, walked);
    EXPECT_EQ(walked, expect);
    EXPECT_EQ(U32At(ntx, 4) + 1024, ntx.size()) << "the root is the last page";
    store.DBCLOSEAREA();
    run.settings.unique = false;
  }
}

// An index too large for its memory budget is sorted in runs on its file and read back
// from there: the file is byte for byte the one an index built in memory gives, and
// passes, seeks and later changes go as they do in memory.
TEST_F(IndexTest, IndexBuiltOnItsFileEqualsTheOneBuiltInMemory) {
  struct Case {
    int width;
    int records;
    int distinct;
    bool unique;
    std::size_t budget;  // bytes of keys in memory: a few runs, or one key a run
    std::size_t cache;   // bytes of cached pages: the leaves do not all fit
  };
  constexpr Case kCases[] = {
      {20, 3000, 250, false, 8 * 1024, 16 * 1024},  {20, 3000, 250, true, 8 * 1024, 16 * 1024},
      {80, 700, 700, false, 4 * 1024, 8 * 1024},    {80, 700, 30, true, 4 * 1024, 8 * 1024},
      {8, 500, 499, false, 1, 4 * 1024},            {8, 40, 3, true, 1, 4 * 1024},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.records << " unique " << c.unique);
    std::vector<std::string> keys;
    for (int i = 0; i < c.records; ++i) keys.push_back("k" + std::to_string((i * 7919) % c.distinct));
    MakeKeys("t", c.width, keys);
    run.settings.unique = c.unique;
    IndexOn("mh", "k");
    const std::string in_memory = File("mh.ntx");
    const std::vector<std::int64_t> order = Pass();
    store.DBCLOSEALL();

    TableStore small(run.ctx, c.cache, c.budget);
    ASSERT_TRUE(small.DBUSEAREA("t"));
    small.DBCREATEINDEX("mh", "k", [&small] { return small.Get("k"); });
    EXPECT_EQ(File("mh.ntx"), in_memory);
    std::vector<std::int64_t> walked;
    for (small.DBGOTOP(); !small.Eof(); small.DBSKIP(1)) walked.push_back(small.RECNO());
    EXPECT_EQ(walked, order);
    // Backwards from the end, and seeks of every key and of keys between them.
    small.DBGOTOP();
    small.DBSKIP(static_cast<std::int64_t>(order.size()) - 1);
    for (auto it = order.rbegin(); it != order.rend(); ++it, small.DBSKIP(-1))
      ASSERT_EQ(small.RECNO(), *it);
    for (int d = 0; d < c.distinct; d += 7) {
      const std::string key = "k" + std::to_string(d);
      ASSERT_TRUE(small.DBSEEK(Value::Text(key)));
      std::int64_t first = 0;
      for (std::size_t i = 0; i < keys.size() && first == 0; ++i)
        if (keys[i] == key) first = static_cast<std::int64_t>(i) + 1;
      EXPECT_EQ(small.RECNO(), first) << key;
      EXPECT_FALSE(small.DBSEEK(Value::Text(key + "~")));
    }
    // A changed key: the index follows it, in memory from then on, and is written at close.
    small.DBGOTO(1);
    small.Put("k", Value::Text("zz"));
    small.DBGOTOP();
    small.DBSKIP(static_cast<std::int64_t>(order.size()) - 1);
    EXPECT_EQ(small.RECNO(), 1);
    small.DBCLOSEALL();
    EXPECT_TRUE(handler().records.empty());
    run.settings.unique = false;
  }
}

}  // namespace
}  // namespace korvane::table
