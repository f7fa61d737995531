// Counting descriptors and pairs of descriptors over the records, each PMID once.
#include "basemap/cooccurrence.h"

#include <algorithm>
#include <stdexcept>

#include "basemap/basemap.h"

namespace korvane::basemap {

Vocabulary::Vocabulary(const std::vector<TreeEntry>& entries) {
  index_.reserve(entries.size());
  headings_.reserve(entries.size());
  // The texts are kept first, then indexed: the index points into `headings_`, which
  // must not move any more.
  std::unordered_set<std::string_view> seen;
  for (const TreeEntry& e : entries) {
    if (seen.insert(e.heading).second) headings_.push_back(e.heading);
  }
  if (headings_.size() > kMaxHeadings) {
    throw std::length_error("the tree has " + std::to_string(headings_.size()) + " headings; at most " +
                            std::to_string(kMaxHeadings) + " can be counted");
  }
  for (std::size_t i = 0; i < headings_.size(); ++i) index_.emplace(headings_[i], static_cast<std::uint32_t>(i));
}

std::int32_t Vocabulary::Find(std::string_view heading) const {
  const auto it = index_.find(heading);
  return it == index_.end() ? -1 : static_cast<std::int32_t>(it->second);
}

// --- Pair counts -------------------------------------------------------------------

namespace {
constexpr int kInitialBits = 16;
}

PairCounts::PairCounts() : slots_(std::size_t{1} << kInitialBits, Slot{kEmpty, 0}), shift_(32 - kInitialBits) {}

std::size_t PairCounts::SlotOf(std::uint32_t key) const {
  // Fibonacci hashing: the top bits of the product spread neighbouring keys.
  return static_cast<std::size_t>((key * 2654435769u) >> shift_);
}

void PairCounts::Add(std::uint32_t a, std::uint32_t b, std::uint32_t n) {
  const std::uint32_t key = (a << 16) | b;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = SlotOf(key);; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.key == key) {
      s.count += n;
      return;
    }
    if (s.key == kEmpty) {
      s = {key, n};
      // Grown at a load of 3/4: probes stay short, and a grown table is more than a
      // third full.
      if (++used_ * 4 > slots_.size() * 3) Grow();
      return;
    }
  }
}

std::uint32_t PairCounts::Get(std::uint32_t a, std::uint32_t b) const {
  const std::uint32_t key = (a << 16) | b;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = SlotOf(key);; i = (i + 1) & mask) {
    if (slots_[i].key == key) return slots_[i].count;
    if (slots_[i].key == kEmpty) return 0;
  }
}

void PairCounts::Grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot{kEmpty, 0});
  old.swap(slots_);
  --shift_;
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.key == kEmpty) continue;
    std::size_t i = SlotOf(s.key);
    while (slots_[i].key != kEmpty) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

// --- One file's records --------------------------------------------------------------

void FileRecords::Take(const records::Record& record) {
  ++records_;
  Entry e;
  e.pmid = record.pmid;
  e.first = static_cast<std::uint32_t>(ids_.size());
  for (const records::Heading& h : record.headings) {
    const std::int32_t d = vocabulary_.Find(h.descriptor);
    if (d >= 0) ids_.push_back(static_cast<std::uint32_t>(d));
  }
  // Each descriptor once per record, however often it is listed.
  std::sort(ids_.begin() + e.first, ids_.end());
  ids_.erase(std::unique(ids_.begin() + e.first, ids_.end()), ids_.end());
  e.count = static_cast<std::uint32_t>(ids_.size() - e.first);
  entries_.push_back(std::move(e));
}

void FileRecords::Delete(std::string_view pmid) {
  Entry e;
  e.pmid = std::string(pmid);
  e.deletion = true;
  e.first = static_cast<std::uint32_t>(ids_.size());
  entries_.push_back(std::move(e));
}

// --- Counting ------------------------------------------------------------------------

RecordCounter::RecordCounter(std::size_t headings) { counts_.records_of.assign(headings, 0); }

bool RecordCounter::FirstTime(std::string_view pmid) {
  // A plain number of up to 10 digits goes into the bitmap; anything else into the set.
  std::uint64_t n = 0;
  bool number = !pmid.empty() && pmid.size() <= 10;
  for (char c : pmid) {
    if (c < '0' || c > '9') {
      number = false;
      break;
    }
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (!number || n >= (std::uint64_t{1} << 34)) return seen_other_.emplace(pmid).second;
  const std::size_t word = static_cast<std::size_t>(n >> 6);
  if (word >= seen_bits_.size()) seen_bits_.resize(std::max(word + 1, seen_bits_.size() * 3 / 2), 0);
  const std::uint64_t bit = std::uint64_t{1} << (n & 63);
  if (seen_bits_[word] & bit) return false;
  seen_bits_[word] |= bit;
  return true;
}

void RecordCounter::AddFileBackwards(const FileRecords& file) {
  counts_.records_read += file.records_;
  for (auto e = file.entries_.rbegin(); e != file.entries_.rend(); ++e) {
    // A record without a PMID cannot be repeated: it always counts.
    const bool first = e->pmid.empty() || FirstTime(e->pmid);
    if (e->deletion || !first) continue;
    ++counts_.records_kept;
    if (e->count == 0) {
      ++counts_.without_headings;
      continue;
    }
    const std::uint32_t* ids = file.ids_.data() + e->first;
    for (std::uint32_t i = 0; i < e->count; ++i) {
      ++counts_.records_of[ids[i]];
      for (std::uint32_t j = i + 1; j < e->count; ++j) counts_.pairs.Add(ids[i], ids[j]);
    }
  }
}

}  // namespace korvane::basemap
