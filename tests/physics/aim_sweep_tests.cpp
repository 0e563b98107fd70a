// The flipper aim sweep: the range and pans of a sweep, what a ray sounds and where it stops, the
// key window and the shot.
#include <cmath>
#include <functional>
#include <regex>

#include "input/GameInput.h"
#include "physics/AimSweep.h"
#include "physics/PhysicsFixture.h"
#include "platform/Platform.h"
#include "tables/Table.h"

namespace zem {
namespace {

using platform::KeyEvent;
using test::PhysicsTest;

constexpr uint8_t KeyA = Key::A;
constexpr uint8_t KeyB = Key::B;

class SweepTest : public PhysicsTest {
 protected:
  explicit SweepTest(std::vector<KeyEvent> keys = {}, uint32_t untilMs = 600000)
      : PhysicsTest(platform::HeadlessOptions{std::move(keys), untilMs}) {
    InitKeyboard(p());
    p().Table.Info.FlipperStepDelay = 12.0f;
    g().KeyPairs[1].Column = 20;
    g().BallInPlay = True16;
    Zone(1, 0, 0, 0);
    Hold(18, 30);
  }
  // The zone's parameters as the dispatch left them in params: key pair 1, keys A and B.
  void Zone(int32_t mode, int32_t facing, int32_t low, int32_t high, int32_t rayLength = 0) {
    auto& params = p().Table.params;
    params = {};
    namespace zone = param::FlipperZone;
    params[zone::KeyPair] = 1;
    params[zone::KeyA] = KeyA;
    params[zone::KeyB] = KeyB;
    params[zone::RangeMode] = mode;
    params[zone::Facing] = facing;
    params[zone::RangeLow] = low;
    params[zone::RangeHigh] = high;
    params[zone::RayLength] = rayLength;
  }
  void Hold(float x, float y) {
    g().BallX = x;
    g().BallY = y;
    g().BallStopped = g().BallSilenced = True16;
    g().NoCurve = False16;
    g().FlipperMissed = False16;
  }
  // The sounds played, as "<source> pan=<pan>" (scan beeps as "beep").
  std::vector<std::string> Played() {
    std::vector<std::string> out;
    static const std::regex play(R"(play b\d+ (\S+) loop=\d vol=-?\d+ pan=(-?\d+))");
    for (const std::string& line : Lines("play")) {
      std::smatch m;
      if (!std::regex_search(line, m, play)) continue;
      std::string source = m[1];
      if (source == "sounds/ScanBeep.wav") source = "beep";
      out.push_back(source + " pan=" + std::string(m[2]));
    }
    return out;
  }
  size_t Mark() { return Played().size(); }
  std::vector<std::string> PlayedSince(size_t mark) {
    auto all = Played();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
  }
  // Presses key A now, sweeps (the press shoots in the first direction) and lets the key go.
  void SweepWithKeyDown(bool rightToLeft = true) {
    t().platform.SetKey(KeyA, true);
    if (rightToLeft) {
      AimSweepRightToLeft(p());
    } else {
      AimSweepLeftToRight(p());
    }
    t().platform.SetKey(KeyA, false);
    PollKeyboard(p());
    Hold(18, 30);
  }
};

TEST_F(SweepTest, TheShotTakesTheSoundingDirectionTimes036) {
  struct Case {
    int32_t mode, facing, low, high;
    bool rightToLeft;
    float heading;
  };
  for (Case c : {Case{1, 0, 45, 45, true, 16.2f}, Case{1, 0, -20, -20, true, 122.4f},
                 Case{1, 0, 200, 200, false, 72.0f}, Case{1, 0, 10, 60, true, 21.6f},
                 Case{1, 0, 10, 60, false, 3.6f},
                 // facing 0: 128 first right to left; -44 first left to right (as 316)
                 Case{0, 0, 0, 0, true, 46.08f}, Case{0, 0, 0, 0, false, 113.76f},
                 // ranges without a direction sweep the single direction 0
                 Case{0, 9, 0, 0, true, 0.0f}, Case{0, -1, 0, 0, false, 0.0f},
                 Case{1, 0, 100, 50, true, 0.0f}, Case{5, 0, 0, 0, true, 0.0f}}) {
    Zone(c.mode, c.facing, c.low, c.high);
    SweepWithKeyDown(c.rightToLeft);
    EXPECT_FLOAT_EQ(g().BallAngle, c.heading) << c.mode << " " << c.facing << " " << c.low << ".." << c.high;
  }
}

TEST_F(SweepTest, AShotReleasesTheBallWithTheFlipperSound) {
  struct Case {
    uint8_t speed;
    float stepDelay;
  };
  for (Case c : {Case{0, 12.0f}, Case{1, 36.0f}, Case{2, 25.0f}}) {
    g().GameSpeed = c.speed;
    g().StepDelay = 25.0f;
    const size_t mark = Mark();
    Zone(1, 0, 45, 45);
    SweepWithKeyDown();
    EXPECT_EQ(g().StepDelay, c.stepDelay) << int(c.speed);
    // the beep of the only direction, the flipper at column 20, the ball rolling again
    EXPECT_EQ(PlayedSince(mark), (std::vector<std::string>{"beep pan=2065", "sounds/Flipper.wav pan=240",
                                                           "sounds/ballmove.wav pan=6"}));
  }
  Hold(18, 30);
  t().platform.SetKey(KeyB, true);
  AimSweepRightToLeft(p());
  EXPECT_FALSE(g().BallStopped || g().BallSilenced);
  EXPECT_TRUE(g().NoCurve && g().ShotLoopDone && g().FlipperMissed);
  EXPECT_EQ(g().MissedKeyPair, 1);
  EXPECT_TRUE(p().Keys.KeyHeld[KeyA] && p().Keys.KeyHeld[KeyB]);
  EXPECT_EQ(g().BallMoveSound.GetStatus(), StatusPlaying | StatusLooping);
}

class UnansweredSweepTest : public SweepTest {
 protected:
  UnansweredSweepTest() : SweepTest({}, 13000) {}
};

TEST_F(UnansweredSweepTest, APresetSweepRunsItsDirectionsWithTravellingPansAndRepeats) {
  // Facing 0 right to left: 128 down to -42.8 degrees, 123 directions, pans 2065 .. -2205. The
  // element logic's pass per direction and the 100 ms windows make the first sweep 12.3 s long.
  Zone(0, 0, 0, 0);
  std::vector<std::string> want;
  for (int k = 1; k <= 123; ++k) want.push_back("beep pan=" + std::to_string(2100 - 35 * k));
  want.push_back("beep pan=2065");
  t().platform.SetKey(KeyA, false);
  // No key: the sweep goes round until the game ends, here by the run's end time.
  const int code = t().ExitCodeOf([&] { AimSweepRightToLeft(p()); });
  EXPECT_EQ(code, 0) << "the run ended by its time";
  auto played = Played();
  ASSERT_GE(played.size(), want.size());
  played.resize(want.size());
  EXPECT_EQ(played, want);
}

TEST_F(SweepTest, ARaySoundsTheFirstActiveElementItReaches) {
  AddSound("bell");
  AddSound("ding");
  p().Table.Info.KindSound2[3] = "ding.wav";
  const std::string bell = p().Table.TableSounds["bell"].TraceName().substr(
      p().Table.TableSounds["bell"].TraceName().find(' ') + 1);
  const std::string bellAt = bell + " pan=2065";
  struct Case {
    const char* what;
    std::function<void()> setUp;
    int32_t rayLength;
    std::string want;
  };
  auto bumper = [&]() -> Cell& {
    Cell& c = Put(18, 25, CellKind::Bumper);
    c.altSoundName = "bell";
    return c;
  };
  const Case cases[] = {
      {"an active element", [&] { bumper(); }, 0, bellAt},
      {"its enable condition fails", [&] { bumper().enableVar = 9, At(18, 25).enableValue = 1; }, 0, "beep pan=2065"},
      {"its disable condition holds", [&] { bumper().disableVar = 9; }, 0, "beep pan=2065"},
      {"a Wall cell in front", [&] { bumper(); Put(18, 27, CellKind::Wall); }, 0, "beep pan=2065"},
      {"a wall byte in front", [&] { bumper(); At(18, 27).wall = 1; }, 0, "beep pan=2065"},
      {"a wall byte behind", [&] { bumper(); At(18, 23).wall = 1; }, 0, bellAt},
      {"a disabled element in front", [&] { bumper(); Put(18, 27, CellKind::Sensor).enableVar = 9; At(18, 27).enableValue = 1; At(18, 27).altSoundName = "ding"; }, 0, bellAt},
      {"a ray too short", [&] { bumper(); }, 6, "beep pan=2065"},
      {"a ray just long enough", [&] { bumper(); }, 7, bellAt},
      {"a name the table lacks", [&] { bumper().altSoundName = "nosuch"; }, 0, "beep pan=2065"},
      {"the kind's second sound", [&] { bumper().altSoundName = ""; }, 0,
       p().Table.TableSounds["ding"].TraceName().substr(p().Table.TableSounds["ding"].TraceName().find(' ') + 1) + " pan=2065"},
      {"mode 1 and the cell's sound", [&] { bumper().altSoundMode = 1; At(18, 25).soundName = "bell"; }, 0, bellAt},
      {"mode 1 without a sound", [&] { bumper().altSoundMode = 1; }, 0, "beep pan=2065"},
      {"another mode", [&] { bumper().altSoundMode = 2; }, 0, "beep pan=2065"},
      {"a one-way closed towards the ray", [&] { bumper(); Put(18, 27, CellKind::OneWay); }, 0, "beep pan=2065"},
      {"a one-way open upwards", [&] { bumper(); Put(18, 27, CellKind::OneWay).params[param::OneWay::PassUp] = 1; }, 0, bellAt},
  };
  for (const Case& c : cases) {
    p().Table.Cells = Grid{};
    p().Table.flags = {};
    c.setUp();
    Zone(1, 0, 50, 50, c.rayLength);  // up and slightly right: the ray meets (18, 27), then (18, 25)
    const size_t mark = Mark();
    SweepWithKeyDown();
    const auto played = PlayedSince(mark);
    ASSERT_FALSE(played.empty()) << c.what;
    EXPECT_EQ(played.front(), c.want) << c.what;
  }

  // Mode 1 plays at the table's flipper frequency when it has one above 100 Hz, else at 44,100.
  for (int32_t f : {0, 100, 30000}) {
    p().Table.Cells = Grid{};
    bumper().altSoundMode = 1;
    At(18, 25).soundName = "bell";
    p().Table.Info.FlipperFrequency = f;
    Zone(1, 0, 50, 50);
    SweepWithKeyDown();
    EXPECT_EQ(p().Table.TableSounds["bell"].GetFrequency(), f > 100 ? f : 44100) << f;
  }
}

class SweepAfterAnAnnouncementTest : public SweepTest {
 protected:
  SweepAfterAnAnnouncementTest() : SweepTest({{250, KeyEvent::Kind::Down, KeyA}}) {}
};

TEST_F(SweepAfterAnAnnouncementTest, AnElementIsHeardOncePerSweepAndItsWindowIsLonger) {
  AddSound("bell");
  Put(18, 25, CellKind::Bumper).altSoundName = "bell";
  Zone(1, 0, 48, 50);  // two directions, 50 and 48.6, both reaching the bumper
  AimSweepRightToLeft(p());
  const std::string bell = p().Table.TableSounds["bell"].TraceName();
  EXPECT_EQ(Played(), (std::vector<std::string>{bell.substr(bell.find(' ') + 1) + " pan=2065",
                                                "beep pan=2030", "sounds/Flipper.wav pan=240",
                                                "sounds/ballmove.wav pan=6"}));
  EXPECT_FLOAT_EQ(g().BallAngle, (50.0f - 1.4f) * 0.36f) << "shot in the second direction";
  // The announcement's window is DelayLong: the beep came 200 ms after it.
  std::smatch m;
  const std::string& trace = t().Trace();
  ASSERT_TRUE(std::regex_search(trace, m, std::regex(R"((\d+) play b\d+ sounds/ScanBeep.wav)")));
  EXPECT_GE(std::stoi(m[1]), 200);
  EXPECT_LT(std::stoi(m[1]), 210);
}

// Either key of the pair (the parameter), down from the start, up at 350 ms and down again at 420.
class SweepWithAHeldKeyTest : public SweepTest, public ::testing::WithParamInterface<uint8_t> {
 protected:
  SweepWithAHeldKeyTest()
      : SweepTest({{0, KeyEvent::Kind::Down, GetParam()}, {350, KeyEvent::Kind::Up, GetParam()},
                   {420, KeyEvent::Kind::Down, GetParam()}}) {}
};

TEST_P(SweepWithAHeldKeyTest, AKeyHeldWhenTheWindowOpensMustBePressedAgain) {
  p().Platform.Yield();
  PollKeyboard(p());
  p().Keys.KeyHeld[GetParam()] = true;  // the press that caught the ball
  Zone(1, 0, 100, 130);
  AimSweepLeftToRight(p());
  EXPECT_GE(p().Platform.Ticks(), 420u);
  EXPECT_LT(p().Platform.Ticks(), 430u);
  float f = 100.0f;
  for (int k = 1; k < 5; ++k) f += 1.4f;
  EXPECT_FLOAT_EQ(g().BallAngle, f * 0.36f) << "the fifth direction sounded at 420 ms";
}

INSTANTIATE_TEST_SUITE_P(EitherKey, SweepWithAHeldKeyTest, ::testing::Values(KeyA, KeyB),
                         [](const ::testing::TestParamInfo<uint8_t>& key) {
                           return key.param == KeyA ? "KeyA" : "KeyB";
                         });

class SweepBelowTheRowLimitTest : public SweepTest {
 protected:
  SweepBelowTheRowLimitTest() : SweepTest({{60, KeyEvent::Kind::Down, KeyA}}) {}
};

TEST_F(SweepBelowTheRowLimitTest, RaysThatNeverEnterTheTableStillWaitForTheKeys) {
  // Every ray of 160..290 degrees goes down from row 34, below the row limit of 32: no direction
  // sets a pause, yet each one still yields and looks at the keys.
  Hold(18, 34);
  Zone(1, 0, 160, 290);
  AimSweepRightToLeft(p());
  EXPECT_FALSE(g().BallSilenced);
  EXPECT_GE(p().Platform.Ticks(), 60u);
  EXPECT_LT(p().Platform.Ticks(), 70u);
}

class SweepAgainstAWallTest : public SweepTest {
 protected:
  SweepAgainstAWallTest() : SweepTest({{30, KeyEvent::Kind::Down, KeyA}}) {}
};

TEST_F(SweepAgainstAWallTest, ARayStoppedAtItsFirstPointKeepsThePauseBeforeIt) {
  // A Wall right above the ball stops every ray at its first point, before any pause is set: the
  // first direction's pause is 0, and so is every later one. Each still gets its one pass.
  Put(18, 29, CellKind::Wall).wall = 1;
  Put(17, 29, CellKind::Wall).wall = 1;
  Zone(1, 0, 40, 50);
  AimSweepRightToLeft(p());
  std::vector<int> ticks;
  const std::regex beep(R"((\d+) play b\d+ sounds/ScanBeep.wav)");
  const std::string& trace = t().Trace();
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), beep); it != std::sregex_iterator(); ++it) {
    ticks.push_back(std::stoi((*it)[1]));
  }
  ASSERT_GE(ticks.size(), 5u);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_LE(ticks[i] - ticks[i - 1], 3) << i;
  EXPECT_FALSE(g().BallSilenced) << "shot at 30 ms";
}

TEST_F(SweepTest, ALostBallOrTheEndOfTheGameEndsTheSweepWithoutAShot) {
  for (auto flag : {&GameState::BallDrained, &GameState::GameOver}) {
    g().BallDrained = g().GameOver = False16;
    g().*flag = True16;
    Zone(1, 0, 45, 45);
    SweepWithKeyDown();
    EXPECT_TRUE(g().BallSilenced);
    EXPECT_FALSE(g().ShotLoopDone);
  }
}

}  // namespace
}  // namespace zem
