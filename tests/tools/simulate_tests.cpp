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
#include "authoring/TableSource.h"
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

// What a table adds to the fixed header and legend: top-level keys, legend entries, and tables
// (sounds, cells) after the legend.
struct Extras {
  std::string top, legend, tail;
};

// Builds the drawing into a .qmt file in folder and returns its path; the source stays beside it
// as table.toml.
std::filesystem::path WriteTable(const TempFolder& folder, const Drawing& grid, int balls = 1,
                                 const Extras& extras = {}) {
  const auto source = folder.Path() / "table.toml";
  std::string legend = Legend;
  legend.insert(legend.find("\n", legend.find("[legend]")) + 1, extras.legend);
  std::ofstream(source) << "title = \"Sim\"\ntableCode = \"SIM\"\nBallsPerGame = " << balls
                        << "\nKickPower = 1.0\nFlipperStepDelay = 10.0\nCurveStrength = 1.0\n"
                           "Slope = 0.5\nCurveBand = 4\nStepDelayBias = 1.0\nFriction = 0.05\n"
                           "MaxStepDelay = 60\n"
                        << extras.top << "grid = '''\n"
                        << grid.Text() << "'''\n"
                        << legend << extras.tail;
  SourceBuildResult built = BuildTableSourceFile(source, {});
  if (auto* e = std::get_if<SourceError>(&built)) ADD_FAILURE() << e->message;
  const auto& b = std::get<TableBuild>(built);
  const auto file = folder.Path() / "sim.qmt";
  EXPECT_TRUE(WriteFileAtomically(file, zem::WriteTable(b.Info, b.Cells)));
  return file;
}

SimulationReport Play(SimulateOptions o) {
  o.programFolder = ProgramDir();
  auto result = Simulate(o);
  if (auto* f = std::get_if<SimulationFailure>(&result)) {
    ADD_FAILURE() << f->message;
    return {};
  }
  return std::get<SimulationReport>(result);
}

SimulationReport Play(const std::filesystem::path& table, int games, uint64_t seed = 1, uint8_t mode = 0) {
  SimulateOptions o;
  o.table = table;
  o.games = games;
  o.seed = seed;
  o.mode = mode;
  return Play(o);
}

