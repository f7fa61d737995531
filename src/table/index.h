// An index of one work area: its (key, record number) entries in key order, held in
// memory for traversal and seeking, and written to the index file as a balanced tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "value/value.h"

namespace korvane::table {

class Index {
 public:
  /// Byte length of a numeric key in memory: the number in an order-preserving form.
  static constexpr int kNumericSlot = 8;

  Index(std::string file_name, std::string key_text, std::function<Value()> key_block, bool unique,
        bool numeric, int key_length, int key_decimals);

  const std::string& file_name() const { return file_name_; }
  const std::string& key_text() const { return key_text_; }
  const std::function<Value()>& key_block() const { return key_block_; }
  bool unique() const { return unique_; }
  bool numeric() const { return numeric_; }
  int key_length() const { return key_length_; }
  int key_decimals() const { return key_decimals_; }
  /// Bytes of one key in memory.
  int slot() const { return slot_; }

  std::size_t size() const { return order_.size(); }
  const char* KeyAt(std::size_t pos) const {
    return keys_.data() + static_cast<std::size_t>(order_[pos]) * static_cast<std::size_t>(slot_);
  }
  std::uint32_t RecordAt(std::size_t pos) const { return records_[order_[pos]]; }

  /// The key of a value as stored in memory (a text blank-padded or cut to the key
  /// length; a number in 8 order-preserving bytes). False when the value's kind does not
  /// suit the index.
  bool MakeKey(const Value& v, std::string& key) const;
  /// The search key of a seek value and its compared length: a text is cut to the key
  /// length and compared over its own length. False when the kind does not suit.
  bool MakeSearchKey(const Value& v, std::string& key) const;

  /// Room for n keys to be collected.
  void Reserve(std::size_t n);
  /// Adds a key to the keys being collected for Build.
  void Collect(const std::string& key, std::uint32_t record);
  /// Orders the collected keys (equal keys by record number) and, for a unique index,
  /// keeps the first record of each key.
  void Build();

  /// First position whose key, over `length` bytes, is not less than `probe`.
  std::size_t LowerBound(const char* probe, std::size_t length) const;
  /// Position of the entry (key, record), or where it would stand; `exact` tells which.
  /// A `hint` where the entry may stand (the cursor's position in the order) is tried
  /// first.
  std::size_t Locate(const std::string& key, std::uint32_t record, bool& exact,
                     std::size_t hint = static_cast<std::size_t>(-1)) const;
  /// Adds an entry in order. A unique index keeps the lower record number of a key.
  void Insert(const std::string& key, std::uint32_t record);
  void Erase(std::size_t pos);

  bool dirty() const { return dirty_; }
  /// Writes the whole file: header page, then the tree pages, root last. Returns the
  /// first failing write's status.
  IoStatus Write(File& file);

 private:
  int Compare(std::size_t pos, const char* key, std::uint32_t record) const;
  void FileKey(std::size_t pos, char* out) const;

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
