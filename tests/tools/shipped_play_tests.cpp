// Each table the game ships, played for 50 games by the automatic player: no ball is trapped,
// every element cell the ball can meet is reached in some game, and every game ends. Then played
// by ear, as a player who only hears it would, in both modes: its sweeps name targets far enough
// apart to be told and aimed at, aimed shots meet them, aiming pays, and every drain is heard. And
// what a player hears besides: a serve loop, and letters of a word that each sound their own.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Simulate.h"
#include "support/TestProgram.h"
#include "tables/FileOps.h"
#include "tables/Table.h"
#include "authoring/TableSource.h"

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

// The table played; by ear, at the source's aiming targets, or without them (the player then hears
// every sweep's first pass whole and aims at the first element announced).
SimulationReport Play(const char* table, SimulatedPlayer player, uint8_t mode, int games,
                      bool targets = true) {
  SimulateOptions o;
  o.table = ProgramDir() / "tables" / (std::string(table) + ".qmt");
  o.programFolder = ProgramDir();
  o.games = games;
  o.mode = mode;
  o.player = player;
  auto names = ReadAimTargets(std::filesystem::path(ZEM_SOURCE_DIR) / "tables" / table / "table.toml");
  if (!std::holds_alternative<std::vector<std::string>>(names)) ADD_FAILURE() << std::get<SourceError>(names).message;
  if (targets && std::holds_alternative<std::vector<std::string>>(names)) {
    o.aimTargets = std::get<std::vector<std::string>>(names);
  }
  auto result = Simulate(o);
  if (auto* failure = std::get_if<SimulationFailure>(&result)) {
    ADD_FAILURE() << failure->message;
    return {};
  }
  return std::get<SimulationReport>(std::move(result));
}

// The figures a player aiming by ear at 300 ms needs, in each mode. Under the sanitizers a few
// games only, for the checks that do not compare the two players.
TEST_P(ShippedTablePlay, PlaysByEar) {
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(mode == 0 ? "accessible" : "classic");
    // Every sweep heard whole: what it announces, and how far apart.
    const ZoneFigures heard = Play(GetParam(), SimulatedPlayer::Ear, mode, Games, false).allZones;
    ASSERT_GT(heard.fullSweeps, 0u) << "no sweep was heard to its end";
    EXPECT_GE(heard.fewestPerFullSweep, 2) << "a full sweep announced fewer than two elements";
    EXPECT_GE(heard.shortestGapMs, 500) << "two announcements began closer than 500 ms";
    EXPECT_EQ(heard.cut, 0u) << "announcements cut by the next one";

    const SimulationReport ear = Play(GetParam(), SimulatedPlayer::Ear, mode, Games);
    const ZoneFigures& z = ear.allZones;
    EXPECT_GE(z.shortestGapMs, 500) << "two announcements began closer than 500 ms";
    EXPECT_EQ(z.cut, 0u) << "announcements cut by the next one";
    EXPECT_EQ(z.aimedWallShots, 0u) << "aimed shots met a wall in their first three steps";
    EXPECT_EQ(ear.silentDrains, 0u) << "balls lost without a sound";
    EXPECT_EQ(ear.silentGivenBack, 0u) << "balls given back by a drain without a sound";
    if (std::string(GetParam()).find("practice") != std::string::npos) {
      EXPECT_EQ(ear.ballsNeverAtZone, 0u) << "balls that never reached a flipper";
    }
    if (!AllGames) continue;
    const SimulationReport random = Play(GetParam(), SimulatedPlayer::Random, mode, Games);
    EXPECT_GE(z.HitRate(), 0.6) << z.hits << " hits of " << z.aimedShots << " aimed shots";
    EXPECT_GE(z.HitRate(), 2 * random.allZones.HitRate()) << "the random player meets its last announced "
                                                          << random.allZones.HitRate();
    EXPECT_GE(ear.MedianScore(), 1.5 * random.MedianScore()) << "random: " << random.MedianScore();
  }
}

// What the table gives the ear outside the sweeps, read from the table file: a serve loop, and
// letters of a word that each have a sound of their own (a frequency offset is no pitch ladder:
// every serve sets the cells' frequencies back).
TEST_P(ShippedTablePlay, AServeLoopAndLettersThatEachSoundTheirOwn) {
  const auto file = ProgramDir() / "tables" / (std::string(GetParam()) + ".qmt");
  auto parsed = ParseTable(ReadTableBytes(file), file.filename().string());
  ASSERT_TRUE(std::holds_alternative<ParsedTable>(parsed));
  const ParsedTable& t = std::get<ParsedTable>(parsed);
  std::set<std::string> sounds;
  for (const TableSound& s : t.Info.Sounds) sounds.insert(s.name);
  EXPECT_TRUE(sounds.contains(t.Info.ServeLoopSoundName)) << "no serve loop";

  std::map<int32_t, std::map<int32_t, std::set<std::string>>> letters;  // word, letter: sounds
  for (const Cell& c : t.Cells) {
    if (c.Is(CellKind::Letter) && !c.sourceName.empty() && sounds.contains(c.soundName)) {
      letters[c.params[param::Letter::Word]][c.params[param::Letter::Letter]].insert(c.soundName);
    }
  }
  for (const auto& [word, byLetter] : letters) {
    std::map<std::string, int32_t> letterOf;
    for (const auto& [letter, names] : byLetter) {
      for (const std::string& name : names) {
        const auto [at, fresh] = letterOf.emplace(name, letter);
        EXPECT_TRUE(fresh) << "word " << word << ": letters " << char('A' + at->second) << " and "
                           << char('A' + letter) << " both sound " << name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ShippedTablePlay, testing::Values(ZEM_SHIPPED_TABLES),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;  // "1-meadow" -> "1_meadow"
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace zem::test
