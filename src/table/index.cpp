// Index entries in memory and the index file writer.
#include "table/index.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <queue>
#include <string_view>
#include <unordered_map>

#include "table/dbf_format.h"
#include "table/page_cache.h"
#include "value/number.h"

namespace korvane::table {
namespace {

// Numbers compare as unsigned bytes once the sign bit is flipped for positives and all
// bits are flipped for negatives; stored big-endian.
void EncodeNumber(double d, char* out) {
  if (d == 0) d = 0.0;  // one key for -0 and +0
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  bits = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
}

double DecodeNumber(const char* in) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<std::uint8_t>(in[i]);
  bits = (bits >> 63) != 0 ? bits & ~(std::uint64_t{1} << 63) : ~bits;
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Pages per level of the tree of n entries, leaves first; each level's pages share its
// items evenly.
std::vector<std::size_t> LevelPages(std::size_t n, std::size_t max_keys) {
  std::vector<std::size_t> level_pages{std::max<std::size_t>(1, (n + max_keys - 1) / max_keys)};
  while (level_pages.back() > 1)
    level_pages.push_back((level_pages.back() + max_keys - 1) / max_keys);
  return level_pages;
}

// Bytes of the index file of n entries: the header page and the tree pages.
std::uint64_t TreeBytes(std::size_t n, int key_length) {
  std::uint64_t pages = 1;
  for (std::size_t level : LevelPages(n, static_cast<std::size_t>(NtxMaxKeys(key_length))))
    pages += level;
  return pages * kNtxPageSize;
}

constexpr std::size_t kStageBytes = std::size_t{1} << 20;
constexpr std::size_t kPageEntriesOffset = 4;

// Fixed-size items appended in order and then read back in order once: in memory, or,
// with a file, in a region of it from `begin` on once they pass `spill_at` bytes.
class ItemList {
 public:
  ItemList(File* file, std::uint64_t begin, std::size_t spill_at)
      : file_(file), spill_at_(std::max<std::size_t>(1, spill_at)), begin_(begin), end_(begin) {}
  IoStatus Add(const char* item, std::size_t n) {
    bytes_.append(item, n);
    if (file_ != nullptr && bytes_.size() >= spill_at_) return Spill();
    return {};
  }
  // The list is complete: what is still gathered follows what was spilled.
  IoStatus Close() {
    if (!spilled_ || bytes_.empty()) return {};
    return Spill();
  }
  // Where the region of a list made after this one may begin.
  std::uint64_t end() const { return end_ + bytes_.size(); }
  // The next n bytes, valid until the next call; null when a read failed (oscode set).
  const char* Next(std::size_t n, int& oscode) {
    if (!spilled_) {
      at_ += n;
      return bytes_.data() + at_ - n;
    }
    if (at_ + n > bytes_.size()) {
      bytes_.erase(0, at_);
      at_ = 0;
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max(spill_at_, n), end_ - begin_));
      const std::size_t have = bytes_.size();
      bytes_.resize(have + want);
      const IoResult<std::size_t> got = file_->ReadAt(begin_, bytes_.data() + have, want);
      if (!got.ok() || got.value != want || have + want < n) {
        oscode = got.ok() ? kOsDiskFull : got.oscode;
        return nullptr;
      }
      begin_ += want;
    }
    at_ += n;
    return bytes_.data() + at_ - n;
  }

