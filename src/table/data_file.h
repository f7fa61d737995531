// One open data file with its memo file: creation, opening (including files that other
// programs wrote), a window of consecutive records over the store's page cache, header
// rewriting, memo texts, and packing. Failures are raised through the run's error handler.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/file_names.h"
#include "table/page_cache.h"
#include "table/field_def.h"

namespace korvane::table {


/// Records are read and changed through a window of consecutive records. The window's
/// pages are held in the page cache (read from the file unless they are there already)
/// and stay there while the window covers them; changed and appended records reach the
/// file, in one write, when the window moves on, and at Flush. So the writes, and the
/// points where a write can fail, follow the order in which the records are visited,
/// whatever the cache holds.
class DataFile {
 public:
  /// Bytes of consecutive records in the window of a sequential pass.
  static constexpr std::size_t kWindowBytes = 1 << 20;
  /// Bytes of the window around a record reached out of sequence (index order,
  /// relations).
  static constexpr std::size_t kSmallWindowBytes = 4096;
  /// Most bytes of records gathered from several pages for one write.
  static constexpr std::size_t kGatherBytes = 64 * 1024;

  /// Creates the data file `name` (".dbf" added), replacing any file of that name, and
  /// the memo file when a field is of type M. Raises the create and write errors; returns
  /// null when the creation failed, in which case no partial file is left behind.
  static std::unique_ptr<DataFile> Create(Context& ctx, PageCache& cache, std::string_view name,
                                          const std::vector<FieldDef>& fields);
  /// Opens the data file `name` (".dbf" added) exclusively for reading and writing, with
  /// its memo file when it has memo fields; `read_only`: for reading, others may read it
  /// too. Raises the open, read and corruption errors; null when the open failed.
  static std::unique_ptr<DataFile> Open(Context& ctx, PageCache& cache, std::string_view name,
                                        bool read_only = false);

  /// Releases the files and the cached pages without writing anything (Close writes).
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  const std::string& file_name() const { return file_name_; }
  const std::string& memo_name() const { return memo_name_; }
  const std::vector<FieldDef>& fields() const { return fields_; }
  /// Byte offset of each field within a record.
  const std::vector<int>& offsets() const { return offsets_; }
  int record_length() const { return record_length_; }
  std::int64_t record_count() const { return record_count_; }
  bool has_memo() const { return memo_ != nullptr; }

  /// The bytes of record k (1 <= k <= record_count). Valid until the next call on this
  /// file. A record that cannot be read (after the error was raised) reads as blanks.
  const char* Read(std::int64_t k);
  /// As Read, for changing the record: the window is marked dirty over it.
  char* Change(std::int64_t k);
  /// Appends a blank record (count + 1) and returns its bytes for changing.
  char* Append();
  /// A blank record (the phantom record's bytes).
  const char* Blank() const { return blank_.data(); }

  /// The table is written or read in one pass and not visited again while open: its
  /// pages leave the cache as soon as the window moves past them, and none are kept
  /// after closing, so that it does not push out the pages of tables that are.
  void PassOnce() { pass_once_ = true; }

  /// Writes the changed records (those held back by a batch first, then the window's).
  /// False after a write error was raised.
  bool Flush();
  /// A batch: while it lasts, the changes of a window that moves on are held back, with
  /// their pages kept in the cache, instead of being written at once; they go out in file
  /// order, runs of neighbouring records in one write each, when the batch ends (or at
  /// Flush, or once 8 MiB are held back). So a pass that changes records in another order
  /// than the file's costs a few writes, not one per record. Batches nest.
  void BeginBatch() { ++batch_; }
  /// Ends a batch; the outermost one writes what was held back unless `write` is false
  /// (an operation that did not complete: the next Flush or the closing writes it).
  /// False after a write error was raised.
  bool EndBatch(bool write = true);
  /// Lets the window go (after Flush): its pages may leave the cache.
  void DropWindow();
  /// Places the end-of-file byte after the last record, cuts the file there and writes
  /// the header with today's date and the record count. False after a write error.
  bool WriteHeader();
  /// Writes what is pending (window; header when records were appended) and releases the
  /// files. quiet: failures are not raised.
  void Close(bool quiet);

  /// Text of a memo reference ("" for none). A bad or out-of-range reference raises
  /// "Corruption detected" and reads as "".
  std::string ReadMemo(std::string_view ref);
  /// Writes a non-empty memo text as one run of blocks and its reference (width bytes).
  /// False after a write error was raised.
  bool WriteMemo(std::string_view text, char* ref, int width);

  /// Removes the records marked deleted, keeping the order; rewrites the header when
  /// records were dropped and then the memo file. `dropped` gets the count. The ticker
  /// steps once per record while the table is scanned, before anything is moved.
  bool Pack(WorkTicker& ticker, std::int64_t& dropped);

