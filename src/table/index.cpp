// Index entries in memory and the index file writer.
#include "table/index.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "table/dbf_format.h"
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

}  // namespace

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

void Index::Reserve(std::size_t n) {
  keys_.reserve(n * static_cast<std::size_t>(slot_));
  records_.reserve(n);
}

void Index::Collect(const std::string& key, std::uint32_t record) {
  keys_.insert(keys_.end(), key.begin(), key.end());
  records_.push_back(record);
}

void Index::Build() {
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
  constexpr std::size_t kPageEntriesOffset = 4;
  constexpr std::size_t kStageBytes = std::size_t{1} << 20;
  const std::size_t n = size();
  const std::size_t max_keys = static_cast<std::size_t>(NtxMaxKeys(key_length_));
  const std::size_t entry_size = static_cast<std::size_t>(key_length_) + 8;

  // Pages per level, leaves first; each level's pages share its items evenly.
  std::vector<std::size_t> level_pages{std::max<std::size_t>(1, (n + max_keys - 1) / max_keys)};
  while (level_pages.back() > 1)
    level_pages.push_back((level_pages.back() + max_keys - 1) / max_keys);
  std::size_t total_pages = 0;
  for (std::size_t pages : level_pages) total_pages += pages;

  NtxHeader header;
  header.counter = ++counter_;
  header.root_offset = static_cast<std::uint32_t>(total_pages * kNtxPageSize);
  header.key_length = key_length_;
  header.key_decimals = key_decimals_;
  header.key_text = key_text_;
  header.unique = unique_;

  // The header page goes last: until the whole tree is on disk the file has no valid
  // header, so a failed write leaves nothing that claims to be an index.
  const IoStatus cut = file.Truncate(0);
  if (!cut.ok()) return cut;
  std::string stage;
  stage.reserve(std::min(kStageBytes, total_pages * kNtxPageSize) + kNtxPageSize);
  std::uint64_t file_offset = kNtxPageSize;
  auto flush = [&]() -> IoStatus {
    if (stage.empty()) return {};
    const IoResult<std::size_t> w = file.WriteAt(file_offset, stage.data(), stage.size());
    if (!w.ok()) return {w.oscode};
    file_offset += stage.size();
    stage.clear();
    return {};
  };

  // last_entry[i]: index of the greatest entry under page i of the level just written.
  std::vector<std::size_t> last_entry;
  std::vector<std::size_t> below_last;
  std::size_t page_number = 1;  // page 0 is the header
  std::size_t first_page_of_level = 1;
  for (std::size_t level = 0; level < level_pages.size(); ++level) {
    const std::size_t pages = level_pages[level];
    const std::size_t items = level == 0 ? n : level_pages[level - 1];
    below_last.swap(last_entry);
    last_entry.assign(pages, 0);
    const std::size_t first_page_below = first_page_of_level;
    first_page_of_level = page_number;
    for (std::size_t page_idx = 0; page_idx < pages; ++page_idx, ++page_number) {
      const std::size_t from = items * page_idx / pages;
      const std::size_t to = items * (page_idx + 1) / pages;
      stage.append(kNtxPageSize, '\0');
      char* page = stage.data() + stage.size() - kNtxPageSize;
      PutU16(page, static_cast<std::uint32_t>(to - from));
      PutU16(page + 2, level == 0 ? 1 : 0);
      for (std::size_t item = from; item < to; ++item) {
        char* e = page + kPageEntriesOffset + (item - from) * entry_size;
        const std::size_t entry = level == 0 ? item : below_last[item];
        const std::size_t child = level == 0 ? 0 : (first_page_below + item) * kNtxPageSize;
        PutU32(e, static_cast<std::uint32_t>(child));
        PutU32(e + 4, RecordAt(entry));
        FileKey(entry, e + 8);
      }
      if (to > from) last_entry[page_idx] = level == 0 ? to - 1 : below_last[to - 1];
      if (stage.size() >= kStageBytes) {
        const IoStatus s = flush();
        if (!s.ok()) return s;
      }
    }
  }
  const IoStatus s = flush();
  if (!s.ok()) return s;
  const std::string head = EncodeNtxHeader(header);
  const IoResult<std::size_t> h = file.WriteAt(0, head.data(), head.size());
  if (!h.ok()) return {h.oscode};
  dirty_ = false;
  return {};
}

}  // namespace korvane::table
