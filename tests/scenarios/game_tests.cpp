// Whole games through --table: serve, launch, play, drain and game over, judged by the trace.
#include <gtest/gtest.h>

#include "scenarios/GameScenario.h"

namespace zem {
namespace {

using test::PlayTable;
using test::TraceLines;

TEST(WholeGame, ThreeBallsServeLaunchDrainAndTheGameEnds) {
  test::TableFixture table = test::BoxTable();
  Cell& bumper = table.At(18, 10);
  bumper.kind = static_cast<int16_t>(CellKind::Bumper);
  const test::TableRun run = PlayTable(table, test::SpaceEvery700(500, 60000));
  ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.trace;
  const std::vector<std::string> flow = {
      "game start", "ball serve", "ball launch", "ball lost", "ball serve", "ball launch",
      "ball lost",  "ball serve", "ball launch", "ball lost", "game over",
  };
  EXPECT_EQ(TraceLines(run.trace, {"game", "ball"}), flow) << run.trace;
  EXPECT_FALSE(TraceLines(run.trace, {"step"}).empty());
  EXPECT_EQ(TraceLines(run.trace, {"end"}), std::vector<std::string>{"end 0"});
}

}  // namespace
}  // namespace zem
