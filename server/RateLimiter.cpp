/*
 * Take and Peek both run through Look, which works out how far a key's bucket has refilled since
 * it was last written and then refuses, allows or, for Take, spends one token. No timer refills
 * anything: time passed is turned into tokens when a key is looked at. One mutex covers the whole
 * map, so concurrent callers are served one after another.
 */
#include "RateLimiter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zemboard {

RateLimiter::RateLimiter(int perMinute, size_t keysKept) : perMinute_(perMinute), keysKept_(keysKept) {}

RateLimiter::Decision RateLimiter::Take(const std::string& key, Clock::time_point now) { return Look(key, now, true); }

RateLimiter::Decision RateLimiter::Peek(const std::string& key, Clock::time_point now) { return Look(key, now, false); }

RateLimiter::Decision RateLimiter::Look(const std::string& key, Clock::time_point now, bool spend) {
  if (perMinute_ <= 0) return {};
  std::lock_guard lock(mutex_);
  const double rate = perMinute_ / 60.0;  // tokens per second
  auto filled = [&](const Bucket& b) {
    const double seconds = std::max(0.0, std::chrono::duration<double>(now - b.last).count());
    return std::min<double>(perMinute_, b.tokens + seconds * rate);
  };
  auto it = buckets_.find(key);
  if (it == buckets_.end() && spend && buckets_.size() >= keysKept_) {
    // Keys whose bucket has filled up again are back to a fresh start: forgetting them changes
    // nothing. When every key is still spending, the oldest half goes, so memory stays bounded.
    std::erase_if(buckets_, [&](const auto& kv) { return filled(kv.second) >= perMinute_; });
    auto it = buckets_.find(key);
  if (it == buckets_.end() && spend && buckets_.size() >= keysKept_) {
      std::vector<Clock::time_point> times;
      for (const auto& kv : buckets_) times.push_back(kv.second.last);
      std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
      const auto cut = times[times.size() / 2];
      std::erase_if(buckets_, [&](const auto& kv) { return kv.second.last <= cut; });
    }
  }
  // An unseen key counts as having a full bucket, so Peek need not store anything for it.
  double tokens = it == buckets_.end() ? perMinute_ : filled(it->second);
  if (tokens < 1.0) {
    if (it != buckets_.end()) it->second = {tokens, now};
    // At 30 a minute the rate is 0.5 a second, so 0.25 tokens lack 0.75, which takes 1.5 seconds
    // and is told as 2.
    return {false, std::max(1, static_cast<int>(std::ceil((1.0 - tokens) / rate)))};
  }
  if (spend) {
    if (it == buckets_.end()) buckets_.emplace(key, Bucket{tokens - 1.0, now});
    else it->second = {tokens - 1.0, now};
  }
  return {};
}

} // namespace zemboard