 private:
  IoStatus Spill() {
    spilled_ = true;
    const IoResult<std::size_t> w = file_->WriteAt(end_, bytes_.data(), bytes_.size());
    if (!w.ok()) return {w.oscode};
    end_ += bytes_.size();
    bytes_.clear();
    return {};
  }
  File* file_;
  std::size_t spill_at_;
  std::uint64_t begin_;  // reading: the first byte not read yet
  std::uint64_t end_;
  bool spilled_ = false;
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace

// The tree pages of an index file, written in one pass from its entries in key order:
// the leaves as the entries come, then each level of branches from the last entries of
// the level below (kept in memory, or past the tree when `scratch` is given), the root
// last, and the header page at the very end.
class Index::TreeWriter {
 public:
  TreeWriter(File& file, std::size_t n, int key_length, std::uint64_t scratch,
             std::size_t spill_at)
      : file_(file),
        n_(n),
        key_length_(static_cast<std::size_t>(key_length)),
        entry_size_(key_length_ + 8),
        max_keys_(static_cast<std::size_t>(NtxMaxKeys(key_length))),
        level_pages_(LevelPages(n, max_keys_)),
        scratch_(scratch),
        spill_at_(std::min(spill_at, kStageBytes)),
        lasts_(scratch != 0 ? &file : nullptr, scratch, spill_at_) {
    // A small tree is staged whole without room for a large one.
    stage_.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(kStageBytes, TreeBytes(n, key_length)) + kNtxPageSize));
  }

  std::size_t leaf_pages() const { return level_pages_[0]; }

  // The next entry in key order; `key` is its key as the file holds it.
  IoStatus Add(const char* key, std::uint32_t record) {
    const std::size_t pages = level_pages_[0];
    if (item_ == to_) {
      // A new leaf page.
      from_ = n_ * page_ / pages;
      to_ = n_ * (page_ + 1) / pages;
      OpenPage(to_ - from_, true);
    }
    char* e = stage_.data() + page_at_ + kPageEntriesOffset + (item_ - from_) * entry_size_;
    PutU32(e, 0);
    PutU32(e + 4, record);
    std::memcpy(e + 8, key, key_length_);
    ++item_;
    if (item_ == to_) return ClosePage(e + 4);
    return {};
  }

  // After the last entry: the branch levels, then the header page.
  IoStatus Finish(const NtxHeader& header) {
    if (n_ == 0) {
      // One empty leaf.
      OpenPage(0, true);
      ++page_;
    }
    IoStatus s = lasts_.Close();
    if (!s.ok()) return s;
    std::size_t first_page_below = 1;
    std::size_t first_page_of_level = 1 + level_pages_[0];
    ItemList below = std::move(lasts_);
    const std::size_t item_bytes = 4 + key_length_;
    for (std::size_t level = 1; level < level_pages_.size(); ++level) {
      const std::size_t pages = level_pages_[level];
      const std::size_t items = level_pages_[level - 1];
      ItemList lasts(scratch_ != 0 ? &file_ : nullptr, below.end(), spill_at_);
      for (std::size_t page_idx = 0; page_idx < pages; ++page_idx) {
        const std::size_t from = items * page_idx / pages;
        const std::size_t to = items * (page_idx + 1) / pages;
        OpenPage(to - from, false);
        const char* last = nullptr;
        for (std::size_t item = from; item < to; ++item) {
          int oscode = 0;
          const char* entry = below.Next(item_bytes, oscode);
          if (entry == nullptr) return {oscode};
          char* e = stage_.data() + page_at_ + kPageEntriesOffset + (item - from) * entry_size_;
          PutU32(e, static_cast<std::uint32_t>((first_page_below + item) * kNtxPageSize));
          std::memcpy(e + 4, entry, item_bytes);
          last = entry;
        }
        if (last != nullptr) {
          s = lasts.Add(last, item_bytes);
          if (!s.ok()) return s;
        }
        s = MaybeFlush();
        if (!s.ok()) return s;
      }
      s = lasts.Close();
      if (!s.ok()) return s;
      below = std::move(lasts);
      first_page_below = first_page_of_level;
      first_page_of_level += pages;
    }
    s = Flush();
    if (!s.ok()) return s;
    const std::string head = EncodeNtxHeader(header);
    const IoResult<std::size_t> h = file_.WriteAt(0, head.data(), head.size());
    if (!h.ok()) return {h.oscode};
    return {};
  }

 private:
  void OpenPage(std::size_t entries, bool leaf) {
    page_at_ = stage_.size();
    stage_.append(kNtxPageSize, '\0');
    PutU16(stage_.data() + page_at_, static_cast<std::uint32_t>(entries));
    PutU16(stage_.data() + page_at_ + 2, leaf ? 1 : 0);
  }
  // A leaf page is full: its last entry (record and key) goes to the level above.
  IoStatus ClosePage(const char* last) {
    ++page_;
    if (level_pages_.size() > 1) {
      const IoStatus s = lasts_.Add(last, 4 + key_length_);
      if (!s.ok()) return s;
    }
    return MaybeFlush();
  }
  IoStatus MaybeFlush() { return stage_.size() >= kStageBytes ? Flush() : IoStatus{}; }
  IoStatus Flush() {
    if (stage_.empty()) return {};
    const IoResult<std::size_t> w = file_.WriteAt(file_offset_, stage_.data(), stage_.size());
    if (!w.ok()) return {w.oscode};
    file_offset_ += stage_.size();
    stage_.clear();
    return {};
  }

  File& file_;
  std::size_t n_;
  std::size_t key_length_;
  std::size_t entry_size_;
  std::size_t max_keys_;
  std::vector<std::size_t> level_pages_;
  std::uint64_t scratch_;
  std::size_t spill_at_;
  ItemList lasts_;
  std::string stage_;
  std::size_t page_at_ = 0;
  std::uint64_t file_offset_ = kNtxPageSize;  // page 0 is the header
  std::size_t page_ = 0;
  std::size_t item_ = 0;
  std::size_t from_ = 0;
  std::size_t to_ = 0;
};

