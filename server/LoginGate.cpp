/*
 * Decides whether an address may have a password checked, and limits how many checks run together.
 * A caller asks Admit first, holds a Slot during the hash, and reports a wrong password to Failed,
 * whose record of failure times steers later Admit calls.
 */
#include "LoginGate.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace zemboard {
namespace {
const std::string Everyone = "*";
constexpr auto Recent = std::chrono::minutes(1);
} // namespace

int LoginGateOptions::DefaultChecksAtOnce() {
  // 16 cores give 4 and 64 give 8; an unknown count is reported as 0 and gives 2.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores / 4, 2, 8);
}

LoginGate::LoginGate(LoginGateOptions options)
    : options_(options), perAddress_(options.failuresPerAddress, options.addressesKept),
      budget_(options.failuresPerMinute, 1) {
  if (options_.checksAtOnce < 1) options_.checksAtOnce = 1;
}

bool LoginGate::FailedRecently(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = lastFailure_.find(key);
  return it != lastFailure_.end() && now - it->second < Recent;
}

RateLimiter::Decision LoginGate::Admit(const std::string& key, Clock::time_point now) {
  if (auto own = perAddress_.Peek(key, now); !own.allowed) return own;
  if (!FailedRecently(key, now)) return {};
  // An address that failed within the minute pays for its check from the budget beforehand, so
  // a flood of such checks cannot overrun it while their hashes are still running.
  return budget_.Take(Everyone, now);
}

void LoginGate::Failed(const std::string& key, Clock::time_point now) {
  perAddress_.Take(key, now);
  // Asked before the new time is stored, or the failure would find itself. It also has to come
  // before the lock below, because FailedRecently takes the same mutex.
  if (!FailedRecently(key, now)) budget_.Take(Everyone, now);  // an address's first failure
  std::lock_guard lock(mutex_);
  if (lastFailure_.size() >= options_.addressesKept)
    std::erase_if(lastFailure_, [&](const auto& kv) { return now - kv.second >= Recent; });
  // Still full of recent failures, so all are forgotten to bound the memory.
  if (lastFailure_.size() >= options_.addressesKept) lastFailure_.clear();
  lastFailure_[key] = now;
}

LoginGate::Slot::Slot(LoginGate& gate) : gate_(gate) {
  std::unique_lock lock(gate_.mutex_);
  gate_.freed_.wait(lock, [&] { return gate_.running_ < gate_.options_.checksAtOnce; });
  ++gate_.running_;
}

LoginGate::Slot::~Slot() {
  {
    std::lock_guard lock(gate_.mutex_);
    --gate_.running_;
  }
  gate_.freed_.notify_one();
}

int LoginGate::Running() {
  std::lock_guard lock(mutex_);
  return running_;
}

} // namespace zemboard
