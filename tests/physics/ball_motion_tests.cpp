// The ball's motion: the step vector, the edge clamp, the curve ticks of the slope, the step timer
// with friction, a held ball, and the trace line of every step.
#include <cmath>
#include <cstdio>

#include "physics/BallMotion.h"
#include "physics/PhysicsFixture.h"
#include "platform/Platform.h"
#include "tables/Table.h"

namespace zem {
namespace {

using test::PhysicsTest;

TEST(HeadingToStepTest, EveryHeadingStepsTheSameLengthInItsDirection) {
  struct Case {
    float heading, dx, dy;
  };
  const float d = 0.81649658f;  // sqrt(2/3)
  const float h = 0.57735027f;  // d / sqrt(2)
  for (Case c : {Case{16, 0, -d}, Case{48, d, 0}, Case{80, 0, d}, Case{112, -d, 0}, Case{0, -h, -h},
                 Case{32, h, -h}, Case{64, h, h}, Case{128, -h, -h}, Case{-16, -d, 0}}) {
    const StepVector v = HeadingToStep(c.heading);
    EXPECT_NEAR(v.dx, c.dx, 1e-5) << c.heading;
    EXPECT_NEAR(v.dy, c.dy, 1e-5) << c.heading;
  }
  for (float heading = -20.0f; heading < 140.0f; heading += 3.7f) {
    const StepVector v = HeadingToStep(heading);
    EXPECT_NEAR(std::hypot(v.dx, v.dy), d, 1e-5) << heading;
  }
}

class BallMotionTest : public PhysicsTest {
 protected:
  // Offers the ball a step on every virtual millisecond until tick `until`.
  void RunUntil(uint32_t until) {
    while (p().Platform.Ticks() < until) {
      p().Platform.Yield();
      EdgeClamp(p());
      BallStep(p());
    }
  }
};

TEST_F(BallMotionTest, TheEdgeClampPutsTheBallBackAndTurnsItOnce) {
  struct Case {
    float x, y, heading;
    float wantX, wantY, wantHeading;
  };
  for (Case c : {Case{0.5f, 10, 80, 1, 10, 17}, Case{35.5f, 10, 10, 35, 10, 74},
                 Case{10, 0.2f, 63, 10, 1, 127}, Case{10, 36, 64, 10, 35, 1},
                 Case{0.5f, 40, 70, 1, 35, 7}, Case{1, 35, 70, 1, 35, 70}}) {
    g().BallX = c.x;
    g().BallY = c.y;
    g().BallAngle = c.heading;
    EdgeClamp(p());
    EXPECT_EQ(g().BallX, c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(g().BallY, c.wantY) << c.x << "," << c.y;
    EXPECT_EQ(g().BallAngle, c.wantHeading) << c.x << "," << c.y;
  }
}

TEST_F(BallMotionTest, TheSlopeCurvesTheHeadingTowardsStraightDown) {
  p().Table.Info.Slope = 0.5f;  // a curve tick once more than 40 ms have passed
  p().Table.Info.CurveBand = 4;
  p().Table.Info.CurveStrength = 0.0f;  // 1.5 units a tick
  g().StepDelay = 1e6f;                 // no motion step gets in the way
  Ball(18, 18, 0);
  struct Case {
    float heading, after1, after20;
  };
  // From the right it rises until it reaches 76 or more, from the left it falls until at most 84,
  // from the up-left it keeps falling below 0; 16 and the band are left alone.
  for (Case c : {Case{70, 71.5f, 76}, Case{100, 98.5f, 83.5f}, Case{10, 8.5f, -20},
                 Case{16, 16, 16}, Case{78, 78, 78}, Case{84, 84, 84}}) {
    g().BallAngle = c.heading;
    g().LastCurveTick = p().Platform.Ticks();
    const uint32_t start = g().LastCurveTick;
    RunUntil(start + 40);
    EXPECT_EQ(g().BallAngle, c.heading) << "no tick until more than 40 ms have passed";
    RunUntil(start + 41);
    EXPECT_EQ(g().BallAngle, c.after1) << c.heading;
    RunUntil(start + 41 * 20);
    EXPECT_EQ(g().BallAngle, c.after20) << c.heading;
  }
  g().NoCurve = True16;
  g().BallAngle = 70;
  RunUntil(p().Platform.Ticks() + 500);
  EXPECT_EQ(g().BallAngle, 70);
}

TEST_F(BallMotionTest, StepsComeAfterTheirDelayAndFrictionGrowsItUpToTheCeiling) {
  p().Table.Info.Friction = 0.5f;
  p().Table.Info.MaxStepDelay = 26;
  Ball(18, 30, 16);
  g().LastStepTick = p().Platform.Ticks();
  const uint32_t start = g().LastStepTick;
  RunUntil(start + 110);

  // A 25 ms delay needs 26 ms; 25.5 needs 26; 26 (the ceiling) needs 27 and grows no more.
  std::vector<std::string> want;
  float y = 30.0f;
  const uint32_t ticks[] = {start + 26, start + 52, start + 79, start + 106};
  const float delays[] = {25.5f, 26, 26, 26};
  for (int i = 0; i < 4; ++i) {
    y += HeadingToStep(16).dy;
    char line[128];
    std::snprintf(line, sizeof line, "%u step 18 %.9g 16 %.9g", ticks[i], static_cast<double>(y),
                  static_cast<double>(delays[i]));
    want.push_back(line);
  }
  std::vector<std::string> got;
  std::istringstream in(t().Trace());
  for (std::string line; std::getline(in, line);) {
    if (line.find(" step ") != std::string::npos) got.push_back(line);
  }
  EXPECT_EQ(got, want);

  // The rolling sound follows the ball's column and row (it was aimed before the last move).
  EXPECT_EQ(g().BallMoveSound.GetPan(), 18 * 167 - 3000);
  EXPECT_EQ(g().BallMoveSound.GetVolume(), CellOf(30 + 3 * HeadingToStep(16).dy) * 30 - 1080);
}

TEST_F(BallMotionTest, AHeldBallNeitherMovesNorCurvesAndStartsOverFromMinusOne) {
  p().Table.Info.Slope = 1.0f;
  Ball(18, 20, 40);
  g().BallMoveSound.Play(PlayLooping);
  g().BallStopped = True16;
  RunUntil(p().Platform.Ticks() + 200);
  EXPECT_TRUE(g().BallSilenced);
  EXPECT_EQ(g().BallMoveSound.GetStatus(), 0u) << "the rolling sound is stopped";
  EXPECT_EQ(std::tuple(g().BallX, g().BallY, g().BallAngle), std::tuple(18.0f, 20.0f, 40.0f));
  EXPECT_EQ(std::tuple(g().PrevX, g().PrevY), std::tuple(-1.0f, -1.0f));
  EXPECT_TRUE(Lines("step").empty());

  // Released: the first step compares with -1, so the ball seems to move right and down.
  g().BallStopped = g().BallSilenced = False16;
  g().NoCurve = True16;
  g().LastStepTick = p().Platform.Ticks();
  RunUntil(p().Platform.Ticks() + 26);
  ASSERT_EQ(Lines("step").size(), 1u);
  EXPECT_TRUE(g().MovingRight && g().MovingDown);
  EXPECT_FALSE(g().MovingLeft || g().MovingUp);
  EXPECT_EQ(std::tuple(g().PrevX, g().PrevY), std::tuple(18.0f, 20.0f));
}

TEST_F(BallMotionTest, ACellWhoseConditionFailsIsNotRememberedAsWhereTheBallWas) {
  struct Case {
    uint8_t enableVar;
    int16_t enableValue;
    int32_t flag;
    bool remembered;
  };
  for (Case c : {Case{5, 3, 0, false}, Case{5, 3, 3, true}, Case{0, 3, 0, false}, Case{0, 0, 0, true},
                 Case{5, 256, 7, true}}) {  // 256 is 0 to the snapshot
    Cell& cell = At(18, 20);
    cell.enableVar = c.enableVar;
    cell.enableValue = c.enableValue;
    p().Table.flags[5] = c.flag;
    g().PrevX = g().PrevY = 0.0f;
    Ball(18, 20, 16);
    g().LastStepTick = p().Platform.Ticks();
    RunUntil(p().Platform.Ticks() + 26);
    EXPECT_EQ(g().PrevX, c.remembered ? 18.0f : 0.0f) << int(c.enableVar) << " " << c.enableValue;
    EXPECT_NE(g().BallY, 20.0f) << "the ball moves either way";
  }
}

TEST_F(BallMotionTest, ACellThatCatchesTheBallKeepsItWhereItWas) {
  Put(18, 20, CellKind::FlipperZone);
  Ball(18.3f, 19.8f, 16);
  g().PrevX = g().PrevY = 5.0f;
  g().LastStepTick = p().Platform.Ticks();
  RunUntil(p().Platform.Ticks() + 26);
  EXPECT_TRUE(g().BallStopped);
  EXPECT_EQ(std::tuple(g().BallX, g().BallY), std::tuple(18.3f, 19.8f));
  EXPECT_EQ(std::tuple(g().PrevX, g().PrevY), std::tuple(5.0f, 5.0f));
  EXPECT_TRUE(Lines("step").empty());
}

TEST_F(BallMotionTest, AReactionThatPutsTheBallFarOffTheGridIsClampedBeforeTheNextStep) {
  Cell& teleport = Put(18, 20, CellKind::Teleport);
  teleport.params[param::Teleport::ToX] = 2000000000;
  teleport.params[param::Teleport::ToY] = -2000000000;
  teleport.params[param::Teleport::Heading] = 4;  // heading 80
  Ball(18, 20, 16);
  g().LastStepTick = p().Platform.Ticks();
  RunUntil(p().Platform.Ticks() + 26);
  EXPECT_EQ(g().BallMoveSound.GetPan(), 0) << "no pan for a ball off the grid";
  RunUntil(p().Platform.Ticks() + 26);
  ASSERT_EQ(Lines("step").size(), 2u);
  // Put in the corner (35, 1), turned from 80 to 17, then stepped.
  EXPECT_EQ(g().BallAngle, 17.0f);
  EXPECT_EQ(g().BallX, 35.0f + HeadingToStep(17).dx);
  EXPECT_EQ(g().BallY, 1.0f + HeadingToStep(17).dy);
}

}  // namespace
}  // namespace zem
