// The board's guards on their own: client addresses behind proxies, the keys limits count,
// the rate limiter, the login gate, the page cache, the refusal log, names and passwords.
#include "Accounts.h"
#include "ClientAddress.h"
#include "FailureLog.h"
#include "Form.h"
#include "LoginGate.h"
#include "PageCache.h"
#include "RateLimiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zemboard {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
const Clock::time_point T0 = Clock::time_point{} + 1h;

TEST(ClientAddress, TakesTheRightmostUntrustedForwardedEntryOnlyFromATrustedPeer) {
  TrustedProxies proxies;
  ASSERT_TRUE(proxies.Add("10.0.0.0/8"));
  ASSERT_TRUE(proxies.Add("127.0.0.1"));
  ASSERT_TRUE(proxies.Add("2001:db8:ffff::/48"));
  struct Case {
    const char* peer;
    const char* forwarded;
    const char* client;
  } cases[] = {
      {"198.51.100.7", "203.0.113.1", "198.51.100.7"},          // not a proxy: its header means nothing
      {"127.0.0.1", "", "127.0.0.1"},                            // a proxy that names no one
      {"127.0.0.1", "203.0.113.1", "203.0.113.1"},
      {"127.0.0.1", "1.1.1.1, 203.0.113.1", "203.0.113.1"},     // the left entries are the client's words
      {"127.0.0.1", "1.1.1.1, 203.0.113.1, 10.2.3.4", "203.0.113.1"},  // through a second trusted hop
      {"10.9.9.9", "203.0.113.1,10.1.1.1,127.0.0.1", "203.0.113.1"},
      {"127.0.0.1", "10.1.1.1, 10.2.2.2", "10.1.1.1"},          // every hop trusted: the leftmost
      {"127.0.0.1", "203.0.113.1, not-an-address", "127.0.0.1"},  // garbage from the proxy's client
      {"127.0.0.1", "203.0.113.1, 10.0.0.1, x", "127.0.0.1"},
      {"127.0.0.1", "2001:db8::5, 2001:db8:ffff:1::9", "2001:db8::5"},
      {"127.0.0.1", "[2001:db8::5]", "[2001:db8::5]"},
      {"127.0.0.1", " , 203.0.113.1 , ", "203.0.113.1"},         // empty entries are skipped
      {"2001:db8:ffff:2::1", "192.0.2.9", "192.0.2.9"},
      {"2001:db8:fffe::1", "192.0.2.9", "2001:db8:fffe::1"},
      {"::ffff:127.0.0.1", "192.0.2.9", "192.0.2.9"},            // IPv4 written as IPv6
  };
  for (const auto& c : cases) EXPECT_EQ(ClientAddress(c.peer, c.forwarded, proxies), c.client) << c.peer << " | " << c.forwarded;
  EXPECT_EQ(ClientAddress("127.0.0.1", "203.0.113.1", TrustedProxies{}), "127.0.0.1");
}

TEST(ClientAddress, ReadsAddressesAndNetworks) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"127.0.0.1", true}, {"10.0.0.0/8", true}, {"0.0.0.0/0", true}, {"192.0.2.1/32", true},
      {"2001:db8::/32", true}, {"::1", true}, {"::/0", true}, {"2001:db8::1/128", true},
      {"", false}, {"10.0.0.0/33", false}, {"2001:db8::/129", false}, {"10.0.0.0/", false},
      {"10.0.0.0/-1", false}, {"10.0.0.0/8x", false}, {"10.0.0", false}, {"localhost", false},
      {"1.2.3.4 ", false}, {"1.2.3.4/8/8", false}, {"2001:db8::1:80", true}, {"1.2.3.4:80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNetwork(c.text).has_value(), c.ok) << '"' << c.text << '"';
  TrustedProxies p;
  EXPECT_FALSE(p.Add("10.0.0.0/33"));
  EXPECT_TRUE(p.empty());
  ASSERT_TRUE(p.Add("192.0.2.128/25"));
  EXPECT_TRUE(p.Contains("192.0.2.200"));
  EXPECT_FALSE(p.Contains("192.0.2.127"));
  EXPECT_FALSE(p.Contains("::ffff:192.0.1.200"));
  EXPECT_TRUE(p.Contains("::ffff:192.0.2.129"));
}

