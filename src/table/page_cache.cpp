// The page cache's lists, eviction and budget.
#include "table/page_cache.h"

#include <algorithm>
#include <utility>

namespace korvane::table {

PageCache::~PageCache() {
  // The page tables may be gone already: only the pages are freed.
  for (const List* list : {&cold_, &hot_}) {
    for (Page* page = list->head; page != nullptr;) delete std::exchange(page, page->next);
  }
  for (Page* page : spares_) delete page;
}

void PageCache::Link(List& list, Page* page) {
  page->prev = nullptr;
  page->next = list.head;
  if (list.head != nullptr) list.head->prev = page;
  list.head = page;
  if (list.tail == nullptr) list.tail = page;
  list.bytes += page->size;
}

void PageCache::Unlink(List& list, Page* page) {
  if (page->prev != nullptr) {
    page->prev->next = page->next;
  } else {
    list.head = page->next;
  }
  if (page->next != nullptr) {
    page->next->prev = page->prev;
  } else {
    list.tail = page->prev;
  }
  page->prev = page->next = nullptr;
  list.bytes -= page->size;
}

Page* PageCache::Victim(List& list) {
  // Pinned pages met at the old end are in use: they move to the recent end, so that the
  // searches that follow do not walk over them again.
  const Page* first_moved = nullptr;
  while (Page* page = list.tail) {
    if (page->pins == 0) return page;
    if (page == first_moved) return nullptr;  // all pinned
    if (first_moved == nullptr) first_moved = page;
    Unlink(list, page);
    Link(list, page);
  }
  return nullptr;
}

void PageCache::Drop(Page* page) {
  Unlink(ListOf(page), page);
  used_ -= page->size;
  page->table->pages[page->number] = nullptr;
  if (page->size == kPageBytes && spares_.size() < kMaxSpares) {
    std::unique_ptr<char[]> bytes = std::move(page->bytes);
    *page = Page{};
    page->bytes = std::move(bytes);
    page->size = kPageBytes;
    spares_.push_back(page);
    return;
  }
  delete page;
}

void PageCache::MakeRoom(std::size_t n) {
  while (used_ + n > budget_) {
    Page* victim = Victim(cold_);
    if (victim == nullptr) victim = Victim(hot_);
    if (victim == nullptr) return;  // everything left is pinned
    Drop(victim);
  }
}

Page* PageCache::Add(PageTable& table, std::size_t number, std::size_t size) {
  size = std::max(size, kPageBytes);
  MakeRoom(size);
  Page* page = nullptr;
  if (size == kPageBytes && !spares_.empty()) {
    page = spares_.back();
    spares_.pop_back();
  } else {
    page = new Page;
    page->bytes = std::make_unique_for_overwrite<char[]>(size);
    page->size = size;
  }
  page->table = &table;
  page->number = number;
  if (table.pages.size() <= number) table.pages.resize(number + 1, nullptr);
  table.pages[number] = page;
  used_ += size;
  Link(cold_, page);
  return page;
}

void PageCache::Reuse(Page* page) {
  // The hot list is kept in the order in which its pages became hot: a hot page stays in
  // place, so that using it costs nothing.
  if (page->hot) return;
  Unlink(cold_, page);
  page->hot = true;
  Link(hot_, page);
  // The hot list keeps a quarter of the budget free for the cold list, so that pages
  // read once still get a chance to be used again.
  while (hot_.bytes > budget_ / 4 * 3 && hot_.tail != nullptr && hot_.tail != page) {
    Page* old = hot_.tail;
    Unlink(hot_, old);
    old->hot = false;
    Link(cold_, old);
  }
}

void PageCache::Forget(PageTable& table) {
  for (Page* page : table.pages) {
    if (page != nullptr) Drop(page);
  }
  table.pages.clear();
}

void PageCache::DropUnpinned(PageTable& table, std::size_t lo, std::size_t hi) {
  hi = std::min(hi, table.pages.size());
  for (std::size_t p = lo; p < hi; ++p) {
    Page* page = table.pages[p];
    if (page != nullptr && page->pins == 0) Drop(page);
  }
}

std::string PageCache::KeyOf(std::string_view name) {
  // Names differing only in case may be the same file (on Windows); the stamp tells
  // them apart where they are not.
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

void PageCache::Keep(std::string_view name, const FileStamp& stamp, int record_length,
                     std::uint32_t header_length, std::unique_ptr<PageTable> pages) {
  Discard(name);
  for (Page* page : pages->pages) {
    // The next opening counts windows afresh: a page it finds here is used again.
    if (page != nullptr) page->window = ~std::uint64_t{0};
  }
  kept_.emplace(KeyOf(name), KeptFile{stamp, record_length, header_length, std::move(pages)});
}

std::unique_ptr<PageTable> PageCache::Adopt(std::string_view name, const FileStamp& stamp,
                                            int record_length, std::uint32_t header_length) {
  auto it = kept_.find(KeyOf(name));
  if (it == kept_.end()) return nullptr;
  KeptFile kept = std::move(it->second);
  kept_.erase(it);
  if (kept.stamp == stamp && kept.record_length == record_length &&
      kept.header_length == header_length) {
    return std::move(kept.pages);
  }
  Forget(*kept.pages);
  return nullptr;
}

void PageCache::Discard(std::string_view name) {
  auto it = kept_.find(KeyOf(name));
  if (it == kept_.end()) return;
  Forget(*it->second.pages);
  kept_.erase(it);
}

char* PageCache::Staging(std::size_t n) {
  if (staging_size_ < n) {
    staging_size_ = std::max(n, 2 * staging_size_);
    staging_ = std::make_unique_for_overwrite<char[]>(staging_size_);
  }
  return staging_.get();
}

}  // namespace korvane::table
