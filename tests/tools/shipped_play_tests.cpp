// Each table the game ships, played for 50 games by the automatic player: no ball is trapped,
// every element cell the ball can meet is reached in some game, and every game ends.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "Simulate.h"
#include "support/TestProgram.h"
#include "tables/Table.h"

namespace zem::test {
namespace {

// Under the sanitizers a game costs many times more: the first games only, which are the same as
// the first of the 50 (the seed decides them), looked at for traps and games that do not end.
#ifdef ZEM_SANITIZED
constexpr int Games = 5;
constexpr bool AllGames = false;
#else
constexpr int Games = 50;
constexpr bool AllGames = true;
#endif

class ShippedTablePlay : public testing::TestWithParam<const char*> {};

TEST_P(ShippedTablePlay, FiftyGamesEndWithoutATrapAndReachEveryCell) {
  SimulateOptions o;
  o.table = ProgramDir() / "tables" / (std::string(GetParam()) + ".qmt");
  o.programFolder = ProgramDir();
  o.games = Games;
  auto result = Simulate(o);
  ASSERT_TRUE(std::holds_alternative<SimulationReport>(result)) << std::get<SimulationFailure>(result).message;
  const auto& r = std::get<SimulationReport>(result);
  for (const Trap& t : r.traps) {
    ADD_FAILURE() << "game " << t.game << ": the ball trapped at " << t.x << " " << t.y << " ("
                  << KindName(t.kind) << ")";
  }
  for (const SimulatedCell& c : AllGames ? r.NeverReached() : std::vector<SimulatedCell>{}) {
    ADD_FAILURE() << "never reached: " << c.x << " " << c.y << " (" << KindName(c.kind) << ")";
  }
  for (size_t i = 0; i < r.games.size(); ++i) {
    EXPECT_TRUE(r.games[i].ended) << "game " << i + 1 << " did not end within 30 virtual minutes";
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ShippedTablePlay, testing::Values(ZEM_SHIPPED_TABLES),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace zem::test