TEST(LimitKey, GroupsIpv6ByItsSlash64) {
  struct Case {
    const char* address;
    const char* key;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2:aaaa::1", "2001:db8:1:2::/64"},
      {"[2001:db8:1:2::1]", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"fe80::1", "fe80::/64"},
      {"unix-socket", "unix-socket"},
  };
  for (const auto& c : cases) EXPECT_EQ(LimitKey(c.address), c.key) << c.address;
}

TEST(RateLimiter, RefillsOverTheMinuteAndSaysWhenToComeBack) {
  RateLimiter limiter(6);  // one every 10 s
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(limiter.Take("a", T0).allowed);
  auto refused = limiter.Take("a", T0);
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.retryAfter, 10);
  EXPECT_EQ(limiter.Take("a", T0 + 4s).retryAfter, 6);
  EXPECT_EQ(limiter.Take("a", T0 + 9500ms).retryAfter, 1);  // never 0 while refused
  EXPECT_TRUE(limiter.Take("a", T0 + 10s).allowed);
  EXPECT_TRUE(limiter.Take("b", T0).allowed);

  // Peek looks without spending.
  RateLimiter peek(1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(peek.Peek("x", T0).allowed);
  EXPECT_TRUE(peek.Take("x", T0).allowed);
  EXPECT_FALSE(peek.Peek("x", T0).allowed);
  EXPECT_EQ(peek.Peek("x", T0).retryAfter, 60);

  RateLimiter off(0);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(off.Take("a", T0).allowed);
}

TEST(RateLimiter, KeepsABoundedNumberOfKeys) {
  RateLimiter limiter(2, 100);
  for (int i = 0; i < 10000; ++i) limiter.Take("k" + std::to_string(i), T0 + std::chrono::milliseconds(i));
  // The newest keys are still counted after the oldest were forgotten.
  EXPECT_TRUE(limiter.Take("k9999", T0 + 10s).allowed);
  EXPECT_FALSE(limiter.Take("k9999", T0 + 10s).allowed);
}

TEST(LoginGate, LimitsEachAddressAndThenSparesOnlyAddressesWithoutRecentFailures) {
  LoginGateOptions o;
  o.checksAtOnce = 2;
  o.failuresPerAddress = 3;
  o.failuresPerMinute = 5;
  LoginGate gate(o);
  // Each address may fail three times a minute.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(gate.Admit("a", T0).allowed);
    gate.Failed("a", T0);
  }
  auto refused = gate.Admit("a", T0);
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.retryAfter, 20);
  // a's first failure and its two later checks spent three of the budget of five; b's first
  // failure and second check spend the rest ...
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(gate.Admit("b", T0).allowed);
    gate.Failed("b", T0);
  }
  // ... so b, which failed just now, waits for the budget to refill (one every 12 s), while c,
  // which never failed, is still checked.
  auto b = gate.Admit("b", T0 + 1s);
  EXPECT_FALSE(b.allowed);
  EXPECT_EQ(b.retryAfter, 11);
  EXPECT_TRUE(gate.Admit("c", T0 + 1s).allowed);
  gate.Failed("c", T0 + 1s);
  EXPECT_FALSE(gate.Admit("c", T0 + 2s).allowed);
  EXPECT_TRUE(gate.Admit("d", T0 + 2s).allowed);
  // A minute after its failures an address is checked again, without the budget.
  EXPECT_TRUE(gate.Admit("b", T0 + 61s).allowed);
  // The budget refilled spends on one check of an address that failed.
  EXPECT_TRUE(gate.Admit("c", T0 + 14s).allowed);
  EXPECT_FALSE(gate.Admit("c", T0 + 14s).allowed);

  LoginGateOptions off;
  off.failuresPerAddress = 0;
  off.failuresPerMinute = 0;
  LoginGate open(off);
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(open.Admit("a", T0).allowed);
    open.Failed("a", T0);
  }
}

