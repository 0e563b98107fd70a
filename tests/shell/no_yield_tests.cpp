// The debug-build check that catches a yield where the program must not wait.
#include <gtest/gtest.h>

#include "platform/NoYield.h"
#include "program/GameObserver.h"
#include "shell/Initialization.h"
#include "sound/EngineCore.h"
#include "support/TestProgram.h"

namespace zem {
namespace {

#ifdef NDEBUG
constexpr bool Checked = false;
#else
constexpr bool Checked = true;
#endif

// An audio source whose mixer yields, as a mixer that waited would.
struct YieldingSource final : platform::AudioSource {
  Program* p = nullptr;
  void Mix(float*, int) override { Yield(*p); }
};

// An onlooker that yields from inside the yield it is told of.
struct YieldingObserver final : GameObserver {
  void Yielded(Program& p) override { Yield(p); }
  void Serving(Program&) override {}
  void ServeWaiting(Program&) override {}
  void GameOverWaiting(Program&) override {}
  void Launched(Program&) override {}
  void KeyWindowOpened(Program&, int32_t, int32_t, uint32_t) override {}
  void SweepStarted(Program&, uint8_t, uint8_t, int32_t) override {}
  void SweepDirection(Program&) override {}
  void SweepPassBegan(Program&) override {}
  void SweepPassEnded(Program&) override {}
  void AnnouncementStarted(Program&, uint8_t, uint8_t, const std::string&, uint32_t) override {}
  void Shot(Program&) override {}
  void CellProcessed(Program&, uint8_t, uint8_t) override {}
  void BallMet(Program&, uint8_t, uint8_t) override {}
  void WallBounced(Program&, int16_t, int16_t) override {}
  void BallLost(Program&) override {}
};

struct NoYieldTest : ::testing::Test {
  void SetUp() override {
    // Built with NDEBUG, the checks these tests look for are absent, so the EXPECT_DEATH
    // statements would run to their end and fail; every test of the fixture is skipped instead.
    if (!Checked) GTEST_SKIP() << "the check is compiled into debug builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  test::TestProgram t;
  Program& p = t.p;
};

// Nested scopes behave as a stack: Innermost gives the latest one opened, goes back to the outer
// name when that closes, and is null when none is left. The death statement runs in a child
// process, so its Yield does not move this process's clock.
TEST_F(NoYieldTest, AYieldOutsideEveryScopePassesAndOneInsideIsCaughtByName) {
  {
    platform::NoYieldScope outer("the outer scope");
    {
      platform::NoYieldScope inner("the inner scope");
      EXPECT_STREQ(platform::NoYieldScope::Innermost(), "the inner scope");
      EXPECT_DEATH(Yield(p), "yield inside a scope that must not yield: the inner scope");
    }
    EXPECT_STREQ(platform::NoYieldScope::Innermost(), "the outer scope");
  }
  EXPECT_EQ(platform::NoYieldScope::Innermost(), nullptr);
  const uint32_t before = t.platform.Ticks();
  Yield(p);  // nothing open: the clock moves on
  EXPECT_EQ(t.platform.Ticks(), before + 1);
}

TEST_F(NoYieldTest, AYieldWithTheEngineLockHeldIsCaught) {
  SoundEngine::Core core;
  // The lock is taken in the child process only, so core is still free here and can be locked
  // again below.
  EXPECT_DEATH(
      {
        EngineLock lock(core);
        Yield(p);
      },
      "must not yield: the sound engine's lock is held");
  // The lock's scope closes with it.
  { EngineLock lock(core); }
  Yield(p);
}

TEST_F(NoYieldTest, AYieldFromTheMixerIsCaught) {
  YieldingSource source;
  // Must be set before StartAudio, because Mix dereferences it.
  source.p = &p;
  platform::AudioFormat opened;
  std::string error;
  ASSERT_TRUE(t.platform.StartAudio(source, opened, error)) << error;
  // The loop's own Yield is allowed. The death comes from the nested Yield in Mix, once the
  // platform asks the source for frames, and ten turns give it time to do so.
  EXPECT_DEATH(
      for (int i = 0; i < 10; ++i) Yield(p), "must not yield: the mixer");
  // The source is a local and dies before the fixture's platform, so the audio has to stop first.
  t.platform.StopAudio();
}

TEST_F(NoYieldTest, AYieldFromTheObserversYieldedIsCaught) {
  YieldingObserver observer;
  p.Observer = &observer;
  EXPECT_DEATH(Yield(p), "must not yield: the game observer's Yielded");
  // The observer is a local while p outlives the test body, so the pointer is cleared before it
  // can dangle.
  p.Observer = nullptr;
}

}  // namespace
}  // namespace zem
