// Whole games through --table: serve, launch, play, drain and game over, the player's commands and
// the flipper zones, judged by the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "scenarios/GameScenario.h"

namespace zem {
namespace {

using test::LinesStarting;
using test::PlayTable;
using test::Press;
using test::TimeOf;
using test::TraceLines;

bool Has(const std::string& trace, const std::string& text) {
  return trace.find(text) != std::string::npos;
}

// "<verb> b<N> <source>" for the last buffer created from source (the nth when given), so that
// a search for a verb does not depend on how many sounds were created before.
std::string Verb(const std::string& verb, const std::string& trace, const std::string& source) {
  return verb + " " + test::BufferNamed(trace, source);
}
std::string Verb(const std::string& verb, const std::string& trace, const std::string& source,
                 size_t nth) {
  return verb + " " + test::BufferNamed(trace, source, nth);
}

// The game's own ball sound, made at every serve: the first serve's is the second buffer made
// from it (the first is loaded at the start).
constexpr size_t FirstBallSound = 1;

// The ready phrase of the first serve is over well before this millisecond.
constexpr uint32_t AfterReady = 2000;

// A bumper in the ball's way up from the start, at (18, 26).
constexpr std::string_view BumperOnTheWayUp = R"(
[[cell]]
at = [18, 26]
kind = "Bumper"
)";

TEST(WholeGame, ThreeBallsServeLaunchDrainAndTheGameEnds) {
  const test::TableFixture table = test::BoxTable(R"(
[[cell]]
at = [18, 10]
kind = "Bumper"
)");
  const test::TableRun run = PlayTable(table, test::SpaceEvery700(500, 60000));
  ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.trace;
  const std::vector<std::string> flow = {
      "game start", "ball serve", "ball launch", "ball lost", "ball serve", "ball launch",
      "ball lost",  "ball serve", "ball launch", "ball lost", "game over",
  };
  EXPECT_EQ(TraceLines(run.trace, {"game", "ball"}), flow) << run.trace;

  // The ball leaves the start cell straight up, one step of 0.8165 rows per step delay.
  const std::vector<std::string> steps = TraceLines(run.trace, {"step"});
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[0], "step 18 29.1835041 16 25");
  EXPECT_EQ(steps[1], "step 18 28.3670082 16 25");
  EXPECT_EQ(TimeOf(run.trace, "step"), TimeOf(run.trace, "ball launch") + 1);

  // Each ball meets the bumper on its way up; the balls in reserve count down with every drain.
  const std::vector<std::string> scores = TraceLines(run.trace, {"score"});
  ASSERT_FALSE(scores.empty());
  EXPECT_EQ(scores.front(), "score 0 2");
  const auto drains = LinesStarting(run.trace, "play " + test::BufferNamed(run.trace, "table:drain"));
  EXPECT_EQ(drains.size(), 3u) << run.trace;
  EXPECT_GE(LinesStarting(run.trace, "play " + test::BufferNamed(run.trace, "table:bumper")).size(), 3u);
  EXPECT_TRUE(Has(run.trace, Verb("play", run.trace, "sounds/v_GOver.wav"))) << run.trace;
  EXPECT_TRUE(Has(run.settings, "[PHS]")) << run.settings;
  EXPECT_EQ(TraceLines(run.trace, {"end"}), std::vector<std::string>{"end 0"});

  // The same keys give the same game, byte for byte.
  EXPECT_EQ(PlayTable(table, test::SpaceEvery700(500, 60000)).trace, run.trace);
}

TEST(Serve, EscapeInsteadOfSpaceGivesTheGameUpWithoutTheGameOverPhrases) {
  const test::TableRun run = PlayTable(test::BoxTable(), Press(AfterReady, "Escape"));
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(TraceLines(run.trace, {"game", "ball"}),
            (std::vector<std::string>{"game start", "ball serve", "game given-up", "game over"}));
  // No serve loop: nothing fades and nothing else plays.
  EXPECT_EQ(TimeOf(run.trace, "game over"), AfterReady) << run.trace;
  EXPECT_FALSE(Has(run.trace, "v_GOver"));
  EXPECT_FALSE(Has(run.trace, "settings PHS"));
}