 private:
  DataFile(Context& ctx, PageCache& cache, std::string file_name);
  enum class LoadProblem { kNone, kRead, kCorrupt, kBadType };
  /// Reads the header and the descriptors. On a problem other than kRead, `check` names
  /// the check that failed and where.
  LoadProblem LoadLayout(int& oscode, std::string& check);
  bool OpenMemo(OpenMode mode);
  /// Sets the fields' offsets in the record, the page layout and the window size once the
  /// fields are known.
  void Arrange();
  bool InWindow(std::int64_t k) const { return k >= win_first_ && k < win_first_ + win_count_; }
  /// Writes the window's changes and moves it to hold record k. False after a read
  /// error was raised (the window is then empty).
  bool MoveWindow(std::int64_t k);
  /// Writes the changed records of the window. False after a write error was raised.
  bool FlushWindow();
  /// Holds back the changed records of the window for the batch (see BeginBatch).
  void HoldBackWindow();
  /// Writes the records held back. False after a write error was raised.
  bool WriteHeldBack();
  /// Writes records [lo, hi), which lie on cached pages, in one write. False after a
  /// write error was raised.
  bool WriteRecords(std::int64_t lo, std::int64_t hi);
  /// Puts the pages of records [first, first + n) in the cache, reading those that are
  /// not there in one read, and pins them as the window's. False after a read error.
  bool HoldPages(std::int64_t first, std::int64_t n);
  /// Reads the records the file holds for pages [lo, hi) in one read into the cache's
  /// staging buffer (blanks where the file is cut short), retried as the user asks.
  /// Null after a read error.
  const char* ReadPages(std::size_t lo, std::size_t hi);
  /// Puts the records read for pages [lo, hi) (`buffer`, from page lo's first record) on
  /// their pages, adding the missing pages pinned; slots held already keep their bytes.
  void FillPages(std::size_t lo, std::size_t hi, const char* buffer);
  /// Unpins the window's pages and empties the window.
  void ReleaseWindow();
  std::size_t PageOf(std::int64_t k) const { return static_cast<std::size_t>((k - 1) / slots_); }
  /// Record k, which lies in the window.
  char* Slot(std::int64_t k) {
    return pages_->pages[PageOf(k)]->bytes.get() + ((k - 1) % slots_) * record_length_;
  }
  /// Slots of page p that the file holds records for.
  int SlotsInFile(std::size_t p) const {
    return static_cast<int>(std::min<std::int64_t>(
        slots_, record_count_ - static_cast<std::int64_t>(p) * slots_));
  }
  void MarkDirty(std::int64_t k);
  std::uint64_t RecordOffset(std::int64_t k) const {
    return header_length_ + static_cast<std::uint64_t>(k - 1) * record_length_;
  }
  void RaiseWrite(const std::string& file, int oscode);
  /// DBFNTX/1012 for `file`, default offered; `check` names the check that failed.
  void RaiseCorrupt(const std::string& file, std::string check);
  bool RewriteMemo();

  Context& ctx_;
  PageCache& cache_;
  std::string file_name_;
  std::string memo_name_;
  std::unique_ptr<File> file_;
  std::unique_ptr<File> memo_;
  std::uint64_t memo_next_block_ = 1;
  std::uint64_t memo_size_ = 0;

  std::uint8_t version_ = 3;
  std::vector<FieldDef> fields_;
  std::vector<int> offsets_;
  std::uint32_t header_length_ = 0;
  int record_length_ = 1;
  std::int64_t record_count_ = 0;
  bool appended_ = false;      // records appended since the header was last written
  bool write_failed_ = false;  // a write failed: the header is left as it was
  bool quiet_ = false;
  bool cut_short_ = false;     // a read came back short: blanks stand for missing records
  bool pass_once_ = false;     // see PassOnce

  std::vector<char> blank_;
  std::vector<char> scratch_;  // stands in for a record that could not be read

  // Null once the pages were handed to the cache at closing.
  std::unique_ptr<PageTable> pages_ = std::make_unique<PageTable>();
  std::int64_t slots_ = 1;  // records per page
  // The window: records [win_first_, + win_count_), on the pinned pages
  // [win_page_lo_, win_page_hi_); win_serial_ counts the windows.
  std::int64_t win_first_ = 1;
  std::int64_t win_count_ = 0;
  std::int64_t win_cap_ = 1;
  std::size_t win_page_lo_ = 0;
  std::size_t win_page_hi_ = 0;
  std::uint64_t win_serial_ = 0;
  std::int64_t dirty_lo_ = 0;  // changed records [dirty_lo_, dirty_hi_)
  std::int64_t dirty_hi_ = 0;
  // Changed records [first, second) held back by a batch, each range pinning its pages.
  int batch_ = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> held_back_;
  std::size_t held_back_bytes_ = 0;
};

}  // namespace korvane::table