Index::Index(std::string file_name, std::string key_text, std::function<Value()> key_block,
             bool unique, bool numeric, int key_length, int key_decimals)
    : file_name_(std::move(file_name)),
      key_text_(std::move(key_text)),
      key_block_(std::move(key_block)),
      unique_(unique),
      numeric_(numeric),
      key_length_(key_length),
      key_decimals_(key_decimals),
      slot_(numeric ? kNumericSlot : key_length) {}

bool Index::MakeKey(const Value& v, std::string& key) const {
  if (numeric_) {
    if (!v.IsNumber()) return false;
    key.resize(kNumericSlot);
    EncodeNumber(v.AsDouble(), key.data());
    return true;
  }
  if (!v.IsText()) return false;
  const std::string& text = v.text();
  key.assign(text, 0, std::min<std::size_t>(text.size(), static_cast<std::size_t>(key_length_)));
  key.resize(static_cast<std::size_t>(key_length_), ' ');
  return true;
}

bool Index::MakeSearchKey(const Value& v, std::string& key) const {
  if (numeric_) return MakeKey(v, key);
  if (!v.IsText()) return false;
  key.assign(v.text(), 0,
             std::min<std::size_t>(v.text().size(), static_cast<std::size_t>(key_length_)));
  return true;
}

Index::~Index() {
  if (pages_ && cache_ != nullptr) cache_->Forget(*pages_);
}

void Index::Reserve(std::size_t n, File* file, PageCache* cache, std::size_t budget,
                    std::function<void(int)> on_read_error) {
  const std::size_t slot = static_cast<std::size_t>(slot_);
  // A key in memory costs its slot, its record number, its place in the order and the
  // sort's working entries.
  const std::size_t per_key = slot + 16;
  if (file != nullptr && cache != nullptr && BuildsOnFile(n, budget)) {
    file_ = file;
    cache_ = cache;
    on_read_error_ = std::move(on_read_error);
    run_limit_ = std::max<std::size_t>(1, budget / per_key);
    scratch_ = scratch_end_ = TreeBytes(n, key_length_);
    n = run_limit_;
  }
  keys_.reserve(n * slot);
  records_.reserve(n);
}