// A box whose serve plays a loop of its own.
test::TableFixture BoxWithServeLoop() {
  return test::BoxTable(R"(
ServeLoopSoundName = "serveloop"

[[sounds]]
name = "serveloop"
file = "serveloop.wav"
)",
                        {{"serveloop.wav", test::PatternWav(8820, 4)}});
}

TEST(Serve, TheServeLoopDucksForTheScoreAndFadesUnderThePlunger) {
  const std::string keys = Press(AfterReady, "F6") + Press(9000, "Space") + Press(9200, "Escape");
  const test::TableRun run = PlayTable(BoxWithServeLoop(), keys);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  const std::string loop = test::BufferNamed(run.trace, "table:serveloop");
  const std::vector<std::string> volumes = LinesStarting(run.trace, "vol " + loop);
  ASSERT_GE(volumes.size(), 4u) << run.trace;
  EXPECT_EQ(volumes[0], "vol " + loop + " 0");      // the serve starts it at full volume
  EXPECT_EQ(volumes[1], "vol " + loop + " -2500");  // F6: under the spoken score
  EXPECT_EQ(volumes[2], "vol " + loop + " 0");
  EXPECT_EQ(volumes[3], "vol " + loop + " -350");   // the plunger: 350 per 100 ms
  EXPECT_LT(TimeOf(run.trace, "vol " + loop + " -350"), TimeOf(run.trace, "stop " + loop));
  EXPECT_GT(TimeOf(run.trace, "stop " + loop), TimeOf(run.trace, "ball launch"));
}

TEST(Serve, EscapeFadesTheServeLoopForTwoSecondsUnderTheEffect) {
  const test::TableRun run = PlayTable(BoxWithServeLoop(), Press(AfterReady, "Escape"));
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  const std::string loop = test::BufferNamed(run.trace, "table:serveloop");
  std::vector<std::string> fades = LinesStarting(run.trace, "vol " + loop);
  fades.erase(fades.begin());  // the serve's own 0
  ASSERT_FALSE(fades.empty());
  // One step of 250 every 101 ms for 2,000 ms.
  EXPECT_EQ(fades.size(), 19u) << run.trace;
  EXPECT_EQ(fades.front(), "vol " + loop + " -250");
  EXPECT_EQ(fades.back(), "vol " + loop + " -4750");
  EXPECT_TRUE(Has(run.trace, Verb("play", run.trace, "sounds/Menu/sfx.wav")));
  const uint32_t over = TimeOf(run.trace, "game over");
  EXPECT_GE(over, AfterReady + 2000);
  EXPECT_LT(over, AfterReady + 2100);
}

TEST(Serve, EveryMinuteOfWaitingPlaysATaunt) {
  const test::TableRun run = PlayTable(test::BoxTable(), Press(125000, "Escape"));
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  size_t taunts = 0;
  for (const std::string& line : TraceLines(run.trace, {"play"})) {
    if (Has(line, "sounds/Menu/taunt0")) ++taunts;
  }
  EXPECT_EQ(taunts, 2u) << run.trace;
}

TEST(Serve, EscapeCutsTheIntroShortAndIsNotSeenAgainByTheServe) {
  const test::TableFixture table = test::BoxTable(R"(
IntroSoundName = "intro"

[[sounds]]
name = "intro"
file = "intro.wav"  # two seconds
)",
                                                  {{"intro.wav", test::PatternWav(88200, 6)}});
  // Escape held from 500 ms across the serve's start; released, then pressed again to give up.
  const test::TableRun run = PlayTable(table, "500 down Escape\n4000 up Escape\n" +
                                                  Press(5000, "Escape"));
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  const std::string intro = test::BufferNamed(run.trace, "table:intro");
  EXPECT_EQ(TimeOf(run.trace, "play " + intro), 0u) << run.trace;
  EXPECT_EQ(TimeOf(run.trace, "stop " + intro), 500u);
  EXPECT_EQ(TimeOf(run.trace, "ball serve"), 500u);
  EXPECT_EQ(TimeOf(run.trace, "game given-up"), 5000u);
}

