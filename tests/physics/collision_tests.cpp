// The collision dispatch: the order and skips of a processing, element-triggered processing, the
// points of the kinds around the ball, and the cell's flag and counter actions.
#include "elements/SoundSources.h"
#include "physics/Collision.h"
#include "physics/PhysicsFixture.h"
#include "tables/Table.h"

namespace zem {
namespace {

using test::KindOf;
using test::PhysicsTest;

class CollisionTest : public PhysicsTest {
 protected:
  CollisionTest() {
    auto& points = p().Table.Info.KindPoints;
    for (int k = 1; k < KindCount; ++k) points[static_cast<size_t>(k)] = 1000 * k;
  }
  int32_t Score() { return g().Player.Score; }
  void Process() { ProcessCell(p(), false, 0, 0); }
};

TEST_F(CollisionTest, AFlagActionSetsTogglesOrCycles) {
  struct Case {
    int16_t mode;
    int32_t before, after;
  };
  // Mode 1 sets 7; mode 2 toggles; mode 3 cycles through low 2 .. high 5; other modes do nothing.
  for (Case c : {Case{1, 0, 7}, Case{1, -4, 7}, Case{2, 0, 1}, Case{2, 5, 0}, Case{2, 1, 0},
                 Case{3, 0, 2}, Case{3, 2, 3}, Case{3, 4, 5}, Case{3, 5, 2}, Case{3, 9, 2},
                 Case{0, 3, 3}, Case{4, 3, 3}, Case{-1, 3, 3}}) {
    Cell& cell = Put(6, 7, CellKind::Empty);
    cell.hitFlagVar = 12;
    cell.hitFlagMode = c.mode;
    cell.hitFlagValue = 7;
    cell.hitFlagLow = 2;
    cell.hitFlagHigh = 5;
    p().Table.flags[12] = c.before;
    ApplyCellActions(p(), 6, 7);
    EXPECT_EQ(p().Table.flags[12], c.after) << "mode " << c.mode << " from " << c.before;
  }
}

TEST_F(CollisionTest, ACounterActionCountsWithinItsRangeAndWrapsOnlyWhenAsked) {
  struct Case {
    uint8_t mode, wrap;
    int32_t before, after;
  };
  for (Case c : {// up through 0..9
                 Case{1, 0, -3, 0}, Case{1, 0, 4, 5}, Case{1, 0, 9, 9}, Case{1, 1, 9, 0},
                 Case{1, 1, 12, 0},
                 // down through 0..9; below the low end nothing changes
                 Case{2, 1, 1, 0}, Case{2, 1, 0, 9}, Case{2, 0, 0, 0}, Case{2, 1, -2, -2},
                 Case{2, 0, 14, 13},
                 // no action
                 Case{0, 1, 4, 4}, Case{3, 1, 4, 4}}) {
    Cell& cell = Put(6, 7, CellKind::Empty);
    cell.hitCountVar = 20;
    cell.hitCountMode = c.mode;
    cell.hitCountLow = 0;
    cell.hitCountHigh = 9;
    cell.hitCountWrap = c.wrap;
    p().Table.counters[20] = c.before;
    ApplyCellActions(p(), 6, 7);
    EXPECT_EQ(p().Table.counters[20], c.after)
        << "mode " << int(c.mode) << " wrap " << int(c.wrap) << " from " << c.before;
  }
}

TEST_F(CollisionTest, ActionsNeedTheExactEnableConditionAndAreNeverADelaysOwn) {
  struct Case {
    CellKind kind;
    uint8_t enableVar;
    int16_t enableValue;
    bool acts;
  };
  p().Table.flags[3] = 4;
  for (Case c : {Case{CellKind::Empty, 0, 0, true}, Case{CellKind::Empty, 0, 1, false},
                 Case{CellKind::Empty, 3, 4, true}, Case{CellKind::Empty, 3, 5, false},
                 Case{CellKind::Delay, 0, 0, false}}) {
    Cell& cell = Put(6, 7, c.kind);
    cell.enableVar = c.enableVar;
    cell.enableValue = c.enableValue;
    cell.hitFlagVar = 12;
    cell.hitFlagMode = 1;
    cell.hitFlagValue = 7;
    p().Table.flags[12] = 0;
    ApplyCellActions(p(), 6, 7);
    EXPECT_EQ(p().Table.flags[12], c.acts ? 7 : 0) << int(c.enableVar) << " " << c.enableValue;
  }

  // (0, 0) stands for the snapshot's cell, whose kind then becomes KindC.
  Put(9, 4, CellKind::Copier).hitFlagVar = 13;
  At(9, 4).hitFlagMode = 2;
  snap().CurrentX = 9.2f;
  snap().CurrentY = 3.6f;
  snap().KindC = 0;
  ApplyCellActions(p(), 0, 0);
  EXPECT_EQ(p().Table.flags[13], 1);
  EXPECT_EQ(snap().KindC, KindOf(CellKind::Copier));
}

TEST_F(CollisionTest, ACellIsProcessedOnceWhileTheBallStaysInIt) {
  Cell& cell = Put(10, 10, CellKind::Copier);
  cell.hitFlagVar = 12;
  cell.hitFlagMode = 2;
  Ball(10.2f, 9.8f, 16);
  Process();
  EXPECT_EQ(Score(), 16000);
  EXPECT_EQ(p().Table.flags[12], 1);
  EXPECT_EQ(std::tuple(g().LastCellX, g().LastCellY), std::tuple(10, 10));

  Ball(9.9f, 10.3f, 16);
  Process();
  EXPECT_EQ(Score(), 16000) << "no points the second time";
  EXPECT_EQ(p().Table.flags[12], 1) << "no actions the second time";
}

TEST_F(CollisionTest, AnEmptyCellEarnsThePointsOfItsNeighboursInTheOrderNSWE) {
  Put(10, 11, CellKind::Award);   // S
  Put(9, 10, CellKind::Bumper);   // W
  Put(11, 10, CellKind::Sensor);  // E
  Ball(10, 10, 16);
  Process();
  EXPECT_EQ(Lines("score"), (std::vector<std::string>{"score 11000 0", "score 14000 0", "score 32000 0"}));
}

TEST_F(CollisionTest, AnUnknownKindCountsAsEmptyForThePoints) {
  // A kind no element has counts as Empty: a cell of such a kind earns its neighbours' points...
  const auto unknown = static_cast<CellKind>(40);
  Put(10, 10, unknown);
  Put(9, 10, CellKind::Bumper);  // W
  Ball(10, 10, 16);
  Process();
  EXPECT_EQ(Lines("score"), (std::vector<std::string>{"score 3000 0"}));

  // ...and a neighbour of such a kind earns nothing, not even the processed cell's own points
  // (which replace any amount awarded there).
  Put(20, 20, CellKind::Empty).points = 500;
  Put(19, 20, unknown);  // W
  Ball(20, 20, 16);
  Process();
  EXPECT_EQ(Score(), 3000);
}

TEST_F(CollisionTest, ADelayCellDoesNothingForTheBallButReactsForAnElement) {
  Cell& delay = Put(10, 10, CellKind::Delay);
  delay.hitFlagVar = 12;
  delay.hitFlagMode = 1;
  delay.hitFlagValue = 7;
  delay.params[param::Delay::Delay] = 500;
  g().LastCellX = g().LastCellY = 3;
  Ball(10, 10, 16);
  Process();
  EXPECT_EQ(Score(), 0);
  EXPECT_EQ(std::tuple(g().LastCellX, g().LastCellY), std::tuple(3, 3)) << "not remembered";
  EXPECT_EQ(p().Table.flags[12], 0);

  // From an element: the reaction and the points, but not the cell's own actions.
  Ball(20, 20, 16);
  ProcessCell(p(), true, 10, 10);
  EXPECT_EQ(Score(), 21000);
  EXPECT_EQ(p().Table.flags[12], 0);
  EXPECT_EQ(std::tuple(g().LastCellX, g().LastCellY), std::tuple(20, 20));
}

TEST_F(CollisionTest, AnElementTriggeredCellPutsTheBallsSnapshotBack) {
  // The processing's copy of the parameters tells the two cells apart by this one.
  constexpr int Marked = param::Copier::Target5;
  Cell& ball = At(12, 14);
  ball.params[Marked] = 55;
  Cell& target = Put(30, 4, CellKind::Copier);
  target.params[Marked] = 99;
  target.hitFlagVar = 12;
  target.hitFlagMode = 1;
  target.hitFlagValue = 3;
  Ball(12.4f, 13.7f, 16);
  g().LastCellX = g().LastCellY = 7;
  ProcessCell(p(), true, 30, 4);
  EXPECT_EQ(p().Table.flags[12], 3);
  EXPECT_EQ(Score(), 16000);
  EXPECT_EQ(std::tuple(snap().CurrentX, snap().CurrentY), std::tuple(12.0f, 14.0f)) << "as whole numbers";
  EXPECT_EQ(p().Table.params[Marked], 55);
  EXPECT_EQ(snap().KindC, KindOf(CellKind::Copier)) << "KindC keeps the processed cell's kind";
  EXPECT_EQ(std::tuple(g().LastCellX, g().LastCellY), std::tuple(12, 14));

  // A skipped element-triggered call leaves the last cell cleared, so the ball's own cell is
  // processed again on its next step.
  target.enableVar = 40;
  target.enableValue = 1;
  ProcessCell(p(), true, 30, 4);
  EXPECT_EQ(std::tuple(g().LastCellX, g().LastCellY), std::tuple(0, 0));
  EXPECT_EQ(p().Table.params[Marked], 55);
}

TEST_F(CollisionTest, TheCellsOwnSoundStartsByItsOptionUnlessItsKindSoundsItself) {
  struct Case {
    CellKind kind;
    uint8_t option;
    int32_t chance;  // params(1) for option 3
    const char* want;  // the play line's fields after the buffer's name, "" for none
  };
  for (Case c : {Case{CellKind::Copier, 0, 0, "loop=0 vol=-300 pan=-1664 freq=22150"},
                 Case{CellKind::Copier, 2, 0, "loop=1 vol=-300 pan=-1664 freq=22150"},
                 Case{CellKind::Copier, 1, 0, ""}, Case{CellKind::Copier, 4, 0, ""},
                 Case{CellKind::Copier, 3, 1, ""},  // a one-in-one chance that rounds to 0: never
                 Case{CellKind::Empty, 0, 0, "loop=0 vol=-300 pan=-1664 freq=22150"},
                 Case{CellKind::Bumper, 0, 0, ""}}) {  // a bumper sounds a copy of its own
    p().Table.Cells = Grid{};
    p().Sources.SoundSources.assign(1, SoundSource{});
    g().LastCellX = g().LastCellY = 0;
    Cell& cell = Put(8, 10, c.kind);
    cell.soundName = "hum";
    cell.option = c.option;
    cell.params[param::Sounding::Chance] = c.chance;
    cell.soundVolume = -300;
    cell.soundFrequencyOffset = 100;
    SoundSource source{"hum", 8, 10, SoundHandle{}};
    source.Buffer = AddSound("hum");
    p().Sources.SoundSources.insert(p().Sources.SoundSources.begin(), source);
    const std::string name = source.Buffer.TraceName();
    const size_t before = Lines("play").size();
    Ball(8, 10, 16);
    ASSERT_EQ(t().ExitCodeOf([&] { Process(); }), -1)
        << (t().platform.Messages().empty() ? "" : t().platform.Messages().back());
    std::string got;
    const auto plays = Lines("play");
    for (size_t i = before; i < plays.size(); ++i) {
      if (plays[i].rfind("play " + name + " ", 0) == 0) got = plays[i].substr(name.size() + 6);
    }
    EXPECT_EQ(got, c.want) << KindName(KindOf(c.kind)) << " option " << int(c.option);
  }
}

TEST_F(CollisionTest, AFailedConditionSkipsTheCellButTheWallsStillBounce) {
  Cell& cell = Put(10, 10, CellKind::Copier);
  cell.enableVar = 5;
  cell.enableValue = 1;
  cell.hitFlagVar = 12;
  cell.hitFlagMode = 1;
  cell.hitFlagValue = 7;
  Put(11, 10, CellKind::Wall).wall = 1;  // a wall on the right
  p().Table.Info.KindPoints[1] = 0;      // the wall hit earns nothing here
  Ball(10, 10, 40);
  g().MovingRight = True16;
  g().MovingUp = True16;
  Process();
  EXPECT_EQ(g().BallAngle, 120.0f) << "bounced off the wall on the right";
  EXPECT_EQ(Score(), 0);
  EXPECT_EQ(p().Table.flags[12], 0);
  EXPECT_EQ(std::tuple(g().LastCellX, g().LastCellY), std::tuple(0, 0));

  // An element-triggered call never bounces.
  g().BallAngle = 40;
  ProcessCell(p(), true, 10, 10);
  EXPECT_EQ(g().BallAngle, 40.0f);
}

}  // namespace
}  // namespace zem
