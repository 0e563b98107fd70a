// The automatic player of `zem-table simulate` on small tables drawn in the source format: what it
// reports about traps, cells never reached and games, and that its choices come from the seed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "Simulate.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"
#include "tables/TableSource.h"
#include "tables/TableWriter.h"

namespace zem::test {
namespace {

// A grid of 37 rows of 37 cells: walls all round, then the rows given, each at its (x, y).
struct Drawing {
  std::vector<std::string> rows = std::vector<std::string>(37, std::string(37, '.'));
  Drawing() {
    for (int i = 0; i < 37; ++i) rows[0][i] = rows[36][i] = rows[i][0] = rows[i][36] = '#';
  }
  Drawing& At(int x, int y, const std::string& text) {
    rows[y].replace(x, text.size(), text);
    return *this;
  }
  std::string Text() const {
    std::string out;
    for (const auto& r : rows) out += r + "\n";
    return out;
  }
};

constexpr const char* Legend = R"(
[legend]
"#" = { kind = "Wall", wall = 1 }
O = { kind = "Bumper" }
D = { kind = "Drain" }
"@" = { kind = "BallStart", heading = "up" }
v = { kind = "BallStart", heading = "down" }
F = { kind = "FlipperZone", keyPair = 1, keyA = "Left", keyB = "LCtrl", facing = "up", sweepSense = 1 }
f = { kind = "FlipperZone", keyPair = 2, keyA = "Right", keyB = "RCtrl", facing = "up", sweepSense = 2 }

[kinds.Bumper]
points = 100
)";

// Builds the drawing into a .qmt file in folder and returns its path.
std::filesystem::path WriteTable(const TempFolder& folder, const Drawing& grid, int balls = 1) {
  const auto source = folder.Path() / "table.toml";
  std::ofstream(source) << "title = \"Sim\"\ntableCode = \"SIM\"\nBallsPerGame = " << balls
                        << "\nKickPower = 1.0\nFlipperStepDelay = 10.0\nCurveStrength = 1.0\n"
                           "Slope = 0.5\nCurveBand = 4\nStepDelayBias = 1.0\nFriction = 0.05\n"
                           "MaxStepDelay = 60\ngrid = '''\n"
                        << grid.Text() << "'''\n"
                        << Legend;
  SourceBuildResult built = BuildTableSourceFile(source, {});
  if (auto* e = std::get_if<SourceError>(&built)) ADD_FAILURE() << e->message;
  const auto& b = std::get<TableBuild>(built);
  const auto file = folder.Path() / "sim.qmt";
  EXPECT_TRUE(WriteFileAtomically(file, zem::WriteTable(b.Info, b.Cells)));
  return file;
}

SimulationReport Play(const std::filesystem::path& table, int games, uint64_t seed = 1, uint8_t mode = 0) {
  SimulateOptions o;
  o.table = table;
  o.programFolder = ProgramDir();
  o.games = games;
  o.seed = seed;
  o.mode = mode;
  auto result = Simulate(o);
  if (auto* f = std::get_if<SimulationFailure>(&result)) {
    ADD_FAILURE() << f->message;
    return {};
  }
  return std::get<SimulationReport>(result);
}

const SimulatedCell* CellAt(const SimulationReport& r, int x, int y) {
  for (const auto& c : r.cells) {
    if (c.x == x && c.y == y) return &c;
  }
  return nullptr;
}

// A table to play on: the ball served upwards from the middle, bumpers, two flipper zones over a
// row of drains (in row 35: the ball never lies in the border row).
Drawing PlayTable() {
  Drawing d;
  d.At(18, 30, "@");
  d.At(10, 10, "O").At(22, 10, "O").At(16, 16, "O").At(5, 5, "O").At(28, 5, "O");
  d.At(9, 33, "FF").At(24, 33, "ff");
  d.At(11, 35, std::string(12, 'D'));
  for (int i = 1; i <= 7; ++i) d.At(i, 26 + i, "#").At(34 - i, 26 + i, "#");
  return d;
}

TEST(Simulate, TheSameSeedGivesTheSameReportAndAnotherSeedOtherChoices) {
  TempFolder folder;
  const auto table = WriteTable(folder, PlayTable(), 3);
  const std::string first = SimulationReportJson(Play(table, 4, 7));
  EXPECT_EQ(first, SimulationReportJson(Play(table, 4, 7)));
  EXPECT_NE(first, SimulationReportJson(Play(table, 4, 8)));
}

// The player shoots in both modes: at once in the accessible one, after a key in the classic
// key window; either way the ball leaves the zones and the games end.
TEST(Simulate, ThePlayerShootsInBothModesAndTheGamesEnd) {
  TempFolder folder;
  const auto table = WriteTable(folder, PlayTable(), 3);
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "accessible" : "classic");
    const SimulationReport r = Play(table, 5, 3, mode);
    ASSERT_EQ(r.games.size(), 5u);
    EXPECT_TRUE(r.traps.empty());
    int bumperHits = 0, shots = 0;
    for (const auto& g : r.games) {
      EXPECT_TRUE(g.ended);
      EXPECT_EQ(g.balls, 3);
      shots += g.shots;
      EXPECT_GT(g.durationMs, 0u);
    }
    for (const auto& c : r.cells) {
      if (c.kind == static_cast<int16_t>(CellKind::Bumper)) bumperHits += static_cast<int>(c.processed);
    }
    EXPECT_GT(shots, 0);
    EXPECT_GT(bumperHits, 0);
    EXPECT_GT(r.meanBallMs, 0.0);
  }
}