IndexStatus Index::Collect(const std::string& key, std::uint32_t record) {
  keys_.insert(keys_.end(), key.begin(), key.end());
  records_.push_back(record);
  if (run_limit_ != 0 && records_.size() >= run_limit_) return WriteRun();
  return {};
}

IndexStatus Index::WriteRun() {
  const std::size_t slot = static_cast<std::size_t>(slot_);
  const std::size_t m = records_.size();
  Order();
  const char* keys = keys_.data();
  const std::size_t item = slot + 4;
  std::string stage;
  stage.reserve(std::min(kStageBytes, m * item) + item);
  const std::uint64_t begin = scratch_end_;
  std::size_t count = 0;
  for (const std::uint32_t i : order_) {
    const char* key = keys + i * slot;
    stage.append(key, slot);
    char record[4];
    PutU32(record, records_[i]);
    stage.append(record, 4);
    ++count;
    if (stage.size() >= kStageBytes) {
      const IoResult<std::size_t> w = file_->WriteAt(scratch_end_, stage.data(), stage.size());
      if (!w.ok()) return {{w.oscode}};
      scratch_end_ += stage.size();
      stage.clear();
    }
  }
  if (!stage.empty()) {
    const IoResult<std::size_t> w = file_->WriteAt(scratch_end_, stage.data(), stage.size());
    if (!w.ok()) return {{w.oscode}};
    scratch_end_ += stage.size();
  }
  runs_.push_back({begin, count});
  keys_.clear();
  records_.clear();
  order_.clear();
  return {};
}

IndexStatus Index::Merge(const std::function<IoStatus(const char*, std::uint32_t)>& out,
                         std::size_t& count) {
  const std::size_t slot = static_cast<std::size_t>(slot_);
  const std::size_t item = slot + 4;
  // Each run is read through a buffer; together they take the budget of one run.
  const std::size_t per_run =
      std::max<std::size_t>(1, run_limit_ * (slot + 16) / item / std::max<std::size_t>(1, runs_.size()));
  struct Source {
    std::uint64_t next = 0;  // file offset of the first entry not in the buffer
    std::size_t left = 0;    // entries not in the buffer
    std::string buffer;
    std::size_t at = 0;  // the current entry in the buffer
  };
  std::vector<Source> sources(runs_.size());
  auto fill = [&](Source& src) -> int {
    const std::size_t take = std::min(per_run, src.left);
    src.buffer.resize(take * item);
    src.at = 0;
    if (take == 0) return 0;
    const IoResult<std::size_t> got = file_->ReadAt(src.next, src.buffer.data(), take * item);
    if (!got.ok()) return got.oscode;
    if (got.value != take * item) return kOsDiskFull;
    src.next += take * item;
    src.left -= take;
    return 0;
  };
  auto current = [&](const Source& src) { return src.buffer.data() + src.at * item; };
  // The smallest key first; of equal keys the earlier run, whose records are lower.
  auto later = [&](std::size_t x, std::size_t y) {
    const int c = std::memcmp(current(sources[x]), current(sources[y]), slot);
    return c != 0 ? c > 0 : x > y;
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    sources[r].next = runs_[r].offset;
    sources[r].left = runs_[r].count;
    if (const int oscode = fill(sources[r]); oscode != 0) return {{oscode}, true};
    if (!sources[r].buffer.empty()) heap.push(r);
  }
  std::string previous;
  count = 0;
  while (!heap.empty()) {
    const std::size_t r = heap.top();
    heap.pop();
    Source& src = sources[r];
    const char* entry = current(src);
    if (!unique_ || count == 0 || std::memcmp(previous.data(), entry, slot) != 0) {
      if (unique_) previous.assign(entry, slot);
      if (out) {
        const IoStatus s = out(entry, GetU32(reinterpret_cast<const std::uint8_t*>(entry + slot)));
        if (!s.ok()) return {s};
      }
      ++count;
    }
    if (++src.at * item == src.buffer.size()) {
      if (const int oscode = fill(src); oscode != 0) return {{oscode}, true};
    }
    if (!src.buffer.empty()) heap.push(r);
  }
  return {};
}