TEST(Serve, SpaceHeldFromThePreviousBallNeedsAFreshPress) {
  // Space stays down from the first launch until 9,000 ms, long after the first ball drained.
  const std::string keys = "2000 down Space\n9000 up Space\n" + Press(10000, "Space") +
                           Press(12500, "Escape");
  const test::TableRun run = PlayTable(test::BoxTable(), keys);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(TimeOf(run.trace, "ball launch"), 2000u);
  EXPECT_LT(TimeOf(run.trace, "ball serve", 1), 9000u) << "the second serve waits with Space down";
  EXPECT_EQ(TimeOf(run.trace, "ball launch", 1), 10000u);
}

TEST(Commands, EscapeDuringPlayEndsTheGameWithScoreZeroAndNoGameOverPhrases) {
  const test::TableRun run = PlayTable(test::BoxTable(BumperOnTheWayUp),
                                       Press(AfterReady, "Space") + Press(AfterReady + 600, "Escape"));
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  const std::vector<std::string> scores = TraceLines(run.trace, {"score"});
  ASSERT_GE(scores.size(), 3u) << run.trace;
  EXPECT_NE(scores[scores.size() - 2], "score 0 2");  // the bumper scored
  EXPECT_EQ(scores.back(), "score 0 2");
  EXPECT_EQ(TraceLines(run.trace, {"game"}),
            (std::vector<std::string>{"game start", "game given-up", "game over"}));
  EXPECT_GT(TimeOf(run.trace, Verb("play", run.trace, "sounds/Menu/sfx.wav")), TimeOf(run.trace, "game given-up") - 1);
  EXPECT_FALSE(Has(run.trace, "v_GOver"));
  EXPECT_FALSE(Has(run.trace, "settings PHS"));
}

TEST(Commands, AltTTiltsOnceAndTAloneDoesNothing) {
  // T alone, then Alt+T held down: one tilt, and the next ball is served.
  const std::string keys = Press(AfterReady, "Space") + Press(AfterReady + 200, "T") +
                           "2400 down LAlt\n2450 down T\n4000 up T\n4000 up LAlt\n" +
                           Press(8000, "Escape");
  const test::TableRun run = PlayTable(test::BoxTable(), keys);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(TraceLines(run.trace, {"ball"}),
            (std::vector<std::string>{"ball serve", "ball launch", "ball tilt", "ball lost",
                                      "ball serve"}));
  EXPECT_EQ(TimeOf(run.trace, "ball tilt"), 2450u);
  EXPECT_TRUE(Has(run.trace, "sounds/tilt.wav"));
  EXPECT_EQ(TraceLines(run.trace, {"score"}).back(), "score 0 1");
}

TEST(Commands, TiltOnTheLastBallEndsTheGameAndIsNoPersonalBest) {
  const test::TableFixture table =
      test::BoxTable("BallsPerGame = 1\n" + std::string(BumperOnTheWayUp));
  const std::string keys = Press(AfterReady, "Space") + "2600 down RAlt\n2650 down T\n2700 up T\n" +
                           test::SpaceEvery700(3000, 30000);
  const test::TableRun run = PlayTable(table, keys);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(TraceLines(run.trace, {"game", "ball"}),
            (std::vector<std::string>{"game start", "ball serve", "ball launch", "ball tilt",
                                      "ball lost", "game over"}));
  // The tilt phrase comes first, then the game-over sequence; a tilted game is never a best.
  EXPECT_LT(TimeOf(run.trace, "play"), UINT32_MAX);
  const size_t tilt = run.trace.find("sounds/tilt.wav");
  ASSERT_NE(tilt, std::string::npos);
  EXPECT_NE(run.trace.find("sounds/v_GOver.wav", tilt), std::string::npos);
  EXPECT_FALSE(Has(run.trace, "settings PHS ")) << run.trace;
}