// A ball served into a closed box (walls two cells thick round 7 × 7 free cells) bounces for ever
// without a point: a trap at a cell inside the box, the game cut there, the next game played.
TEST(Simulate, ABallInAClosedBoxIsATrapWithItsCell) {
  TempFolder folder;
  Drawing d;
  for (int y = 13; y <= 23; ++y) d.At(13, y, y >= 15 && y <= 21 ? "##.......##" : "###########");
  d.At(18, 18, "v");
  const SimulationReport r = Play(WriteTable(folder, d), 2);
  ASSERT_EQ(r.traps.size(), 2u);
  for (int game : {1, 2}) {
    const Trap& t = r.traps[static_cast<size_t>(game - 1)];
    EXPECT_EQ(t.game, game);
    EXPECT_TRUE(t.x >= 15 && t.x <= 21 && t.y >= 15 && t.y <= 21) << t.x << " " << t.y;
    EXPECT_GE(t.atMs, TrapMs);
    EXPECT_LT(t.atMs, TrapMs + 10000);
    EXPECT_FALSE(r.games[static_cast<size_t>(game - 1)].ended);
  }
  const auto json = nlohmann::json::parse(SimulationReportJson(r));
  EXPECT_EQ(json["traps"][1]["game"], 2);
  EXPECT_EQ(json["traps"][0]["x"], r.traps[0].x);
  EXPECT_EQ(json["traps"][0]["kind"], std::string(KindName(r.traps[0].kind)));
}

// A bumper walled in on every side is never reached; the drains and the start the ball meets are,
// and the plain walls are no finding.
TEST(Simulate, AWalledInBumperIsNeverReached) {
  TempFolder folder;
  Drawing d;
  d.At(4, 4, "###").At(4, 5, "#O#").At(4, 6, "###");
  d.At(18, 30, "v").At(18, 35, "D");
  const SimulationReport r = Play(WriteTable(folder, d), 3);
  EXPECT_TRUE(r.traps.empty());
  const auto never = r.NeverReached();
  ASSERT_EQ(never.size(), 1u);
  EXPECT_EQ(never[0].x, 5);
  EXPECT_EQ(never[0].y, 5);
  EXPECT_EQ(never[0].kind, static_cast<int16_t>(CellKind::Bumper));
  for (auto [x, y] : {std::pair{18, 30}, std::pair{18, 35}}) {
    ASSERT_NE(CellAt(r, x, y), nullptr);
    EXPECT_GT(CellAt(r, x, y)->processed, 0u) << x << " " << y;
  }
  for (const auto& g : r.games) EXPECT_TRUE(g.ended);
  const auto json = nlohmann::json::parse(SimulationReportJson(r));
  ASSERT_EQ(json["neverReached"].size(), 1u);
  EXPECT_EQ(json["neverReached"][0]["kind"], "Bumper");
}

// The command's exit codes: 0 once the games ran (a trap is a finding, not a failure), 1 for a
// table that cannot be read, 2 for a bad command line.
TEST(Simulate, TheCommandsExitCodes) {
  TempFolder folder;
  Drawing box;
  for (int y = 13; y <= 23; ++y) box.At(13, y, y >= 15 && y <= 21 ? "##.......##" : "###########");
  box.At(18, 18, "v");
  const std::string table = WriteTable(folder, box).string();
  std::ofstream(folder.Path() / "short.qmt") << "not a table";
  const std::string tool = (ProgramDir() / "zem-table").string() + " simulate ";
  const std::string quiet = " >/dev/null 2>&1";
  const struct {
    std::string args;
    int code;
  } cases[] = {
      {table + " --json", 0},
      {(folder.Path() / "short.qmt").string(), 1},
      {(folder.Path() / "none.qmt").string(), 1},
      {table + " --games 0", 2},
      {table + " --mode fast", 2},
      {table + " --speed slow", 2},
      {"", 2},
  };
  for (const auto& c : cases) {
    const int status = std::system((tool + c.args + quiet).c_str());
    EXPECT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.args;
  }
}

}  // namespace
}  // namespace zem::test