NtxHeader Index::NextHeader(std::size_t n) {
  NtxHeader header;
  header.counter = ++counter_;
  header.root_offset = static_cast<std::uint32_t>(TreeBytes(n, key_length_) - kNtxPageSize);
  header.key_length = key_length_;
  header.key_decimals = key_decimals_;
  header.key_text = key_text_;
  header.unique = unique_;
  return header;
}

IndexStatus Index::Build() {
  if (run_limit_ != 0) {
    if (!records_.empty() || runs_.empty()) {
      const IndexStatus s = WriteRun();
      if (!s.ok()) return s;
    }
    std::vector<char>().swap(keys_);
    std::vector<std::uint32_t>().swap(records_);
    std::size_t n = 0;
    if (unique_) {
      // Equal keys of different runs are found only by the merge: it counts them first.
      const IndexStatus s = Merge(nullptr, n);
      if (!s.ok()) return s;
    } else {
      for (const Run& run : runs_) n += run.count;
    }
    TreeWriter tree(*file_, n, key_length_, scratch_end_,
                    run_limit_ * (static_cast<std::size_t>(slot_) + 16));
    std::size_t merged = 0;
    IndexStatus s = Merge([&](const char* key, std::uint32_t record) { return tree.Add(key, record); },
                          merged);
    if (!s.ok()) return s;
    s.io = tree.Finish(NextHeader(n));
    if (!s.ok()) return s;
    // The runs go: the file holds the tree alone.
    s.io = file_->Truncate(TreeBytes(n, key_length_));
    if (!s.ok()) return s;
    runs_.clear();
    count_ = n;
    leaf_pages_ = tree.leaf_pages();
    pages_ = std::make_unique<PageTable>();
    on_file_ = true;
    dirty_ = false;
    return {};
  }
  Order();
  return {};
}

void Index::Order() {
  const std::size_t n = records_.size();
  const std::size_t slot = static_cast<std::size_t>(slot_);
  const char* keys = keys_.data();
  auto key_of = [&](std::uint32_t i) { return std::string_view(keys + i * slot, slot); };
  // Equal keys are common (a heading occurs in many records): the distinct keys are found
  // first and sorted, each once, and every entry then goes after the entries of smaller
  // keys, in the order it came.
  std::vector<std::uint32_t> key_no(n);
  std::vector<std::uint32_t> firsts;  // the first entry of each distinct key
  {
    std::unordered_map<std::string_view, std::uint32_t> seen;
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto [it, added] = seen.try_emplace(key_of(i), static_cast<std::uint32_t>(firsts.size()));
      if (added) firsts.push_back(i);
      key_no[i] = it->second;
    }
  }
  // Sorted on the first sixteen key bytes as two big-endian numbers first, so that most
  // comparisons never reach the rest of the key (headings often share their first words).
  struct Entry {
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t no;
  };
  const std::size_t prefix_bytes = std::min<std::size_t>(16, slot);
  std::vector<Entry> distinct(firsts.size());
  for (std::uint32_t d = 0; d < firsts.size(); ++d) {
    const auto* key = reinterpret_cast<const unsigned char*>(keys + firsts[d] * slot);
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (std::size_t b = 0; b < 8; ++b) high = (high << 8) | (b < prefix_bytes ? key[b] : 0u);
    for (std::size_t b = 8; b < 16; ++b) low = (low << 8) | (b < prefix_bytes ? key[b] : 0u);
    distinct[d] = {high, low, d};
  }
  std::sort(distinct.begin(), distinct.end(), [&](const Entry& x, const Entry& y) {
    if (x.high != y.high) return x.high < y.high;
    if (x.low != y.low) return x.low < y.low;
    return key_of(firsts[x.no]).substr(prefix_bytes) < key_of(firsts[y.no]).substr(prefix_bytes);
  });
  // Where the entries of each key begin in the order.
  std::vector<std::uint32_t> start(firsts.size() + 1, 0);
  std::vector<std::uint32_t> rank(firsts.size());
  for (std::uint32_t r = 0; r < distinct.size(); ++r) rank[distinct[r].no] = r;
  for (std::uint32_t i = 0; i < n; ++i) ++start[rank[key_no[i]] + 1];
  for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
  order_.resize(n);
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  for (std::uint32_t i = 0; i < n; ++i) order_[next[rank[key_no[i]]]++] = i;
  // Equal keys in record-number order: the order they came in when the records were read
  // in turn, which the index build does.
  if (!std::is_sorted(records_.begin(), records_.end())) {
    for (std::size_t r = 0; r + 1 < start.size(); ++r) {
      std::sort(order_.begin() + start[r], order_.begin() + start[r + 1],
                [&](std::uint32_t x, std::uint32_t y) { return records_[x] < records_[y]; });
    }
  }
  if (unique_) {
    // Of each key the first entry, the lowest record number, stays.
    for (std::size_t r = 0; r + 1 < start.size(); ++r) order_[r] = order_[start[r]];
    order_.resize(start.size() - 1);
  }
  dirty_ = true;
}

