// Counting the records: each PMID once (the later record wins, a deletion removes it),
// each descriptor once per record, descriptors the tree lacks left out; the pair table
// against a plain map; the files read on two threads counted in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "basemap/basemap.h"
#include "basemap/cooccurrence.h"
#include "basemap/record_input.h"

namespace korvane::basemap {
namespace {

const std::vector<TreeEntry> kEntries = {
    {"A01", "Breast", 1}, {"C04", "Neoplasms", 2}, {"D27", "Drugs", 3}, {"E04", "Surgery", 4}};

// A record "pmid:H1,H2" or a deletion "-pmid".
using File = std::vector<std::string>;

void Feed(FileRecords& sink, const File& file) {
  for (const std::string& item : file) {
    if (item[0] == '-') {
      sink.Delete(item.substr(1));
      continue;
    }
    records::Record r;
    const std::size_t colon = item.find(':');
    r.pmid = item.substr(0, colon);
    std::string rest = item.substr(colon + 1);
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      records::Heading h;
      h.descriptor = rest.substr(0, comma);
      r.headings.push_back(h);
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    sink.Take(r);
  }
}

Cooccurrence Count(const std::vector<File>& files, const Vocabulary& v) {
  RecordCounter counter(v.size());
  for (auto f = files.rbegin(); f != files.rend(); ++f) {
    FileRecords records(v);
    Feed(records, *f);
    counter.AddFileBackwards(records);
  }
  return std::move(counter.result());
}

struct Case {
  const char* name;
  std::vector<File> files;
  std::uint64_t read, kept, without;
  std::vector<std::uint32_t> records_of;  // Breast, Neoplasms, Drugs, Surgery
  std::map<std::pair<int, int>, std::uint32_t> pairs;
};

TEST(RecordCounter, EachPmidOnceTheLaterRecordWinning) {
  const Vocabulary v(kEntries);
  const std::vector<Case> cases = {
      {"repeat within a file", {{"1:Breast,Neoplasms", "1:Drugs,Surgery"}}, 2, 1, 0, {0, 0, 1, 1}, {{{2, 3}, 1}}},
      {"repeat in a later file", {{"1:Breast,Neoplasms", "2:Breast,Drugs"}, {"1:Neoplasms,Drugs"}}, 3, 2, 0,
       {1, 1, 2, 0}, {{{0, 2}, 1}, {{1, 2}, 1}}},
      {"a deletion removes the earlier record", {{"1:Breast,Neoplasms", "2:Breast,Neoplasms"}, {"-1"}}, 2, 1, 0,
       {1, 1, 0, 0}, {{{0, 1}, 1}}},
      {"a record after its deletion counts", {{"1:Breast,Neoplasms", "-1", "1:Drugs,Surgery"}}, 2, 1, 0,
       {0, 0, 1, 1}, {{{2, 3}, 1}}},
      {"a later file adds a deleted record again", {{"-5"}, {"5:Breast,Surgery"}}, 1, 1, 0, {1, 0, 0, 1},
       {{{0, 3}, 1}}},
      {"a deletion before its record removes nothing after it", {{"-5", "5:Breast,Surgery"}, {}}, 1, 1, 0,
       {1, 0, 0, 1}, {{{0, 3}, 1}}},
      {"records without a PMID always count", {{":Breast,Neoplasms", ":Breast,Neoplasms"}}, 2, 2, 0, {2, 2, 0, 0},
       {{{0, 1}, 2}}},
      {"PMIDs that are no plain numbers", {{"X1:Breast,Drugs", "123456789012:Breast"}, {"X1:Breast", "123456789012:Drugs"}},
       4, 2, 0, {1, 0, 1, 0}, {}},
      {"a descriptor once per record, one the tree lacks left out",
       {{"7:Breast,Breast,Newer,Neoplasms", "8:Newer", "9:"}}, 3, 3, 2, {1, 1, 0, 0}, {{{0, 1}, 1}}},
      {"large PMIDs in the bitmap", {{"40000000:Breast,Drugs", "16000000000:Breast"}, {"40000000:Surgery,Drugs"}},
       3, 2, 0, {1, 0, 1, 1}, {{{2, 3}, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Cooccurrence got = Count(c.files, v);
    EXPECT_EQ(got.records_read, c.read);
    EXPECT_EQ(got.records_kept, c.kept);
    EXPECT_EQ(got.without_headings, c.without);
    EXPECT_EQ(got.records_of, c.records_of);
    std::map<std::pair<int, int>, std::uint32_t> pairs;
    got.pairs.ForEach([&](std::uint32_t a, std::uint32_t b, std::uint32_t n) { pairs[{static_cast<int>(a), static_cast<int>(b)}] = n; });
    EXPECT_EQ(pairs, c.pairs);
  }
}

TEST(PairCounts, AgreesWithAPlainMapThroughGrowth) {
  PairCounts table;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> plain;
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> any(0, 65535);
  auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t n) {
    table.Add(a, b, n);
    plain[{a, b}] += n;
  };
  add(0, 65535, 1);
  add(65534, 65535, 3);
  add(0, 1, 2);
  for (int i = 0; i < 300000; ++i) {
    std::uint32_t a = any(rng) % (i % 3 == 0 ? 300 : 65536), b = any(rng);
    if (a == b) continue;
    if (a > b) std::swap(a, b);
    add(a, b, 1);
  }
  EXPECT_EQ(table.pairs(), plain.size());
  EXPECT_GE(table.bytes(), plain.size() * 8);
  EXPECT_LE(table.bytes(), plain.size() * 8 * 3);
  std::size_t seen = 0;
  table.ForEach([&](std::uint32_t a, std::uint32_t b, std::uint32_t n) {
    ++seen;
    EXPECT_EQ(plain.at({a, b}), n);
  });
  EXPECT_EQ(seen, plain.size());
  for (const auto& [key, n] : plain) EXPECT_EQ(table.Get(key.first, key.second), n);
  EXPECT_EQ(table.Get(65533, 65534), 0u);
}

TEST(Vocabulary, NumbersHeadingsInTreeOrderOnce) {
  std::vector<TreeEntry> entries = kEntries;
  entries.push_back({"C04.588", "Breast", 5});
  const Vocabulary v(entries);
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(v.Find("Breast"), 0);
  EXPECT_EQ(v.Find("Surgery"), 3);
  EXPECT_EQ(v.Find("Surger"), -1);
  EXPECT_EQ(v.heading(2), "Drugs");
}

// Files read on two threads are counted as if read one after the other.
TEST(CountRecordFiles, ManyFilesOnTwoThreadsInArgumentOrder) {
  const Vocabulary v(kEntries);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("korvane-count-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> paths;
  // File k re-indexes PMID 1 (the last file's version wins) and adds PMID 100 + k.
  const char* versions[] = {"Breast\nMH  - Neoplasms", "Drugs\nMH  - Surgery", "Breast\nMH  - Drugs"};
  for (int k = 0; k < 7; ++k) {
    paths.push_back((dir / ("f" + std::to_string(k) + ".txt")).string());
    std::ofstream(paths.back()) << "PMID- 1\nMH  - " << versions[k % 3] << "\n\nPMID- " << 100 + k
                                << "\nMH  - Neoplasms\nMH  - Surgery\n";
  }
  std::vector<std::string> told;
  const Cooccurrence got = CountRecordFiles(paths, v, [&](const std::string& f, std::uint64_t n) {
    EXPECT_EQ(n, 2u);
    told.push_back(f);
  });
  EXPECT_EQ(told, std::vector<std::string>(paths.rbegin(), paths.rend()));
  EXPECT_EQ(got.records_read, 14u);
  EXPECT_EQ(got.records_kept, 8u);
  // PMID 1 as in the last file (k = 6: Breast, Neoplasms); seven records Neoplasms-Surgery.
  EXPECT_EQ(got.records_of, (std::vector<std::uint32_t>{1, 8, 0, 7}));
  EXPECT_EQ(got.pairs.Get(0, 1), 1u);
  EXPECT_EQ(got.pairs.Get(1, 3), 7u);

  std::ofstream(paths[3]) << "not a download\n";
  EXPECT_THROW(CountRecordFiles(paths, v, nullptr), records::RecordError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvane::basemap