// The ear player's games (at the default reaction of 300 ms).
SimulationReport PlayByEar(const std::filesystem::path& table, int games, uint8_t mode = 0,
                           std::vector<std::string> targets = {}, uint64_t seed = 1) {
  SimulateOptions o;
  o.table = table;
  o.games = games;
  o.seed = seed;
  o.mode = mode;
  o.player = SimulatedPlayer::Ear;
  o.aimTargets = std::move(targets);
  return Play(o);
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

// With --journal-dir every game's journal replays in the real game: a game that ended to its end
// with the simulated score; a game cut at a trap up to the trap, where its journal ends.
TEST(Simulate, EveryGamesJournalReplaysInTheRealGameATrappedOneUpToTheTrap) {
  TempFolder folder;
  Drawing box;
  for (int y = 13; y <= 23; ++y) box.At(13, y, y >= 15 && y <= 21 ? "##.......##" : "###########");
  box.At(18, 18, "v");
  const struct {
    const char* name;
    Drawing drawing;
    int balls;
  } tables[] = {{"play", PlayTable(), 3}, {"box", box, 1}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    TempFolder run;
    SimulateOptions o;
    o.table = WriteTable(run, t.drawing, t.balls);
    o.games = 2;
    o.journalDir = run.Path() / "journals";
    const SimulationReport r = Play(o);
    ASSERT_EQ(r.games.size(), 2u);
    for (int game : {1, 2}) {
      SCOPED_TRACE("game " + std::to_string(game));
      const SimulatedGame& g = r.games[static_cast<size_t>(game - 1)];
      const auto journal = o.journalDir / ("game-" + std::to_string(game) + ".journal");
      const auto trace = run.Path() / "trace.txt";
      const auto err = run.Path() / "stderr.txt";
      const int status = std::system((ProgramDir().string() + "/zem-pinball --replay " + journal.string() +
                                      " --trace " + trace.string() + " 2>" + err.string())
                                         .c_str());
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
      std::ifstream in(trace);
      std::string line, lastScore, last;
      while (std::getline(in, line)) {
        if (line.find(" score ") != std::string::npos) lastScore = line.substr(line.find(" score ") + 7);
        last = line;
      }
      std::ifstream errors(err);
      const std::string said((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
      if (g.ended) {
        EXPECT_EQ(lastScore.substr(0, lastScore.find(' ')), std::to_string(g.score));
        EXPECT_EQ(last.substr(last.find(' ')), " end 0");
        EXPECT_EQ(said, "");
      } else {
        EXPECT_NE(said.find("cut short: the replay stops there"), std::string::npos) << said;
        EXPECT_GE(std::stoul(last.substr(0, last.find(' '))), TrapMs);
      }
    }
  }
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

// Two targets up-left and up-right of a flipper zone that sweeps from left to right, each a drain
// that announces itself ("ping" on the left, "pong" on the right), 7 cells from the ball: a cell
// spans about 8 degrees there, so a press two or three directions after the announcement still
// points into it. A ball served down onto the zone; whatever misses falls to the drains below.
std::filesystem::path AimTable(const TempFolder& folder, bool walledZone = false, bool serveLoop = false) {
  const uint32_t soundMs = 150;
  WriteToneWav(folder.Path() / "ping.wav", soundMs, 880.0);
  WriteToneWav(folder.Path() / "pong.wav", soundMs, 660.0);
  Drawing d;
  d.At(18, 27, "v").At(18, 30, "F");
  d.At(12, 26, "a").At(24, 26, "b");
  if (walledZone) d.At(17, 30, "#F#");
  d.At(1, 35, std::string(35, 'D'));
  std::string sounds = "[[sounds]]\nname = \"ping\"\nfile = \"ping.wav\"\n[[sounds]]\nname = \"pong\"\nfile = \"pong.wav\"\n";
  if (serveLoop) {
    WriteToneWav(folder.Path() / "hum.wav", 1000, 220.0);
    sounds += "[[sounds]]\nname = \"hum\"\nfile = \"hum.wav\"\n";
  }
  return WriteTable(folder, d, 1,
                    {serveLoop ? "ServeLoopSoundName = \"hum\"\n" : "",
                     "a = { kind = \"Drain\", altSoundName = \"ping\" }\nb = { kind = \"Drain\", altSoundName = \"pong\" }\n",
                     sounds});
}

// By ear, the player hears the first pass of the sweep whole, then shoots its reaction time after
// the announcement of its target and meets it nearly every time; pressing at random it rarely does.
// Without aiming targets it aims at the first element announced; with them, at the one most wanted.
TEST(Simulate, TheEarPlayerHitsTheAnnouncedTargetAndTheRandomPlayerRarelyDoes) {
  TempFolder folder;
  const auto table = AimTable(folder);
  const struct {
    std::vector<std::string> targets;
    int x, y;       // the target it should meet
    bool listens;   // it hears a pass whole before it shoots (its first target is not announced at once)
  } cases[] = {{{}, 12, 26, true}, {{"pong"}, 24, 26, false}, {{"none", "pong", "ping"}, 24, 26, true}};
  for (uint8_t mode : {0, 1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (mode == 0 ? "accessible" : "classic") << " aiming at "
                                      << (c.targets.empty() ? "the first" : c.targets[1 % c.targets.size()]));
      const SimulationReport r = PlayByEar(table, 20, mode, c.targets);
      const ZoneFigures& z = r.allZones;
      EXPECT_EQ(z.shots, 20u);
      EXPECT_EQ(z.aimedShots, 20u);
      EXPECT_GE(z.hits, 18u);
      EXPECT_EQ(z.wallShots, 0u);
      EXPECT_EQ(z.aimedWallShots, 0u);
      ASSERT_NE(CellAt(r, c.x, c.y), nullptr);
      EXPECT_GE(CellAt(r, c.x, c.y)->processed, 18u);
      // The first pass heard whole announces both targets; a target most wanted is shot at once.
      EXPECT_EQ(z.fullSweeps, c.listens ? 20u : 0u);
      if (c.listens) {
        EXPECT_EQ(z.fewestPerFullSweep, 2);
        EXPECT_EQ(z.mostPerFullSweep, 2);
      }
      EXPECT_EQ(r.ballsNeverAtZone, 0u);
    }
    SCOPED_TRACE(mode == 0 ? "accessible, random" : "classic, random");
    const SimulationReport random = Play(table, 20, 1, mode);
    const ZoneFigures& z = random.allZones;
    EXPECT_GT(z.shots, 0u);
    EXPECT_LT(static_cast<double>(z.hits), 0.3 * static_cast<double>(z.shots));
  }
}

// A serve loop fades out under the launch while the game yields, before the ball is in play: the
// ball is followed from its launch all the same.
TEST(Simulate, ABallServedOverALoopIsFollowedToItsZone) {
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "a serve loop" : "no serve loop");
    TempFolder folder;
    const SimulationReport r = PlayByEar(AimTable(folder, false, loop), 5, 0, {});
    EXPECT_EQ(r.ballsNeverAtZone, 0u);
    EXPECT_EQ(r.allZones.shots, 5u);
    EXPECT_GE(r.allZones.hits, 4u);
  }
}

TEST(Simulate, TheEarPlayersReportComesFromItsSeed) {
  TempFolder folder;
  const auto table = AimTable(folder);
  const std::string first = SimulationReportJson(PlayByEar(table, 6, 0, {}, 4));
  EXPECT_EQ(first, SimulationReportJson(PlayByEar(table, 6, 0, {}, 4)));
  SimulateOptions slow;
  slow.table = table;
  slow.games = 6;
  slow.seed = 4;
  slow.player = SimulatedPlayer::Ear;
  slow.reactionMs = 600;
  EXPECT_NE(first, SimulationReportJson(Play(slow)));
}

// A row of five announcing cells far from the zone: the sweep reaches one in each direction or
// every other, so their announcements start 200 or 300 ms apart. Sounds of 450 ms are each cut by
// the next (four in each pass: the last by the first of the next pass, or by nothing); sounds of
// 150 ms never are.
TEST(Simulate, AnnouncementsCloserThanTheirSoundsAreCountedAsCut) {
  for (uint32_t soundMs : {150u, 450u}) {
    SCOPED_TRACE(soundMs);
    TempFolder folder;
    WriteToneWav(folder.Path() / "tick.wav", soundMs);
    Drawing d;
    d.At(18, 33, "@").At(18, 30, "F").At(16, 2, "TTTTT");
    d.At(1, 35, std::string(35, 'D'));
    const auto table = WriteTable(folder, d, 1,
                                  {"", "T = { kind = \"Bumper\", altSoundName = \"tick\" }\n",
                                   "[[sounds]]\nname = \"tick\"\nfile = \"tick.wav\"\n"});
    // The serve runs up onto the zone: the ear player hears one full pass and then shoots.
    const SimulationReport r = PlayByEar(table, 3);
    const ZoneFigures& z = r.allZones;
    ASSERT_GE(z.fullSweeps, 3u);
    EXPECT_EQ(z.fewestPerFullSweep, 5);
    EXPECT_EQ(z.shortestGapMs, 200);
    EXPECT_DOUBLE_EQ(z.AnnouncementsPerFullSweep(), 5.0);
    if (soundMs < 200) {
      EXPECT_EQ(z.cut, 0u);
    } else {
      EXPECT_GE(z.cut, 4 * z.fullSweeps);
      EXPECT_LT(z.cut, z.announcements);
    }
    const auto json = nlohmann::json::parse(SimulationReportJson(r));
    EXPECT_EQ(json["player"], "ear");
    EXPECT_EQ(json["reactionMs"], 300);
    EXPECT_EQ(json["allZones"]["cut"], z.cut);
    EXPECT_EQ(json["allZones"]["shortestGapMs"], 200);
    ASSERT_EQ(json["zones"].size(), 1u);
    EXPECT_EQ(json["zones"][0]["keyPair"], 1);
    EXPECT_EQ(json["zones"][0]["keyA"], "Left");
    for (const char* field : {"sweeps", "fullSweeps", "announcements", "announcementsPerFullSweep",
                              "fewestPerFullSweep", "mostPerFullSweep", "shortestGapMs", "cut", "shots",
                              "aimedShots", "hits", "hitRate", "wallShots", "aimedWallShots"}) {
      EXPECT_TRUE(json["zones"][0].contains(field)) << field;
    }
    for (const char* field : {"medianScore", "ballsNeverAtZone", "ballsLost", "silentDrains"}) {
      EXPECT_TRUE(json.contains(field)) << field;
    }
  }
}

// A zone in a pocket of walls open below: every ray of its sweep ends on a wall at once, so nothing
// is announced, the ear player guesses, and every shot hits a wall in its first steps.
TEST(Simulate, AShotIntoAWallAndASweepThatAnnouncesNothing) {
  TempFolder folder;
  Drawing d;
  d.At(17, 29, "###").At(17, 30, "#F#").At(18, 33, "@");
  d.At(1, 35, std::string(35, 'D'));
  const auto table = WriteTable(folder, d, 2);
  for (SimulatedPlayer player : {SimulatedPlayer::Random, SimulatedPlayer::Ear}) {
    SCOPED_TRACE(player == SimulatedPlayer::Ear ? "ear" : "random");
    SimulateOptions o;
    o.table = table;
    o.games = 3;
    o.player = player;
    const SimulationReport r = Play(o);
    const ZoneFigures& z = r.allZones;
    EXPECT_GT(z.shots, 0u);
    EXPECT_EQ(z.wallShots, z.shots);
    EXPECT_EQ(z.announcements, 0u);
    EXPECT_EQ(z.aimedShots, 0u);
    EXPECT_EQ(z.shortestGapMs, -1);
    const auto json = nlohmann::json::parse(SimulationReportJson(r));
    EXPECT_TRUE(json["allZones"]["shortestGapMs"].is_null());
  }
  // Walls beside the zone: the sweep still announces the targets above, but each shot aimed at
  // one thuds off a wall as it leaves.
  TempFolder walled;
  const ZoneFigures z = PlayByEar(AimTable(walled, true), 5).allZones;
  EXPECT_GT(z.aimedShots, 0u);
  EXPECT_EQ(z.aimedWallShots, z.aimedShots);
  EXPECT_EQ(z.wallShots, z.shots);
}

// A ball served straight down into a drain never reaches a flipper zone; the drain is silent
// unless it has a sound (the launch sound has ended long before the ball gets there).
TEST(Simulate, BallsThatNeverMeetAZoneAndSilentDrainsAreCounted) {
  for (bool sounded : {false, true}) {
    SCOPED_TRACE(sounded ? "a drain sound" : "no drain sound");
    TempFolder folder;
    WriteToneWav(folder.Path() / "splash.wav", 300);
    Drawing d;
    d.At(18, 3, "v").At(1, 35, std::string(35, 'D'));
    const auto table =
        WriteTable(folder, d, 2,
                   sounded ? Extras{"", "", "[kinds.Drain]\nsound = \"splash\"\n[[sounds]]\nname = \"splash\"\nfile = \"splash.wav\"\n"}
                           : Extras{});
    const SimulationReport r = Play(table, 3);
    EXPECT_EQ(r.ballsNeverAtZone, 6u);
    EXPECT_EQ(r.ballsLost, 6u);
    EXPECT_EQ(r.silentDrains, sounded ? 0u : 6u);
    EXPECT_TRUE(r.zones.empty());
  }
}

// A drain that gives every other ball back: each ball falls into it, is given back and is lost at
// its second meet. A forgiving drain's own source never sounds (its option is the drain's mode), so
// the ball given back is heard only when a cell just before the drain sounds, or not at all.
TEST(Simulate, BallsGivenBackByADrainAndTheSilentOnesAreCounted) {
  for (bool sounded : {false, true}) {
    SCOPED_TRACE(sounded ? "a sound of its own" : "no sound");
    TempFolder folder;
    WriteToneWav(folder.Path() / "saved.wav", 300);
    WriteToneWav(folder.Path() / "splash.wav", 300);
    Drawing d;
    d.At(18, 3, "v").At(1, 35, std::string(35, 'g'));
    if (sounded) d.At(1, 34, std::string(35, 's'));
    const auto table = WriteTable(
        folder, d, 2,
        {"", "g = { kind = \"Drain\", option = 1, forgive = 1, sourceName = \"x\", soundName = \"saved\" }\n"
             "s = { kind = \"Empty\", sourceName = \"x\", soundName = \"saved\" }\n",
         "[kinds.Drain]\nsound = \"splash\"\n[[sounds]]\nname = \"saved\"\nfile = \"saved.wav\"\n"
         "[[sounds]]\nname = \"splash\"\nfile = \"splash.wav\"\n"});
    const SimulationReport r = Play(table, 3);
    EXPECT_EQ(r.ballsLost, 6u);
    EXPECT_EQ(r.ballsGivenBack, 6u);
    EXPECT_EQ(r.silentGivenBack, sounded ? 0u : 6u);
  }
}

// The median of the games' scores: the middle one, or the mean of the two middle ones.
TEST(Simulate, TheMedianScore) {
  SimulationReport r;
  EXPECT_EQ(r.MedianScore(), 0.0);
  for (int32_t score : {700, 100, 300}) r.games.push_back(SimulatedGame{score});
  EXPECT_EQ(r.MedianScore(), 300.0);
  r.games.push_back(SimulatedGame{400});
  EXPECT_EQ(r.MedianScore(), 350.0);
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
      {table + " --player ear --reaction 250 --targets a,b", 0},
      {table + " --player ear --source " + (folder.Path() / "table.toml").string(), 0},
      {table + " --player deaf", 2},
      {table + " --source " + (folder.Path() / "none.toml").string(), 1},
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
