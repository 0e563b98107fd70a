/*
 * Holds rendered pages under one mutex. A reader that misses in Get calls Begin, reads the
 * database and hands the page to Put with the ticket; Drop renumbers the entry, so a ticket taken
 * earlier no longer matches.
 */
#include "PageCache.h"

namespace zemboard {

PageCache::PageCache(Clock::duration kept, size_t boardsKept) : kept_(kept), boardsKept_(boardsKept) {}

std::shared_ptr<const std::string> PageCache::Get(const std::string& board, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(board);
  if (it == entries_.end() || !it->second.page || now - it->second.made >= kept_) return nullptr;
  return it->second.page;
}

uint64_t PageCache::Begin(const std::string& board) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(board);
  if (it == entries_.end()) {
    // Clearing does not reset next_, so a ticket from before it cannot match an entry made later.
    if (entries_.size() >= boardsKept_) entries_.clear();  // a fresh start costs one read per board
    it = entries_.emplace(board, Entry{next_++, nullptr, {}}).first;
  }
  return it->second.generation;
}

void PageCache::Put(const std::string& board, uint64_t ticket, std::string page, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(board);
  if (it == entries_.end() || it->second.generation != ticket) return;
  it->second.page = std::make_shared<const std::string>(std::move(page));
  it->second.made = now;
}

void PageCache::Drop(const std::string& board) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(board);
  if (it == entries_.end()) return;
  // The entry stays, without a page, to carry the new number.
  it->second.generation = next_++;
  it->second.page.reset();
}

} // namespace zemboard