TEST(Commands, PauseHoldsEverythingUntilF8AgainAndGivesTheVolumesBack) {
  const test::TableFixture table = test::BoxTable();
  const std::string keys = Press(AfterReady, "Space") + Press(2300, "F8") + Press(4000, "A") +
                           Press(6000, "F8") + Press(9000, "Escape");
  const test::TableRun run = PlayTable(table, keys);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  const uint32_t loopOn = TimeOf(run.trace, Verb("play", run.trace, "sounds/pausedLp.wav") + " loop=1");
  const uint32_t loopOff = TimeOf(run.trace, Verb("stop", run.trace, "sounds/pausedLp.wav"));
  ASSERT_NE(loopOn, UINT32_MAX) << run.trace;
  EXPECT_GT(loopOn, 2300u);
  EXPECT_EQ(loopOff, 6000u) << "A does not end the pause; F8 does";
  // Nothing moves while paused.
  std::istringstream in(run.trace);
  for (std::string line; std::getline(in, line);) {
    const uint32_t at = static_cast<uint32_t>(std::stoul(line));
    if (at > loopOn && at < loopOff) {
      EXPECT_FALSE(Has(line, " step ")) << line;
    }
  }
  EXPECT_TRUE(Has(run.trace, "sounds/Paused.wav"));
  EXPECT_NE(run.trace.find("sounds/Resumed.wav", run.trace.find(Verb("stop", run.trace, "sounds/pausedLp.wav"))),
            std::string::npos);
}

}  // namespace
}  // namespace zem