std::uint32_t Index::RecordAt(std::size_t pos) const {
  if (on_file_) return GetU32(reinterpret_cast<const std::uint8_t*>(FileEntry(pos)));
  return records_[order_[pos]];
}

const char* Index::FileEntry(std::size_t pos) const {
  // Leaf i holds the entries [count * i / leaves, count * (i + 1) / leaves).
  const std::size_t leaves = leaf_pages_;
  auto from = [&](std::size_t i) { return count_ * i / leaves; };
  std::size_t leaf = pos * leaves / count_;
  while (leaf + 1 < leaves && from(leaf + 1) <= pos) ++leaf;
  while (leaf > 0 && from(leaf) > pos) --leaf;
  const std::uint64_t offset = (1 + leaf) * kNtxPageSize + kPageEntriesOffset +
                               (pos - from(leaf)) * (static_cast<std::size_t>(key_length_) + 8);
  const std::size_t number = static_cast<std::size_t>(offset / PageCache::kPageBytes);
  Page* page = number < pages_->pages.size() ? pages_->pages[number] : nullptr;
  if (page != nullptr) {
    cache_->Reuse(page);
  } else {
    page = cache_->Add(*pages_, number, PageCache::kPageBytes);
    const IoResult<std::size_t> got =
        file_->ReadAt(std::uint64_t{number} * PageCache::kPageBytes, page->bytes.get(),
                      PageCache::kPageBytes);
    if (!got.ok() || got.value <= offset % PageCache::kPageBytes) {
      // Nothing usable: the entry reads as zeros, and the failure is told once here.
      cache_->DropUnpinned(*pages_, number, number + 1);
      static const char zeros[kMaxKeyLength + 8] = {};
      if (on_read_error_) on_read_error_(got.ok() ? kOsDiskFull : got.oscode);
      return zeros;
    }
  }
  return page->bytes.get() + offset % PageCache::kPageBytes + 4;
}

void Index::LoadFromFile() {
  const std::size_t slot = static_cast<std::size_t>(slot_);
  std::vector<char> keys;
  std::vector<std::uint32_t> records;
  keys.reserve(count_ * slot);
  records.reserve(count_);
  for (std::size_t pos = 0; pos < count_; ++pos) {
    const char* entry = FileEntry(pos);
    records.push_back(GetU32(reinterpret_cast<const std::uint8_t*>(entry)));
    keys.insert(keys.end(), entry + 4, entry + 4 + slot);
  }
  cache_->Forget(*pages_);
  keys_ = std::move(keys);
  records_ = std::move(records);
  order_.resize(count_);
  std::iota(order_.begin(), order_.end(), 0u);
  on_file_ = false;
}

