/*
 * Decides for each refusal whether it is logged now or only counted. Note opens a window per
 * address and adds to its count while the window lasts; the count comes out through Summary at a
 * later Note or at Flush. One mutex guards the map and the drop counter, and callers pass the time
 * in.
 */
#include "FailureLog.h"

namespace zemboard {

FailureLog::FailureLog(Clock::duration window, size_t addressesKept) : window_(window), addressesKept_(addressesKept) {}

std::string FailureLog::Summary(const std::string& address, const Entry& e) {
  return "zem-board: " + std::to_string(e.more) + " more refused from " + address + " in the last minute (last: " +
         e.reason + ")";
}

std::optional<std::string> FailureLog::Note(const std::string& address, const std::string& reason,
                                            Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(address);
  if (it != entries_.end() && now - it->second.since < window_) {
    ++it->second.more;
    it->second.reason = reason;
    return std::nullopt;
  }
  std::string line;
  if (it != entries_.end()) {
    if (it->second.more > 0) line = Summary(address, it->second) + "\n";
    it->second = {now, 0, reason};
  } else if (entries_.size() >= addressesKept_) {
    // Only finished entries with nothing left to tell are removed, so making room loses no count.
    std::erase_if(entries_, [&](const auto& kv) { return now - kv.second.since >= window_ && kv.second.more == 0; });
    if (entries_.size() >= addressesKept_) {
      // The first drop returns the general notice and later ones are only counted, so after 5
      // drops Flush reports 4 more.
      if (dropped_++ > 0) return std::nullopt;
      return "zem-board: refusals from too many addresses to tell each; counting them together";
    }
    entries_.emplace(address, Entry{now, 0, reason});
  } else {
    entries_.emplace(address, Entry{now, 0, reason});
  }
  return line + "zem-board: refused from " + address + ": " + reason;
}

std::vector<std::string> FailureLog::Flush(Clock::time_point now, bool all) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // With `all` set, unfinished windows are closed too, and the address's next refusal is logged
    // at once.
    if (all || now - it->second.since >= window_) {
      if (it->second.more > 0) lines.push_back(Summary(it->first, it->second));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  if (dropped_ > 1) lines.push_back("zem-board: " + std::to_string(dropped_ - 1) + " more refused from other addresses");
  dropped_ = 0;
  return lines;
}

} // namespace zemboard