namespace zem {
namespace {

TEST(Commands, AmbienceKeysStepByFiveHundredWithinTheirLimitsAndTheLastIsSaved) {
  const test::TableFixture table = test::BoxTable(R"(
BallsPerGame = 1

[[cell]]
at = [5, 5]
kind = "AmbientSound"
option = 1
sourceName = "amb"
soundName = "amb"

[[sounds]]
name = "amb"
file = "amb.wav"
)",
                                                  {{"amb.wav", test::PatternWav(22050, 5)}});
  struct Case {
    int quieter, louder;  // presses of F2, then of F3
    std::vector<int> volumes;  // the ambience after the loop's start at -500
    int saved;
  };
  std::vector<int> downAndUp;  // twenty F2 stop at -9500, then three F3 come back to -8000
  for (int v = -1000; v >= -9500; v -= 500) downAndUp.push_back(v);
  for (int v = -9000; v <= -8000; v += 500) downAndUp.push_back(v);
  const Case cases[] = {
      {20, 3, downAndUp, -8000},
      {1, 3, {-1000, -500}, -500},  // F3 at the loudest stays there
  };
  for (const Case& c : cases) {
    std::string keys = Press(AfterReady, "Space");
    uint32_t t = AfterReady + 100;
    for (int i = 0; i < c.quieter; ++i, t += 40) keys += Press(t, "F2", 20);
    for (int i = 0; i < c.louder; ++i, t += 40) keys += Press(t, "F3", 20);
    keys += test::SpaceEvery700(t + 5000, t + 40000);
    const test::TableRun run = PlayTable(table, keys);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string source = test::BufferNamed(run.trace, "table:amb");
    std::vector<std::string> expected = {"vol " + source + " -500"};
    for (int v : c.volumes) expected.push_back("vol " + source + " " + std::to_string(v));
    const std::vector<std::string> volumes = LinesStarting(run.trace, "vol " + source);
    ASSERT_GE(volumes.size(), expected.size()) << run.trace;
    EXPECT_EQ(std::vector<std::string>(volumes.begin(), volumes.begin() + expected.size()), expected)
        << c.quieter << " F2, " << c.louder << " F3";
    EXPECT_FALSE(Has(run.trace, "vol " + source + " 0\n")) << run.trace;
    EXPECT_TRUE(Has(run.trace, "settings AMB Box " + std::to_string(c.saved) + "\n")) << run.trace;
  }
}

// A box whose rule changes to second.qmt once the bumper on the way up has scored.
test::TableFixture BoxChangingTable() {
  return test::BoxTable(std::string(BumperOnTheWayUp) + R"(
[[cell]]
at = [1, 1]
kind = "Rule"
option = 0
scoreOp = 3       # condition C: the score above 0
scoreValue = 0
useScore = 1
changeTable = 1   # then change the table
text = "second.qmt"
)");
}

// The table the rule changes to, with a sound of its own.
test::TableFixture SecondTable() {
  return test::BoxTable(R"(
title = "Second"

[[sounds]]  # in the sample block after the box's own three
name = "other"
offset = 8820
length = 2205
)");
}

TEST(WholeGame, ARuleChangesTheTableAndTheGameGoesOnThereWithTheSameBalls) {
  const test::TableFixture first = BoxChangingTable();
  const test::TableFixture second = SecondTable();
  const test::TableRun run =
      PlayTable(first, test::SpaceEvery700(500, 60000), "", {{"second.qmt", &second}});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.trace;
  EXPECT_EQ(TraceLines(run.trace, {"game", "ball"}),
            (std::vector<std::string>{"game start", "ball serve", "ball launch", "ball serve",
                                      "ball launch", "ball lost", "ball serve", "ball launch",
                                      "ball lost", "ball serve", "ball launch", "ball lost",
                                      "game over"}));
  EXPECT_TRUE(Has(run.trace, "create b") && Has(run.trace, " table:other\n"));
  // The game ends on the second table, which is where its best and ambience are kept.
  EXPECT_TRUE(Has(run.trace, "settings AMB Second 0")) << run.trace;
}

TEST(WholeGame, EscapeAtTheServeOfAChangedTableIsNotSeenAgainWhilePlayGoesOn) {
  const test::TableFixture first = BoxChangingTable();
  const test::TableFixture second = SecondTable();
  // Escape goes down at the second table's serve and stays down while the ball rolls on from the
  // start and hits the wall; only a fresh press gives the game up.
  const std::string keys = Press(AfterReady, "Space") + "5000 down Escape\n6500 up Escape\n" +
                           Press(7000, "Escape");
  const test::TableRun run = PlayTable(first, keys, "", {{"second.qmt", &second}});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.trace;
  EXPECT_LT(TimeOf(run.trace, "ball serve", 1), 5000u) << run.trace;
  EXPECT_EQ(TraceLines(run.trace, {"game", "ball"}),
            (std::vector<std::string>{"game start", "ball serve", "ball launch", "ball serve",
                                      "game given-up", "game over"}));
  const uint32_t wall = TimeOf(run.trace, "play " + test::BufferNamed(run.trace, "table:wall"));
  EXPECT_GT(wall, 5000u) << "the ball rolls on with Escape down";
  EXPECT_LT(wall, 6500u);
  const uint32_t givenUp = TimeOf(run.trace, "game given-up");
  EXPECT_GE(givenUp, 7000u) << run.trace;
  EXPECT_LT(givenUp, 7100u);
}

TEST(WholeGame, ATableOfEveryKindPlaysToTheEndTheSameWayTwice) {
  const test::TableFixture table = test::ScenarioFixture("mixed");
  const std::string keys = test::SpaceEvery700(500, 400000);
  const test::TableRun run = PlayTable(table, keys, "--until 420000");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  const std::vector<std::string> game = TraceLines(run.trace, {"game"});
  EXPECT_EQ(game.front(), "game start");
  EXPECT_EQ(game.back(), "game over") << "the game ends before --until";
  EXPECT_GE(TraceLines(run.trace, {"ball"}).size(), 9u);
  EXPECT_EQ(PlayTable(table, keys, "--until 420000").trace, run.trace);
}

TEST(CommandLine, TableOptionsAreCheckedAndDocumented) {
  struct Case {
    const char* args;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"--mode arcade", 2, "--mode is accessible or classic"},
      {"--speed fast", 2, "--speed is normal or insane"},
      {"--table", 2, "--table needs a value"},
  };
  for (const Case& c : cases) {
    const std::string command = (test::ProgramDir() / "zem-pinball").string() + " --headless " +
                                c.args + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[512];
      while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
      const int status = pclose(pipe);
      EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.args;
    }
    EXPECT_TRUE(Has(out, c.says)) << c.args << ": " << out;
  }
  const std::string help = (test::ProgramDir() / "zem-pinball").string() + " --help";
  std::string text;
  if (FILE* pipe = popen(help.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    pclose(pipe);
  }
  for (const char* documented : {"--table NAME|FILE", "--mode accessible|classic", "--speed normal|insane",
                                 "step <x> <y> <heading> <stepDelay>", "score <score> <ballsLeft>",
                                 "ball serve|launch|held|released|lost|tilt", "game start|over|given-up",
                                 "settings <section> <key> <value>"}) {
    EXPECT_TRUE(Has(text, documented)) << documented;
  }
}

