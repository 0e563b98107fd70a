// A per-key token bucket: `perMinute` at once, refilled evenly over the minute.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace zemboard {

class RateLimiter {
public:
  using Clock = std::chrono::steady_clock;
  struct Decision {
    bool allowed = true;
    int retryAfter = 0;  // whole seconds until the key may try again, when refused
  };
  // perMinute 0: no limit.
  explicit RateLimiter(int perMinute, size_t keysKept = 100000);
  // Spends one token of `key` when it has one.
  Decision Take(const std::string& key, Clock::time_point now);
  // Whether `key` has a token, spending none.
  Decision Peek(const std::string& key, Clock::time_point now);
  int PerMinute() const { return perMinute_; }

private:
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  Decision Look(const std::string& key, Clock::time_point now, bool spend);
  int perMinute_;
  size_t keysKept_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

} // namespace zemboard
