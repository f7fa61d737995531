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

Page* PageCache::Victim(const List& list) {
  for (Page* page = list.tail; page != nullptr; page = page->prev) {
    if (page->pins == 0) return page;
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

char* PageCache::Staging(std::size_t n) {
  if (staging_.size() < n) staging_.resize(n);
  return staging_.data();
}

}  // namespace korvane::table