TEST(LoginGate, RunsAtMostItsSlotsAtOnce) {
  LoginGateOptions o;
  o.checksAtOnce = 3;
  LoginGate gate(o);
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        LoginGate::Slot slot(gate);
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
        std::this_thread::yield();
        --inside;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 1);
  EXPECT_EQ(gate.Running(), 0);
  EXPECT_GE(LoginGateOptions::DefaultChecksAtOnce(), 2);
  EXPECT_LE(LoginGateOptions::DefaultChecksAtOnce(), 8);
}

TEST(PageCache, KeepsAPageForASecondAndForgetsItOnAPost) {
  PageCache cache(1s);
  EXPECT_EQ(cache.Get("A", T0), nullptr);
  uint64_t ticket = cache.Begin("A");
  cache.Put("A", ticket, "page 1", T0);
  ASSERT_NE(cache.Get("A", T0 + 999ms), nullptr);
  EXPECT_EQ(*cache.Get("A", T0 + 999ms), "page 1");
  EXPECT_EQ(cache.Get("A", T0 + 1s), nullptr);
  EXPECT_EQ(cache.Get("B", T0), nullptr);

  // A post drops the page at once; other boards keep theirs.
  cache.Put("A", cache.Begin("A"), "page 2", T0);
  cache.Put("B", cache.Begin("B"), "page B", T0);
  cache.Drop("A");
  EXPECT_EQ(cache.Get("A", T0), nullptr);
  EXPECT_EQ(*cache.Get("B", T0), "page B");

  // A page read before a post is not kept after it: it may lack the new score.
  ticket = cache.Begin("A");
  cache.Drop("A");
  cache.Put("A", ticket, "stale", T0);
  EXPECT_EQ(cache.Get("A", T0), nullptr);
  cache.Put("A", cache.Begin("A"), "fresh", T0);
  EXPECT_EQ(*cache.Get("A", T0), "fresh");
  cache.Drop("never read");  // nothing to drop

  // Bounded: a flood of board names does not grow it without end.
  PageCache small(1s, 10);
  for (int i = 0; i < 1000; ++i) small.Put("b" + std::to_string(i), small.Begin("b" + std::to_string(i)), "p", T0);
  EXPECT_NE(small.Get("b999", T0), nullptr);
}

TEST(FailureLog, TellsEachAddressOnceAMinuteWithACount) {
  FailureLog log(60s);
  auto first = log.Note("192.0.2.1", "wrong password", T0);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "zem-board: refused from 192.0.2.1: wrong password");
  for (int i = 0; i < 41; ++i) EXPECT_FALSE(log.Note("192.0.2.1", "wrong password", T0 + 1s));
  ASSERT_TRUE(log.Note("192.0.2.2", "too many posts", T0 + 2s));  // another address has its own line
  EXPECT_FALSE(log.Note("192.0.2.1", "too many posts", T0 + 59s));
  // The next refusal after the minute tells the count of the minute before.
  auto next = log.Note("192.0.2.1", "wrong password", T0 + 61s);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, "zem-board: 42 more refused from 192.0.2.1 in the last minute (last: too many posts)\n"
                   "zem-board: refused from 192.0.2.1: wrong password");
  // Flush tells the counts of minutes that are over, and only those with something to tell.
  EXPECT_FALSE(log.Note("192.0.2.1", "wrong password", T0 + 62s));
  EXPECT_TRUE(log.Flush(T0 + 100s).empty());
  auto lines = log.Flush(T0 + 125s);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "zem-board: 1 more refused from 192.0.2.1 in the last minute (last: wrong password)");
  EXPECT_TRUE(log.Note("192.0.2.1", "wrong password", T0 + 126s));
}

