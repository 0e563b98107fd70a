// The reset procedures (before a table, a game and every serve) and the activity test of a cell.
#include <gtest/gtest.h>

#include <set>

#include "elements/SoundSources.h"
#include "game/GameState.h"
#include "game/Resets.h"
#include "platform/Platform.h"
#include "tables/ElementParams.h"
#include "tables/Table.h"
#include "tables/TableFixture.h"

namespace zem {
namespace {

using test::TableFixture;

class ResetsTest : public ::testing::Test {
 protected:
  test::TableProgram tp;
  Program& p() { return tp.p(); }
  static constexpr int16_t Kind(CellKind k) { return static_cast<int16_t>(k); }
};

// With Heading 8 the serve draws a whole number from HeadingLow to HeadingHigh, both included. For
// 40 to 56 that makes 56 - 40 + 1 = 17 different headings, and 300 serves are enough to meet them
// all; for 70 to 70 each serve gives 70. The cell at (18, 34) also fixes where the ball lies.
TEST_F(ResetsTest, AStartCellWithParam8DrawsEachServesHeading) {
  struct Case {
    int32_t low, high;
  };
  for (Case c : {Case{40, 56}, Case{70, 70}}) {
    TableFixture t;
    Cell& start = t.At(18, 34);
    start.kind = Kind(CellKind::BallStart);
    start.params[param::BallStart::Heading] = 8;
    start.params[param::BallStart::HeadingLow] = c.low;
    start.params[param::BallStart::HeadingHigh] = c.high;
    tp.Load("start.qmt", t);
    std::set<float> seen;
    for (int serve = 0; serve < 300; ++serve) {
      ResetBallState(p());
      // Moves the clock on, so that the serves do not all draw in the same millisecond.
      p().Platform.Yield();
      seen.insert(p().Game.BallAngle);
      EXPECT_EQ(p().Game.BallAngle, p().Game.StartAngle);
    }
    EXPECT_EQ(*seen.begin(), static_cast<float>(c.low));
    EXPECT_EQ(*seen.rbegin(), static_cast<float>(c.high));
    EXPECT_EQ(seen.size(), static_cast<size_t>(c.high - c.low + 1));
    EXPECT_EQ(std::tuple(p().Game.BallX, p().Game.BallY), std::tuple(18.0f, 34.0f));
  }
}

TEST_F(ResetsTest, AServeClearsVariables0To63AndKeeps64) {
  tp.Load("vars.qmt", TableFixture());
  TableState& t = p().Table;
  // Nonzero fills make an entry the serve failed to clear stand out. Index 64 is the first one
  // past the cleared range and must keep its 5 and 6.
  t.flags.fill(5);
  t.counters.fill(6);
  t.params.fill(7);
  t.LetterLit[3][4] = True16;
  t.LetterLitCount[3] = 2;
  // These fields are changed on the loaded table, in a cell the fixture left at its defaults. The
  // comparison with Cell{} below therefore shows that the serve puts back each of them and
  // disturbs nothing else in the cell.
  t.At(2, 3).soundVolume = -100;
  t.At(2, 3).soundFrequencyOffset = 900;
  t.At(2, 3).autoLatchFlag = t.At(2, 3).autoLatchCount = True16;
  // Two entries are filled and the second is checked, so a reset that stopped after the first
  // would be noticed. The serve does not shrink the list; it zeroes the timing and the active mark
  // in place.
  p().Game.PendingActions.assign(2, PendingAction{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, True16, 14, 15});
  ResetBallState(p());
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(std::tuple(t.flags[i], t.counters[i], t.params[i]), std::tuple(0, 0, 0)) << i;
  }
  EXPECT_EQ(std::tuple(t.flags[64], t.counters[64]), std::tuple(5, 6));
  EXPECT_EQ(t.LetterLit[3][4], 0);
  EXPECT_EQ(t.LetterLitCount[3], 0);
  EXPECT_EQ(t.At(2, 3), Cell{});
  const PendingAction& a = p().Game.PendingActions[1];
  EXPECT_EQ(std::tuple(a.Elapsed, a.StartTick, a.Delay, a.Active), std::tuple(0, 0, 0, int16_t{0}));
  EXPECT_EQ(std::tuple(a.FlagMode, a.CellX), std::tuple(uint8_t{4}, uint8_t{14}));  // the rest stays
}

TEST_F(ResetsTest, GatesAreSetFromTheirOption) {
  struct Case {
    uint8_t option;
    uint8_t wall;
    int32_t flag1, flag2;  // flags(params(1)), flags(params(2)) after the serve
  };
  // Option 0 removes the wall and sets the open flag, option 1 puts wall 1 and sets the close
  // flag, and option 2 leaves the wall at 7 and writes neither flag.
  for (Case c : {Case{0, 0, 0, 1}, Case{1, 1, 1, 0}, Case{2, 7, 0, 0}}) {
    TableFixture t;
    Cell& gate = t.At(9, 9);
    gate.kind = Kind(CellKind::Gate);
    gate.option = c.option;
    gate.wall = 7;
    // Entry 64 is not cleared by the serve, so it shows what the gate wrote.
    gate.params[param::Gate::CloseFlag] = 64;
    // Entry 10 lies in the range the serve clears, so the 1 expected there for option 0 holds only
    // if gates are handled after the variables are cleared.
    gate.params[param::Gate::OpenFlag] = 10;
    tp.Load("gate.qmt", t);
    // The serve leaves entry 64 alone, so it is zeroed by hand; otherwise the 1 written for option
    // 1 could still be there when option 2 expects 0.
    p().Table.flags[64] = 0;
    ResetBallState(p());
    EXPECT_EQ(p().Table.At(9, 9).wall, c.wall) << int(c.option);
    EXPECT_EQ(p().Table.flags[64], c.flag1) << int(c.option);
    EXPECT_EQ(p().Table.flags[10], c.flag2) << int(c.option);
  }
}

TEST_F(ResetsTest, AGateWhoseFlagIsOutsideTheVariablesStopsTheProgram) {
  TableFixture t;
  t.At(9, 9).kind = Kind(CellKind::Gate);
  // Index 64 is still valid, as the gate test above uses it; 65 is the nearest value that is
  // refused. The message has to name both the cell and the field, so that the faulty table entry
  // can be found.
  t.At(9, 9).params[param::Gate::OpenFlag] = 65;
  tp.Load("gate.qmt", t);
  EXPECT_EQ(tp.t().ExitCodeOf([&] { ResetBallState(p()); }), ExitAfterFailure);
  EXPECT_NE(tp.LastMessage().find("cell (9, 9) field params(2)"), std::string::npos) << tp.LastMessage();
}

TEST_F(ResetsTest, SpeedPresetsFollowGameSpeed) {
  tp.Load("speed.qmt", TableFixture());
  struct Case {
    uint8_t speed;
    float step;
    int16_t shortDelay, longDelay;
  };
  // Speeds 0 and 1 overwrite all three values with their presets. Speed 2 has no preset, so the 3,
  // 7 and 8 assigned below must come through the serve unchanged.
  for (Case c : {Case{0, 25.0f, 100, 200}, Case{1, 50.0f, 50, 100}, Case{2, 3.0f, 7, 8}}) {
    p().Game.GameSpeed = c.speed;
    p().Game.StepDelay = 3.0f;
    p().Game.DelayShort = 7;
    p().Game.DelayLong = 8;
    ResetBallState(p());
    EXPECT_EQ(std::tuple(p().Game.StepDelay, p().Game.DelayShort, p().Game.DelayLong),
              std::tuple(c.step, c.shortDelay, c.longDelay))
        << int(c.speed);
  }
}

TEST_F(ResetsTest, NewGameStartsFromTheTablesRecord) {
  TableFixture t;
  // Four balls per game give BallsLeft 3 after NewGame: the count is one less than the table's
  // number.
  t.Info.BallsPerGame = 4;
  tp.Load("game.qmt", t);
  p().Game.Player.Score = 999;
  p().Game.Player.Tilted = True16;
  p().Game.GameOver = p().Game.BallDrained = True16;
  p().Game.AmbienceVolume = -3000;
  p().Game.PersonalBest = 12;
  p().Game.BallSilenced = p().Game.BallStopped = True16;
  NewGame(p());
  const GameState& g = p().Game;
  EXPECT_EQ(std::tuple(g.Player.Score, g.Player.BallsLeft, g.Player.Tilted, g.Player.OverLimit),
            std::tuple(0, uint8_t{3}, int16_t{0}, int16_t{0}));
  // ShotLoopDone is the exception among these marks: a new game starts with it set, while the
  // others are cleared.
  EXPECT_EQ(std::tuple(g.GameOver, g.BallDrained, g.ShotLoopDone), std::tuple(int16_t{0}, int16_t{0}, True16));
  EXPECT_EQ(std::tuple(g.PersonalBest, g.AmbienceVolume), std::tuple(0, int16_t{0}));
  EXPECT_EQ(std::tuple(g.BallSilenced, g.BallStopped, g.BallServed), std::tuple(int16_t{0}, int16_t{0}, int16_t{0}));
}

TEST_F(ResetsTest, ResetTableStateReleasesTheTablesSoundsAndClearsTheBall) {
  TableFixture t;
  t.AddSound("hum", 400);
  t.AddSound("desc_a", 4000);
  t.At(4, 4).sourceName = "x";
  t.At(4, 4).soundName = "hum";
  t.At(5, 5).kind = Kind(CellKind::KeySwitch);
  t.At(6, 6).kind = Kind(CellKind::FlipperZone);
  t.At(6, 6).params[param::FlipperZone::KeyPair] = 3;
  t.At(6, 6).params[param::FlipperZone::KeyA] = 44;
  t.At(7, 7).kind = Kind(CellKind::BallStart);
  tp.Load("table.qmt", t);
  // Kept so that the sound can still be asked for its status after the reset has emptied the
  // entry's own handle. It plays looped and would not end by itself, so status 0 below is the work
  // of the reset.
  SoundHandle source = p().Sources.SoundSources[0].Buffer;
  source.Play(PlayLooping);
  p().Game.BallMoveSound = CopySoundMono(p(), source);
  p().Game.Player.Score = 50;
  ResetTableState(p());
  EXPECT_TRUE(p().Table.TableSounds.empty());
  EXPECT_EQ(source.GetStatus(), 0u);
  // The entry remains in the list and only its buffer is released, so the size alone does not tell
  // whether a source still has a sound.
  EXPECT_EQ(p().Sources.SoundSources.size(), 1u);
  EXPECT_FALSE(p().Sources.SoundSources[0].Buffer);
  EXPECT_EQ(p().Table.Descriptions.size(), 1u);
  EXPECT_EQ(p().Game.KeyPairs[3].KeyA, 0);
  ASSERT_EQ(p().Table.KeySwitches.size(), 2u);  // entries cleared, the list keeps its size
  EXPECT_EQ(p().Table.KeySwitches[1].x, 0);
  EXPECT_FALSE(p().Game.BallMoveSound);
  // The table's start cell is at (7, 7), yet both coordinates end at 0: this reset clears the ball
  // and does not place it on the start cell.
  EXPECT_EQ(std::tuple(p().Game.StartX, p().Game.BallX, p().Game.Player.Score), std::tuple(0.0f, 0.0f, 0));
  // The opposite of NewGame, which clears this mark.
  EXPECT_EQ(p().Game.BallSilenced, True16);
}

// A cell is active when its enable condition holds and its disable condition does not, each
// comparing one flag for equality. In {1, 1, 2, -1}, flag 1 equals 1 and enables the cell, but
// flag 2 equals -1 and disables it, so the result is false. In {1, 5, 2, 0} neither condition
// matches, and the cell is inactive because it was never enabled.
TEST_F(ResetsTest, IsCellActiveFollowsEnableThenDisable) {
  struct Case {
    uint8_t enableVar;
    int16_t enableValue;
    uint8_t disableVar;
    int16_t disableValue;
    bool active;
  };
  // flags(1) = 1, flags(2) = -1, the rest 0.
  const Case cases[] = {
      {0, 0, 0, 0, true},     {1, 1, 0, 0, true},   {1, 2, 0, 0, false},  {2, -1, 0, 0, true},
      {0, 0, 1, 1, false},    {0, 0, 1, 0, true},   {1, 1, 2, -1, false}, {1, 5, 2, 0, false},
      {0, 5, 0, 5, true},  // a variable 0 is no condition
  };
  tp.Load("active.qmt", TableFixture());
  for (const Case& c : cases) {
    Cell& cell = p().Table.At(3, 3);
    cell.enableVar = c.enableVar;
    cell.enableValue = c.enableValue;
    cell.disableVar = c.disableVar;
    cell.disableValue = c.disableValue;
    p().Table.flags[1] = 1;
    p().Table.flags[2] = -1;
    EXPECT_EQ(IsCellActive(p(), 3, 3), c.active)
        << int(c.enableVar) << " " << c.enableValue << " " << int(c.disableVar) << " " << c.disableValue;
  }
  // Far past the last flag, though it fits the 8-bit field. The last case left disableVar at 0, so
  // enableVar is the one index that can stop the program here.
  p().Table.At(3, 3).enableVar = 200;
  EXPECT_EQ(tp.t().ExitCodeOf([&] { IsCellActive(p(), 3, 3); }), ExitAfterFailure);
  EXPECT_NE(tp.LastMessage().find("enableVar"), std::string::npos) << tp.LastMessage();
}

}  // namespace
}  // namespace zem
