// An index of one work area: its (key, record number) entries in key order, written to
// the index file as a balanced tree. A small index is held in memory for traversal and
// seeking; a large one is sorted in runs within a fixed budget, merged straight into the
// file's tree, and read back from the file's leaves through the page cache.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "value/value.h"

namespace korvane::table {

class PageCache;
struct PageTable;
struct NtxHeader;

/// Where an index file stands in a failure: writing it, or reading back its own runs
/// and leaves.
struct IndexStatus {
  IoStatus io;
  bool reading = false;
  bool ok() const { return io.ok(); }
};

class Index {
 public:
  /// Byte length of a numeric key in memory: the number in an order-preserving form.
  static constexpr int kNumericSlot = 8;

  Index(std::string file_name, std::string key_text, std::function<Value()> key_block, bool unique,
        bool numeric, int key_length, int key_decimals);
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  const std::string& file_name() const { return file_name_; }
  const std::string& key_text() const { return key_text_; }
  const std::function<Value()>& key_block() const { return key_block_; }
  bool unique() const { return unique_; }
  bool numeric() const { return numeric_; }
  int key_length() const { return key_length_; }
  int key_decimals() const { return key_decimals_; }
  /// Bytes of one key in memory.
  int slot() const { return slot_; }

  std::size_t size() const { return on_file_ ? count_ : order_.size(); }
  /// The key at a position; for an index on its file, valid until the next KeyAt or
  /// RecordAt.
  const char* KeyAt(std::size_t pos) const {
    if (on_file_) return FileEntry(pos) + 4;
    return keys_.data() + static_cast<std::size_t>(order_[pos]) * static_cast<std::size_t>(slot_);
  }
  std::uint32_t RecordAt(std::size_t pos) const;
  /// The entries are on the index file and read back from it.
  bool on_file() const { return on_file_; }

  /// The key of a value as stored in memory (a text blank-padded or cut to the key
  /// length; a number in 8 order-preserving bytes). False when the value's kind does not
  /// suit the index.
  bool MakeKey(const Value& v, std::string& key) const;
  /// The search key of a seek value and its compared length: a text is cut to the key
  /// length and compared over its own length. False when the kind does not suit.
  bool MakeSearchKey(const Value& v, std::string& key) const;

  /// A text index of n keys built with `budget` bytes of memory goes on its file.
  bool BuildsOnFile(std::size_t n, std::size_t budget) const {
    return !numeric_ && budget > 0 && n > budget / (static_cast<std::size_t>(slot_) + 16);
  }
  /// Room for n keys to be collected. With a file, a text index whose keys would take
  /// more than `budget` bytes of memory is built on that file (which it then keeps, open,
  /// for reading): the keys are sorted in runs of at most `budget` bytes, written past
  /// the room of the tree, and merged into the tree by Build. Its leaf pages are read
  /// back through `cache`; `on_read_error` hears of a read that failed (its OS code).
  void Reserve(std::size_t n, File* file = nullptr, PageCache* cache = nullptr,
               std::size_t budget = 0, std::function<void(int)> on_read_error = {});
  /// Adds a key (in ascending record order) to the keys being collected for Build.
  IndexStatus Collect(const std::string& key, std::uint32_t record);
  /// Orders the collected keys (equal keys by record number) and, for a unique index,
  /// keeps the first record of each key. An index built on its file is written there
  /// in full.
  IndexStatus Build();

  /// First position whose key, over `length` bytes, is not less than `probe`.
  std::size_t LowerBound(const char* probe, std::size_t length) const;
  /// Position of the entry (key, record), or where it would stand; `exact` tells which.
  /// A `hint` where the entry may stand (the cursor's position in the order) is tried
  /// first.
  std::size_t Locate(const std::string& key, std::uint32_t record, bool& exact,
                     std::size_t hint = static_cast<std::size_t>(-1)) const;
  /// Adds an entry in order. A unique index keeps the lower record number of a key.
  /// An index on its file is first read into memory (the run's procedures never change
  /// a table with a large index).
  void Insert(const std::string& key, std::uint32_t record);
  void Erase(std::size_t pos);

  bool dirty() const { return dirty_; }
  /// Writes the whole file: header page, then the tree pages, root last. Returns the
  /// first failing write's status.
  IoStatus Write(File& file);

 private:
  class TreeWriter;
  struct Run {
    std::uint64_t offset;
    std::size_t count;
  };
  int Compare(std::size_t pos, const char* key, std::uint32_t record) const;
  void FileKey(std::size_t pos, char* out) const;
  /// The bytes of the entry at a position on the file: record number, then key.
  const char* FileEntry(std::size_t pos) const;
  /// Orders the keys collected (order_), each distinct key sorted once.
  void Order();
  /// Sorts the keys collected and writes them as a run.
  IndexStatus WriteRun();
  /// The runs merged in key order (equal keys by record number; a unique index keeps the
  /// first of each key), each entry given to `out` as (key, record). Counts them.
  IndexStatus Merge(const std::function<IoStatus(const char*, std::uint32_t)>& out,
                    std::size_t& count);
  void LoadFromFile();
  /// The header of the file of a tree of n entries, under the next change counter.
  NtxHeader NextHeader(std::size_t n);

  // On the file.
  File* file_ = nullptr;
  PageCache* cache_ = nullptr;
  std::unique_ptr<PageTable> pages_;
  std::function<void(int)> on_read_error_;
  std::size_t run_limit_ = 0;     // keys per run; 0: built in memory
  std::uint64_t scratch_ = 0;     // where the runs begin: past the largest tree
  std::uint64_t scratch_end_ = 0;
  std::vector<Run> runs_;
  bool on_file_ = false;
  std::size_t count_ = 0;
  std::size_t leaf_pages_ = 0;

  std::string file_name_;
  std::string key_text_;
  std::function<Value()> key_block_;
  bool unique_;
  bool numeric_;
  int key_length_;
  int key_decimals_;
  int slot_;
  // Keys and record numbers in the order they came; order_ lists them in key order.
  std::vector<char> keys_;
  std::vector<std::uint32_t> records_;
  std::vector<std::uint32_t> order_;
  bool dirty_ = false;
  std::uint16_t counter_ = 0;
};

}  // namespace korvane::table