std::size_t Index::LowerBound(const char* probe, std::size_t length) const {
  std::size_t lo = 0;
  std::size_t hi = size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (std::memcmp(KeyAt(mid), probe, length) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

int Index::Compare(std::size_t pos, const char* key, std::uint32_t record) const {
  const int c = std::memcmp(KeyAt(pos), key, static_cast<std::size_t>(slot_));
  if (c != 0) return c;
  const std::uint32_t own = RecordAt(pos);
  if (own == record) return 0;
  return own < record ? -1 : 1;
}

std::size_t Index::Locate(const std::string& key, std::uint32_t record, bool& exact,
                          std::size_t hint) const {
  if (hint < size() && Compare(hint, key.data(), record) == 0) {
    exact = true;
    return hint;
  }
  std::size_t lo = 0;
  std::size_t hi = size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (Compare(mid, key.data(), record) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  exact = lo < size() && Compare(lo, key.data(), record) == 0;
  return lo;
}

void Index::Insert(const std::string& key, std::uint32_t record) {
  if (on_file_) LoadFromFile();
  const std::size_t slot = static_cast<std::size_t>(slot_);
  if (unique_) {
    const std::size_t pos = LowerBound(key.data(), slot);
    if (pos < size() && std::memcmp(KeyAt(pos), key.data(), slot) == 0) {
      if (record < RecordAt(pos)) records_[order_[pos]] = record;
      dirty_ = true;
      return;
    }
  }
  bool exact = false;
  const std::size_t pos = Locate(key, record, exact);
  if (exact) return;
  keys_.insert(keys_.end(), key.begin(), key.end());
  records_.push_back(record);
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(pos),
                static_cast<std::uint32_t>(records_.size() - 1));
  dirty_ = true;
}

void Index::Erase(std::size_t pos) {
  if (on_file_) LoadFromFile();
  // The key stays in the pool; only its place in the order goes.
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(pos));
  dirty_ = true;
}

void Index::FileKey(std::size_t pos, char* out) const {
  if (!numeric_) {
    std::memcpy(out, KeyAt(pos), static_cast<std::size_t>(key_length_));
    return;
  }
  // Numeric keys go to the file as their fixed-size number text.
  char text[kMaxKeyLength + 2];
  NumberText(Value::Real(DecodeNumber(KeyAt(pos)), 0, key_decimals_), key_length_, key_decimals_,
             text);
  std::memcpy(out, text, static_cast<std::size_t>(key_length_));
}

// Tree page (1024 bytes):
// Offset  Size  Description
//      0     2  number of entries
//      2     2  1 for a leaf page, 0 for a branch page
//      4   n*E  entries of E = key length + 8 bytes:
//                 +0  4  byte offset of the child page (0 in a leaf)
//                 +4  4  record number
//                 +8  k  key
// A leaf holds consecutive entries of the index; a branch entry stands for one child and
// carries the last (greatest) entry of that child's subtree. Leaves come first in the
// file, then each level of branches; the root is the last page.
IoStatus Index::Write(File& file) {
  // An index built on its file is there in full already.
  if (on_file_) return {};
  const std::size_t n = size();
  const NtxHeader header = NextHeader(n);

  // The header page goes last: until the whole tree is on disk the file has no valid
  // header, so a failed write leaves nothing that claims to be an index.
  const IoStatus cut = file.Truncate(0);
  if (!cut.ok()) return cut;
  TreeWriter tree(file, n, key_length_, 0, 0);
  char key[kMaxKeyLength + 2];
  for (std::size_t pos = 0; pos < n; ++pos) {
    FileKey(pos, key);
    const IoStatus s = tree.Add(key, RecordAt(pos));
    if (!s.ok()) return s;
  }
  const IoStatus s = tree.Finish(header);
  if (!s.ok()) return s;
  dirty_ = false;
  return {};
}

}  // namespace korvane::table
