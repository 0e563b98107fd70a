#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <map>
#include <set>

#include "program/Common.h"
#include "support/TestProgram.h"

namespace zem {
namespace {

TEST(CellOf, RoundsHalvesToEven) {
  const struct {
    float coordinate;
    int cell;
  } cases[] = {{2.5f, 2}, {3.5f, 4}, {0.5f, 0}, {1.5f, 2}, {1.49f, 1}, {1.51f, 2},
               {35.0f, 35}, {36.4f, 36}, {-0.5f, 0}, {10.2f, 10}};
  for (const auto& c : cases) EXPECT_EQ(CellOf(c.coordinate), c.cell) << c.coordinate;
}

TEST(CellOf, ACoordinateOutsideEveryGridGivesNoCell) {
  EXPECT_EQ(CellOf(std::numeric_limits<float>::quiet_NaN()), -1);
  EXPECT_EQ(CellOf(std::numeric_limits<float>::infinity()), -1);
  EXPECT_EQ(CellOf(1e30f), -1);
}

TEST(Distance, IsTheRoundedStraightDistance) {
  const struct {
    int16_t x1, y1, x2, y2, distance;
  } cases[] = {{0, 0, 3, 4, 5}, {0, 0, 1, 1, 1}, {0, 0, 1, 2, 2}, {0, 0, 2, 3, 4},
               {5, 5, 5, 5, 0}, {36, 0, 0, 36, 51}, {3, 4, 0, 0, 5},
               // Beyond every grid: the distance stops at the largest 16-bit value.
               {-32768, -32768, 32767, 32767, 32767}, {0, -32768, 0, 32767, 32767}};
  for (const auto& c : cases) {
    EXPECT_EQ(Distance(c.x1, c.y1, c.x2, c.y2), c.distance)
        << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
  }
}

struct RandomTest : ::testing::Test {
  test::TestProgram t;
  Program& p = t.p;
};

TEST_F(RandomTest, StaysWithinItsBoundsInclusive) {
  std::set<int32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const int32_t v = RandomInRange(p, 0, 5);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 5);
    seen.insert(v);
    t.platform.Yield();
  }
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(RandomInRange(p, 7, 7), 7);
  // The widest range reaches both signs (its span does not overflow), the top one stays on top.
  bool negative = false, positive = false;
  for (int i = 0; i < 1000; ++i) {
    const int32_t wide = RandomInRange(p, INT32_MIN, INT32_MAX);
    negative |= wide < 0;
    positive |= wide > 0;
    const int32_t tail = RandomInRange(p, INT32_MAX - 1, INT32_MAX);
    ASSERT_GE(tail, INT32_MAX - 1);
  }
  EXPECT_TRUE(negative && positive);
}

TEST_F(RandomTest, AReversedRangeFollowsTheSameFormula) {
  // floor(r * (high - low + 1)) + low: with high = low - 1 the span is 0 and the draw is low; below
  // that it lies from high + 1 to low. Table rules draw RandomInRange(1, n) with n = 0.
  const struct {
    int32_t low, high, least, most;
  } cases[] = {{1, 0, 1, 1}, {8, 7, 8, 8}, {5, 3, 4, 5}, {10, 0, 1, 10}, {INT32_MAX, INT32_MIN,
               INT32_MIN + 1, INT32_MAX}};
  for (const auto& c : cases) {
    for (int i = 0; i < 200; ++i) {
      const int32_t v = RandomInRange(p, c.low, c.high);
      ASSERT_GE(v, c.least) << c.low << ".." << c.high;
      ASSERT_LE(v, c.most) << c.low << ".." << c.high;
    }
  }
}

TEST_F(RandomTest, DrawsInTheSameMillisecondDifferAndStayUniform) {
  // No Yield between draws: the clock stands still, as within one pass of a loop.
  std::map<int32_t, int> counts;
  const int draws = 15000;
  for (int i = 0; i < draws; ++i) ++counts[RandomInRange(p, 1, 15)];
  ASSERT_EQ(counts.size(), 15u);
  for (const auto& [value, count] : counts) {
    // Each value is expected 1000 times; 4 standard deviations is about 125.
    EXPECT_NEAR(count, draws / 15, 130) << "value " << value;
  }
}

}  // namespace
}  // namespace zem