TEST(CommandLine, AMissingTableEndsWithItsMessage) {
  test::TempFolder folder;
  const std::string command = (test::ProgramDir() / "zem-pinball").string() +
                              " --headless --table " + (folder.Path() / "none.qmt").string() +
                              " 2>&1";
  std::string out;
  int status = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    status = pclose(pipe);
  }
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(Has(out, "none.qmt")) << out;
}

TEST(Commands, FlipperKeysClickAtTheFirstActiveZoneOfTheirPair) {
  // Pair 1: the first zone is off (flags(9) stays 0), the one in column 5 clicks; pair 2: its only
  // zone is off.
  const test::TableFixture table = test::BoxTable(R"(
[[cell]]
at = [0, 0]
kind = "FlipperZone"
keyPair = 1
keyA = "LCtrl"
enableVar = 9
enableValue = 1

[[cell]]
at = [5, 0]
kind = "FlipperZone"
keyPair = 1
keyA = "LCtrl"

[[cell]]
at = [7, 0]
kind = "FlipperZone"
keyPair = 2
keyA = "LShift"
enableVar = 9
enableValue = 1
)");
  const std::string keys = Press(AfterReady, "Space") + Press(2300, "LShift") +
                           Press(2400, "LCtrl") + Press(3000, "Escape");
  const test::TableRun run = PlayTable(table, keys);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  const std::string click = Verb("play", run.trace, "sounds/Flipper.wav");
  EXPECT_EQ(LinesStarting(run.trace, click),
            std::vector<std::string>{click + " loop=0 vol=0 pan=-1560 freq=22050"});
  EXPECT_EQ(TimeOf(run.trace, click), 2400u);
}

TEST(Commands, F5RepeatsTheLastLetterMetAndNothingBefore) {
  const test::TableFixture table = test::BoxTable(R"(
[[words]]
text = "AB"
anyOrder = 1

[[cell]]
at = [18, 26]
kind = "Letter"
letter = "B"
word = 0
)");
  // F5 before the ball meets the letter (about 2,030 ms) and after it.
  const std::string keys = Press(1900, "Space", 40) + Press(1950, "F5") + Press(2500, "F5") +
                           Press(7000, "Escape");
  const test::TableRun run = PlayTable(table, keys);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::vector<uint32_t> spoken;
  std::istringstream in(run.trace);
  for (std::string line; std::getline(in, line);) {
    if (Has(line, " create ") && Has(line, "sounds/letter_B.wav")) spoken.push_back(std::stoul(line));
  }
  ASSERT_EQ(spoken.size(), 2u) << run.trace;
  EXPECT_GT(spoken[0], 2000u) << "the letter itself, as the ball meets it";
  EXPECT_EQ(spoken[1], 2500u) << "F5";
}

// A flipper zone at (18, y) in the ball's way up: key pair 1 is LCtrl and RCtrl, the preset range
// facing up; more adds its own lines.
std::string ZoneAt(int y, int option, const std::string& more = {}) {
  return "[[cell]]\nat = [18, " + std::to_string(y) + "]\noption = " + std::to_string(option) + R"(
kind = "FlipperZone"
keyPair = 1
keyA = "LCtrl"
keyB = "RCtrl"
rangeMode = 0
facing = "up"
)" + more;
}

