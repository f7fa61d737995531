// Co-occurrence of MeSH descriptors in bibliographic records: which descriptors the
// records are indexed with, each record once (the later of two records with one PMID
// wins, a deletion removes it), counted per descriptor and per pair of descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "records/records.h"

namespace korvane::basemap {

struct TreeEntry;

/// The headings of the tree, numbered 0, 1, 2 ... in the order they are first listed.
class Vocabulary {
 public:
  /// At most this many headings (a pair of heading numbers fits 32 bits).
  static constexpr std::size_t kMaxHeadings = 65535;

  /// Throws std::length_error for a tree of more than kMaxHeadings headings.
  explicit Vocabulary(const std::vector<TreeEntry>& entries);
  std::size_t size() const { return headings_.size(); }
  const std::string& heading(std::uint32_t d) const { return headings_[d]; }
  /// The number of `heading`, or -1 when the tree lacks it.
  std::int32_t Find(std::string_view heading) const;

 private:
  std::vector<std::string> headings_;
  std::unordered_map<std::string_view, std::uint32_t> index_;
};

/// Counts per pair of heading numbers (a < b), in an open-addressed table that grows
/// with the pairs met: at most one slot of 8 bytes per pair, at least half of the slots
/// in use once it has grown.
class PairCounts {
 public:
  PairCounts();
  void Add(std::uint32_t a, std::uint32_t b, std::uint32_t n = 1);  ///< a < b
  std::uint32_t Get(std::uint32_t a, std::uint32_t b) const;       ///< a < b
  std::size_t pairs() const { return used_; }
  std::size_t bytes() const { return slots_.size() * sizeof(Slot); }
  /// Calls f(a, b, count) for every pair, in the table's order.
  template <class F>
  void ForEach(F&& f) const {
    for (const Slot& s : slots_) {
      if (s.key != kEmpty) f(s.key >> 16, s.key & 0xFFFFu, s.count);
    }
  }

 private:
  struct Slot {
    std::uint32_t key;
    std::uint32_t count;
  };
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  std::size_t SlotOf(std::uint32_t key) const;
  void Grow();
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  int shift_ = 0;
};

/// What the records say: per heading its records, per pair the records with both.
struct Cooccurrence {
  std::uint64_t records_read = 0;      ///< every record of every file
  std::uint64_t records_kept = 0;      ///< after repeats and deletions
  std::uint64_t without_headings = 0;  ///< kept records with no heading of the tree
  std::vector<std::uint32_t> records_of;  ///< per heading number
  PairCounts pairs;
};

/// One file's records as read: per record its PMID and its heading numbers (sorted,
/// each once), and the deletions in their place among them.
class FileRecords final : public records::RecordSink {
 public:
  explicit FileRecords(const Vocabulary& vocabulary) : vocabulary_(vocabulary) {}
  void Take(const records::Record& record) override;
  void Delete(std::string_view pmid) override;
  std::size_t records() const { return records_; }

 private:
  friend class RecordCounter;
  struct Entry {
    std::string pmid;       ///< "" for a record without one
    bool deletion = false;  ///< a <DeleteCitation> of `pmid`
    std::uint32_t first = 0;
    std::uint32_t count = 0;  ///< heading numbers ids_[first .. first + count)
  };
  const Vocabulary& vocabulary_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> ids_;
  std::size_t records_ = 0;
};

/// Counts the records of the files handed to it from the last file to the first: going
/// backwards, the first record met for a PMID is the one that wins, and a deletion met
/// before any record of its PMID removes the earlier ones. A PMID is remembered in a
/// bitmap (or, when it is not a plain number, in a set), so memory stays bounded by the
/// PMIDs and the vocabulary, whatever the records.
class RecordCounter {
 public:
  explicit RecordCounter(std::size_t headings);
  /// The records of the next file, files taken from the last to the first.
  void AddFileBackwards(const FileRecords& file);
  Cooccurrence& result() { return counts_; }

 private:
  bool FirstTime(std::string_view pmid);  ///< marks the PMID as decided
  Cooccurrence counts_;
  std::vector<std::uint64_t> seen_bits_;
  std::unordered_set<std::string> seen_other_;
};

}  // namespace korvane::basemap
