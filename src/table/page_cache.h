// Pages of data-file records kept in memory under one budget for all the tables of a
// table store, so that a table visited out of record order (through an index, a seek or
// a relation) is read from its file once and then served from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"

namespace korvane::table {

struct Page;

/// The cached pages of one file, by page number (null: not in memory).
struct PageTable {
  std::vector<Page*> pages;
};

/// One page: the whole records of one page number of one file. Slots [valid_lo,
/// valid_hi) hold records; the others have not been read (or appended) yet.
struct Page {
  PageTable* table = nullptr;
  std::size_t number = 0;
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  int valid_lo = 0;
  int valid_hi = 0;
  int pins = 0;              // held by its file's window: never evicted
  std::uint64_t window = 0;  // the file's window that last held it
  bool hot = false;          // on the hot list: used again after it was read
  Page* prev = nullptr;
  Page* next = nullptr;
};

/// Two lists. A page read from a file joins the cold list, in least-recently-read order;
/// a page used again later moves to the hot list, which keeps the order in which its
/// pages became hot and may fill at most three quarters of the budget (its oldest pages
/// go back to the cold list). Pages are evicted from the cold end of the cold list first, so a
/// sequential pass, whose pages are used once, recycles its own pages and leaves the
/// pages of tables visited out of order in place. Pinned pages are never evicted; while
/// they alone fill the budget, the cache grows past it.
///
/// The pages of a file stay after it is closed, under the same budget, and serve its next
/// opening when the file is unchanged since (the same stamp and record layout): a table
/// that a run writes and then reads again, or opens in several phases, is read from its
/// file at most once.
class PageCache {
 public:
  /// Bytes of records per page (a page holds at least one record).
  static constexpr std::size_t kPageBytes = 4096;

  explicit PageCache(std::size_t budget) : budget_(budget) {}
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  /// A new page of at least `size` bytes (contents unset, no valid slot) as page `number`
  /// of `table`, after room was made for it; it is the most recent page of the cold list.
  Page* Add(PageTable& table, std::size_t number, std::size_t size);
  /// A page that is used again: a cold page becomes the newest page of the hot list.
  void Reuse(Page* page);
  /// Removes every page of a table, pinned or not.
  void Forget(PageTable& table);
  void Pin(Page* page) { ++page->pins; }
  void Unpin(Page* page) { --page->pins; }

  /// Drops the pages [lo, hi) of a table that are not pinned.
  void DropUnpinned(PageTable& table, std::size_t lo, std::size_t hi);

  /// Keeps the pages of a file that is being closed, none of them pinned, as they were
  /// when its stamp was taken; any pages kept before under that name go.
  void Keep(std::string_view name, const FileStamp& stamp, int record_length,
            std::uint32_t header_length, std::unique_ptr<PageTable> pages);
  /// The pages kept of file `name` when its stamp and layout are still those it was closed
  /// with, else null; either way nothing stays kept under that name.
  std::unique_ptr<PageTable> Adopt(std::string_view name, const FileStamp& stamp,
                                   int record_length, std::uint32_t header_length);
  /// Forgets the pages kept of file `name` (it is created anew, or cannot be told apart).
  void Discard(std::string_view name);

  /// Room for n bytes of staging (a read that fills several pages, a write gathered from
  /// several). Valid until the next call.
  char* Staging(std::size_t n);

  std::size_t budget() const { return budget_; }
  /// Bytes held by pages.
  std::size_t used() const { return used_; }

 private:
  struct List {
    Page* head = nullptr;  // most recent
    Page* tail = nullptr;
    std::size_t bytes = 0;
  };
  static void Link(List& list, Page* page);
  static void Unlink(List& list, Page* page);
  List& ListOf(const Page* page) { return page->hot ? hot_ : cold_; }
  void MakeRoom(std::size_t n);
  /// The least recent unpinned page of a list, or null.
  static Page* Victim(List& list);
  void Drop(Page* page);

  // Pages of kPageBytes that left the cache, kept for reuse: most pages have that size,
  // and passes replace pages at the rate they read or append them.
  static constexpr std::size_t kMaxSpares = 256;
  std::vector<Page*> spares_;

  struct KeptFile {
    FileStamp stamp;
    int record_length = 0;
    std::uint32_t header_length = 0;
    std::unique_ptr<PageTable> pages;
  };
  static std::string KeyOf(std::string_view name);

  std::size_t budget_;
  std::size_t used_ = 0;
  // The page tables of closed files, by file name.
  std::map<std::string, KeptFile, std::less<>> kept_;
  List cold_;
  List hot_;
  std::unique_ptr<char[]> staging_;  // left unset: every use writes it before reading it
  std::size_t staging_size_ = 0;
};

}  // namespace korvane::table