// The box with its flipper zone at (18, 20).
test::TableFixture BoxWithZone(int option, const std::string& more = {}) {
  return test::BoxTable(ZoneAt(20, option, more));
}

// The heading of the step right after the key, as a number.
float FirstStepHeadingAfter(const std::string& trace, uint32_t ms) {
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    uint32_t at = 0;
    std::string verb;
    float x = 0, y = 0, heading = -1;
    fields >> at >> verb;
    if (at < ms || verb != "step") continue;
    fields >> x >> y >> heading;
    return heading;
  }
  return -1;
}

TEST(FlipperZone, AccessibleModeSweepsAtOnceAndTheKeyShootsAlongTheSoundingDirection) {
  const test::TableRun run = PlayTable(BoxWithZone(0), Press(AfterReady, "Space") +
                                                           Press(5000, "LCtrl") +
                                                           Press(9000, "Escape"));
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  // The ball stops at the zone and the sweep begins on the next pass, from the right end.
  const uint32_t stopped = TimeOf(run.trace, Verb("stop", run.trace, "sounds/ballmove.wav", FirstBallSound));
  const std::string beep = Verb("play", run.trace, "sounds/ScanBeep.wav");
  const uint32_t firstBeep = TimeOf(run.trace, beep);
  ASSERT_NE(firstBeep, UINT32_MAX) << run.trace;
  EXPECT_EQ(firstBeep, stopped);
  EXPECT_EQ(TimeOf(run.trace, "step 18 20.2020493 16 25"), stopped - 28);
  size_t beeps = 0;
  std::istringstream in(run.trace);
  for (std::string line; std::getline(in, line);) {
    if (std::stoul(line) < 5000 && Has(line, beep)) ++beeps;
  }
  ASSERT_GT(beeps, 1u);
  // Nothing in the way: a beep every 100 ms, the ray turning 1.4 degrees each time.
  float direction = 128.0f;
  for (size_t k = 1; k < beeps; ++k) direction -= 1.4f;
  EXPECT_EQ(TimeOf(run.trace, Verb("play", run.trace, "sounds/Flipper.wav") + " loop=0 vol=0 pan=0"), 5000u);
  EXPECT_NEAR(FirstStepHeadingAfter(run.trace, 5000), direction * 0.36f, 1e-4);
}

TEST(FlipperZone, ClassicModeWaitsForTheKeyWithinTheWindow) {
  const test::TableRun run = PlayTable(BoxWithZone(0), Press(AfterReady, "Space") +
                                                           Press(2600, "RCtrl") +
                                                           Press(9000, "Escape"),
                                       "--mode classic");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  const uint32_t cue = TimeOf(run.trace, Verb("play", run.trace, "sounds/ScanWait.wav") + " loop=1");
  ASSERT_NE(cue, UINT32_MAX) << run.trace;
  EXPECT_LT(cue, 2600u);
  EXPECT_EQ(TimeOf(run.trace, Verb("stop", run.trace, "sounds/ScanWait.wav")), 2600u);
  EXPECT_EQ(TimeOf(run.trace, Verb("play", run.trace, "sounds/ScanBeep.wav")), 2600u) << "the sweep starts at the key";
}