TEST(FailureLog, StaysBoundedUnderManyAddresses) {
  FailureLog log(60s, 50);
  int lines = 0;
  for (int i = 0; i < 5000; ++i)
    for (int k = 0; k < 2; ++k) lines += log.Note("a" + std::to_string(i), "wrong password", T0).has_value();
  EXPECT_EQ(lines, 51);  // the first 50 addresses, then one line for the rest
  auto flushed = log.Flush(T0, true);
  ASSERT_FALSE(flushed.empty());
  EXPECT_NE(flushed.back().find("more refused from other addresses"), std::string::npos);
}

TEST(PlayerNames, RefuseBidiControlsAndInvisibleCharacters) {
  struct Case {
    const char* gamer;  // percent-encoded as the form carries it
    const char* reason; // empty: accepted
  } cases[] = {
      {"Ann", ""},
      {"Ren%C3%A9e", ""},                        // é
      {"%E5%A4%AA%E9%83%8E", ""},                // 太郎
      {"%D8%B9%D9%84%D9%8A", ""},                // Arabic letters are right to left by themselves
      {"Ann%F0%9F%8E%B1", ""},                   // an emoji
      {"Ann%E2%80%AEnnA", "a bidirectional control character (U+202E)"},
      {"%E2%80%AAx", "a bidirectional control character (U+202A)"},
      {"x%E2%81%A6y", "a bidirectional control character (U+2066)"},
      {"x%E2%81%A9", "a bidirectional control character (U+2069)"},
      {"x%E2%80%8E", "a bidirectional control character (U+200E)"},
      {"x%E2%80%8F", "a bidirectional control character (U+200F)"},
      {"x%D8%9C", "a bidirectional control character (U+061C)"},
      {"A%E2%80%8Bnn", "an invisible format character (U+200B)"},
      {"A%E2%80%8Dnn", "an invisible format character (U+200D)"},
      {"A%E2%81%A0nn", "an invisible format character (U+2060)"},
      {"A%E2%81%A4", "an invisible format character (U+2064)"},
      {"%EF%BB%BFAnn", "an invisible format character (U+FEFF)"},
      {"A%C2%ADnn", "an invisible format character (U+00AD)"},          // soft hyphen, also Cf
      {"A%F3%A0%80%81", "an invisible format character (U+E0001)"},     // a tag character
  };
  for (const auto& c : cases) {
    auto post = ParseScorePost(std::string("boardtitle=B&gamer=") + c.gamer + "&score=1&date=d&prodkey=p");
    if (*c.reason == '\0') {
      EXPECT_TRUE(post.value) << c.gamer << ": " << post.reason;
    } else {
      EXPECT_FALSE(post.value) << c.gamer;
      EXPECT_EQ(post.reason, std::string("gamer has ") + c.reason + ", which could make a name look like another")
          << c.gamer;
    }
  }
  // Control characters were refused before, in every field.
  EXPECT_EQ(ParseScorePost("boardtitle=B&gamer=A%00nn&score=1&date=d&prodkey=p").reason,
            "gamer has a character that is not printable");
}

TEST(Passwords, RefuseControlCharacters) {
  struct Case {
    std::string password;
    bool ok;
  } cases[] = {
      {"correct horse battery", true}, {"p\xC3\xA4ss", true}, {"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", true},
      {std::string("a\0b", 3), false}, {"a\tb", false}, {"a\nb", false}, {"a\rb", false}, {"a\x7F", false},
      {"\x1B[2J", false}, {std::string(1024, 'x'), true}, {std::string(1025, 'x'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPasswordText(c.password), c.ok) << c.password.size();
}

} // namespace
} // namespace zemboard
