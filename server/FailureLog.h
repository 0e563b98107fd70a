// The log lines of refused requests, at most one per address a minute: the first refusal is
// logged at once, the ones after it in that minute are counted and told in one line when the
// minute is over (at the address's next refusal, or when Flush is called).
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zemboard {

class FailureLog {
public:
  using Clock = std::chrono::steady_clock;
  explicit FailureLog(Clock::duration window = std::chrono::minutes(1), size_t addressesKept = 10000);

  // A refusal of `address` for `reason` (a fixed text, never the client's words); the line to
  // log now, if any.
  std::optional<std::string> Note(const std::string& address, const std::string& reason, Clock::time_point now);
  // The lines of addresses whose minute is over (to call now and then, and at the end).
  std::vector<std::string> Flush(Clock::time_point now, bool all = false);

private:
  struct Entry {
    Clock::time_point since;
    long more = 0;  // refusals after the logged one
    std::string reason;
  };
  static std::string Summary(const std::string& address, const Entry& e);
  Clock::duration window_;
  size_t addressesKept_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  long dropped_ = 0;  // refusals of addresses not kept (memory full)
};

} // namespace zemboard
