// The wall bounce: the coarse test, which sides count as walls, the reflection rules, one-way
// passages and the guard against repeated bounces.
#include <cmath>
#include <set>

#include "physics/BallMotion.h"
#include "physics/PhysicsFixture.h"
#include "physics/WallBounce.h"
#include "platform/Platform.h"
#include "tables/Table.h"

namespace zem {
namespace {

using test::PhysicsTest;

enum class Dir { Down, Up, Left, Right };

class WallBounceTest : public PhysicsTest {
 protected:
  WallBounceTest() { p().Table.Info.KindPoints.fill(0); }
  // The neighbour of the ball's cell (10, 10) on that side.
  Cell& Neighbour(Dir side) {
    switch (side) {
      case Dir::Down: return At(10, 11);
      case Dir::Up: return At(10, 9);
      case Dir::Left: return At(9, 10);
      case Dir::Right: return At(11, 10);
    }
    return At(10, 10);
  }
  void Moving(bool right, bool left, bool down, bool up) {
    g().MovingRight = right ? True16 : False16;
    g().MovingLeft = left ? True16 : False16;
    g().MovingDown = down ? True16 : False16;
    g().MovingUp = up ? True16 : False16;
  }
  // Takes the snapshot at (10, 10) with this heading and bounces, as a ball step would.
  float BounceFrom(float heading) {
    p().Physics.HeadingHistory = {};
    p().Physics.HeadingHistoryIndex = 0;
    Ball(10, 10, heading);
    if (WallNearby(p())) Bounce(p());
    return g().BallAngle;
  }
};

TEST_F(WallBounceTest, EachSideReflectsByItsRules) {
  struct Case {
    Dir wall;
    float heading, want;
  };
  for (Case c : {// a wall below
                 Case{Dir::Down, 64, 32}, Case{Dir::Down, 100, 124}, Case{Dir::Down, 90, 6},
                 Case{Dir::Down, 40, 40},
                 // 96 is the last heading the third rule turns; 97 is the second rule's
                 Case{Dir::Down, 96, 0}, Case{Dir::Down, 97, 127},
                 // a wall above
                 Case{Dir::Up, 120, 48}, Case{Dir::Up, 30, 66}, Case{Dir::Up, 10, 86},
                 Case{Dir::Up, -4, 95},
                 // a wall on the left
                 Case{Dir::Left, 100, 60}, Case{Dir::Left, 120, 40}, Case{Dir::Left, 10, 22},
                 // a wall on the right
                 Case{Dir::Right, 20, 12}, Case{Dir::Right, 40, 120}, Case{Dir::Right, 60, 100},
                 Case{Dir::Right, 32.5f, -0.5f}}) {
    for (Dir d : {Dir::Down, Dir::Up, Dir::Left, Dir::Right}) Neighbour(d) = Cell{};
    Neighbour(c.wall).wall = 1;
    EXPECT_EQ(BounceFrom(c.heading), c.want) << int(c.wall) << " at " << c.heading;
  }
}

TEST_F(WallBounceTest, AHeadOnHitSpreadsAtRandomByUpToTenUnits) {
  struct Case {
    Dir wall;
    float heading, centre;
  };
  for (Case c : {Case{Dir::Down, 80, 16}, Case{Dir::Up, 16, 80}, Case{Dir::Left, 112, 48},
                 Case{Dir::Right, 48, 112}}) {
    for (Dir d : {Dir::Down, Dir::Up, Dir::Left, Dir::Right}) Neighbour(d) = Cell{};
    Neighbour(c.wall).wall = 1;
    std::set<float> seen;
    for (int i = 0; i < 400; ++i) {
      seen.insert(BounceFrom(c.heading) - c.centre);
      p().Platform.Yield();
    }
    EXPECT_GE(*seen.begin(), -10.0f);
    EXPECT_LE(*seen.rbegin(), 10.0f);
    EXPECT_GT(seen.size(), 10u) << "spread over the range";
    for (float r : seen) EXPECT_EQ(r, std::nearbyint(r)) << "whole units";
  }
}

TEST_F(WallBounceTest, ABallInsideAWallTurnsAroundAndTheCentreRulesApply) {
  At(10, 10).wall = 1;
  Moving(false, false, true, false);
  EXPECT_EQ(BounceFrom(80), 17.0f) << "80 + 64 - 127; the down rules leave 17 alone";
  Moving(false, false, true, false);
  EXPECT_EQ(BounceFrom(70), 7.0f) << "134 - 127 = 7, then no rule";
  Moving(true, false, false, true);
  EXPECT_EQ(BounceFrom(100), 101.0f) << "164 - 127 = 37; up: 96 - 37 = 59; right: 160 - 59";
}

TEST_F(WallBounceTest, TheSwitchOfAWallDecidesNearnessAndActivityDifferently) {
  Cell& below = Neighbour(Dir::Down);
  below.wall = 1;
  // wallMode 1 on flags(0): near for the coarse test, never active while flags(0) is 0.
  below.wallMode = 1;
  below.wallVar = 0;
  Ball(10, 10, 64);
  EXPECT_TRUE(WallNearby(p()));
  Bounce(p());
  EXPECT_EQ(g().BallAngle, 64.0f);

  // wallMode 0 on flags(5): active while flags(5) = 0, but near only while it is above 0.
  below.wallMode = 0;
  below.wallVar = 5;
  EXPECT_EQ(BounceFrom(64), 64.0f) << "nothing near, so no bounce";
  Neighbour(Dir::Up).wall = 1;  // something else near (wallMode 1 on flags(0): never active)
  Neighbour(Dir::Up).wallMode = 1;
  EXPECT_EQ(BounceFrom(64), 32.0f);
  p().Table.flags[5] = 1;
  EXPECT_EQ(BounceFrom(64), 64.0f) << "near now, but switched off for the bounce";
}

TEST_F(WallBounceTest, OneWayPassagesLetTheBallThroughTheirOpenDirections) {
  // A one-way below that opens downwards passes the ball and ends the bounce: the wall on the
  // right is not looked at.
  Cell& below = Put(10, 11, CellKind::OneWay);
  below.wall = 1;
  below.params[param::OneWay::PassDown] = 1;
  At(11, 10).wall = 1;
  Moving(true, false, true, false);
  EXPECT_EQ(BounceFrom(64), 64.0f);
  below.params[param::OneWay::PassDown] = 0;
  Moving(true, false, true, false);
  EXPECT_EQ(BounceFrom(64), 0.0f) << "down: 96 - 64 = 32; then the wall on the right: 32 - 32";

  // A one-way on the right closed to the right (params(4) = 0) is a wall without a wall byte,
  // once something is near.
  Put(10, 11, CellKind::Empty).wall = 0;
  At(11, 10) = Cell{};
  Put(11, 10, CellKind::OneWay).params[param::OneWay::PassRight] = 0;
  Moving(true, false, false, true);
  EXPECT_EQ(BounceFrom(40), 40.0f) << "nothing near";
  Neighbour(Dir::Up).wall = 1;
  Neighbour(Dir::Up).wallMode = 1;
  Moving(true, false, false, true);
  EXPECT_EQ(BounceFrom(40), 120.0f);
  At(11, 10).params[param::OneWay::PassRight] = 1;
  Moving(true, false, false, true);
  EXPECT_EQ(BounceFrom(40), 40.0f) << "open to the right";
}

TEST_F(WallBounceTest, ARepeatedPairOfBounceHeadingsNudgesTheBall) {
  auto record = [&](float heading) {
    g().BallAngle = heading;
    BreakBounceLoop(p());
    return g().BallAngle;
  };
  EXPECT_EQ(record(30), 30.0f);
  EXPECT_EQ(record(40), 40.0f);
  EXPECT_EQ(record(30), 30.0f);
  EXPECT_FLOAT_EQ(record(40.4f), 30.4f) << "the pair 30, 40 again";
  EXPECT_EQ(p().Physics.HeadingHistoryIndex, 4);

  // A heading below 0 is recorded as 1; a heading of 0 is nudged upwards; every earlier repeat
  // nudges once more.
  p().Physics = PhysicsState{};
  EXPECT_EQ(record(-3), 1.0f);
  EXPECT_EQ(record(0), 0.0f);
  EXPECT_EQ(record(0), 0.0f);
  EXPECT_EQ(record(0), 10.0f) << "(0, 0) was seen once before";
  p().Physics = PhysicsState{};
  EXPECT_EQ(record(5), 5.0f);
  EXPECT_EQ(record(5), 5.0f);
  EXPECT_EQ(record(5), -5.0f) << "(5, 5) seen once before";
  EXPECT_EQ(record(5), 5.0f) << "seen twice: down to -5, then up again as it is no longer positive";

  // The index runs 0, 1 .. 16, then 1 again.
  p().Physics = PhysicsState{};
  for (int i = 0; i < 17; ++i) record(static_cast<float>(i * 3));
  EXPECT_EQ(p().Physics.HeadingHistoryIndex, 1);
  EXPECT_EQ(p().Physics.HeadingHistory[16], 48);
}

}  // namespace
}  // namespace zem
