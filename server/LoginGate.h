// What a password check may cost the server. A yescrypt run takes tens of milliseconds of one
// core and 16 MiB, so:
//  - at most `checksAtOnce` run at once (the rest wait for a slot): memory stays at
//    checksAtOnce × 16 MiB whatever the number of clients;
//  - each address (its LimitKey) may fail `failuresPerAddress` logins a minute, then gets 429;
//  - the whole server spends at most `failuresPerMinute` checks a minute on addresses that
//    failed: an address's first failure spends one, and each later check of an address that
//    failed within the last minute spends one before it runs; when none is left such an address
//    gets 429 without a check, while an address with no recent failure is still checked, so a
//    flood from many addresses cannot lock out a player who types the right password.
#pragma once

#include "RateLimiter.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace zemboard {

struct LoginGateOptions {
  int checksAtOnce = DefaultChecksAtOnce();
  int failuresPerAddress = 10;  // a minute
  int failuresPerMinute = 120;  // the whole server's budget
  size_t addressesKept = 100000;
  // 2, or a quarter of the processor cores when that is more, at most 8.
  static int DefaultChecksAtOnce();
};

class LoginGate {
public:
  using Clock = std::chrono::steady_clock;
  explicit LoginGate(LoginGateOptions options = {});

  // Before any hashing: whether the address may have a password checked now. A refusal says
  // how many seconds to wait (Retry-After).
  RateLimiter::Decision Admit(const std::string& key, Clock::time_point now);
  // After the check: a failure spends the address's and the server's budget.
  void Failed(const std::string& key, Clock::time_point now);

  // Holds one of the few check slots while it lives; waits for one to be free.
  class Slot {
  public:
    explicit Slot(LoginGate& gate);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

  private:
    LoginGate& gate_;
  };

  int ChecksAtOnce() const { return options_.checksAtOnce; }
  int Running();  // slots held now

private:
  bool FailedRecently(const std::string& key, Clock::time_point now);
  LoginGateOptions options_;
  RateLimiter perAddress_;
  RateLimiter budget_;  // one key: the whole server
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> lastFailure_;
  std::condition_variable freed_;
  int running_ = 0;
};

} // namespace zemboard
