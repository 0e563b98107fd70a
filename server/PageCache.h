// Each board's rendered page for a moment (a second by default), so a loop of page views costs
// one database read a second per board. A post to a board drops that board's page; a page read
// from the database before the drop is not kept after it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zemboard {

class PageCache {
public:
  using Clock = std::chrono::steady_clock;
  explicit PageCache(Clock::duration kept = std::chrono::seconds(1), size_t boardsKept = 4096);

  // The page of `board` made less than `kept` ago, or nothing.
  std::shared_ptr<const std::string> Get(const std::string& board, Clock::time_point now);
  // Call before reading the board from the database; hand the result to Put.
  uint64_t Begin(const std::string& board);
  // Keeps the page unless the board was posted to since Begin gave `ticket`.
  void Put(const std::string& board, uint64_t ticket, std::string page, Clock::time_point now);
  // The board has a new score: its page is read again next time.
  void Drop(const std::string& board);

private:
  struct Entry {
    uint64_t generation = 0;
    std::shared_ptr<const std::string> page;
    Clock::time_point made;
  };
  Clock::duration kept_;
  size_t boardsKept_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  uint64_t next_ = 1;
};

} // namespace zemboard