TEST(FlipperZone, ClassicModeWithoutAKeyRollsOnThroughTheZone) {
  struct Case {
    const char* speed;
    uint32_t window;
  };
  // Three zone cells in a column: the ball stops at the first and rolls on over the other two.
  const test::TableFixture table = test::BoxTable(ZoneAt(20, 0) + ZoneAt(19, 0) + ZoneAt(18, 0));
  for (const Case& c : {Case{"normal", 1000}, Case{"insane", 500}}) {
    const test::TableRun run = PlayTable(table, Press(AfterReady, "Space") +
                                                             Press(12000, "Escape"),
                                         std::string("--mode classic --speed ") + c.speed);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const uint32_t cue = TimeOf(run.trace, Verb("play", run.trace, "sounds/ScanWait.wav") + " loop=1");
    ASSERT_NE(cue, UINT32_MAX) << c.speed << run.trace;
    const uint32_t resumed = TimeOf(run.trace, Verb("play", run.trace, "sounds/ballmove.wav", FirstBallSound) + " loop=1", 1);
    EXPECT_EQ(resumed, cue + c.window + 1) << c.speed;
    EXPECT_EQ(TimeOf(run.trace, Verb("stop", run.trace, "sounds/ScanWait.wav")), resumed) << c.speed;
    EXPECT_FALSE(Has(run.trace, "ScanBeep.wav loop")) << c.speed << ": no shot";
    EXPECT_EQ(TraceLines(run.trace, {"ball"}),
              (std::vector<std::string>{"ball serve", "ball launch", "ball lost", "ball serve"}))
        << c.speed << ": the ball rolls on to the drain";
    // Only once the ball has left the zone (up to the wall and back) can a zone stop it again.
    EXPECT_GT(TimeOf(run.trace, Verb("play", run.trace, "sounds/ScanWait.wav"), 1),
              TimeOf(run.trace, Verb("play", run.trace, "table:wall")))
        << c.speed;
  }
}

TEST(FlipperZone, TheOptionByteAndTheModeChooseShotWindowOrNothing) {
  enum class Expect { Shot, Window, Nothing };
  struct Case {
    uint8_t option;
    const char* mode;
    Expect expect;
  };
  const Case cases[] = {
      {0, "accessible", Expect::Shot},   {0, "classic", Expect::Window},
      {1, "accessible", Expect::Shot},   {1, "classic", Expect::Shot},
      {2, "accessible", Expect::Window}, {2, "classic", Expect::Window},
      {3, "accessible", Expect::Nothing}, {3, "classic", Expect::Nothing},
  };
  for (const Case& c : cases) {
    const test::TableRun run =
        PlayTable(BoxWithZone(c.option), Press(AfterReady, "Space") + Press(4000, "Escape"),
                  std::string("--mode ") + c.mode);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const bool shot = Has(run.trace, Verb("play", run.trace, "sounds/ScanBeep.wav"));
    const bool window = Has(run.trace, Verb("play", run.trace, "sounds/ScanWait.wav"));
    EXPECT_EQ(shot, c.expect == Expect::Shot) << int(c.option) << " " << c.mode;
    EXPECT_EQ(window, c.expect == Expect::Window) << int(c.option) << " " << c.mode;
  }
}

TEST(FlipperZone, TheZonesRoutineAndItsColumnChooseTheSweepsSense) {
  // The sense shows in the first beep: right to left starts at the right end of the range.
  enum class Sense { RightToLeft, LeftToRight, None };
  struct Case {
    int32_t routine, column;
    Sense sense;
  };
  const Case cases[] = {
      {0, 18, Sense::RightToLeft},  // the zone's column (18) reaches params(9)
      {0, 19, Sense::LeftToRight},
      {1, 0, Sense::LeftToRight},
      {2, 36, Sense::RightToLeft},
      {3, 0, Sense::None},
  };
  for (const Case& c : cases) {
    const test::TableFixture table = BoxWithZone(
        0, "sweepSense = " + std::to_string(c.routine) + "\nsplitColumn = " + std::to_string(c.column) + "\n");
    const test::TableRun run = PlayTable(table, Press(AfterReady, "Space") + Press(4000, "Escape"));
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::vector<std::string> beeps = LinesStarting(run.trace, Verb("play", run.trace, "sounds/ScanBeep.wav"));
    if (c.sense == Sense::None) {
      EXPECT_TRUE(beeps.empty()) << c.routine;
      continue;
    }
    ASSERT_FALSE(beeps.empty()) << c.routine << " " << c.column;
    const int pan = std::stoi(beeps.front().substr(beeps.front().find("pan=") + 4));
    EXPECT_EQ(pan > 0, c.sense == Sense::RightToLeft) << c.routine << " " << c.column << ": " << pan;
  }
}

}  // namespace
}  // namespace zem
