// The player's keys in whole games: commands moved in the store's [keys] section act on their new
// keys and not on their old ones, --reset-keys, a damaged value, and F9 and F10 in play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenarios/GameScenario.h"

namespace zem {
namespace {

using test::LinesStarting;
using test::PlayTable;
using test::Press;
using test::TimeOf;
using test::TraceLines;

constexpr uint32_t AfterReady = 2000;

// Two flippers beside the ball's way: pair 1 (Left, LCtrl) in column 5, pair 2 (Right, RCtrl) in
// column 30.
test::TableFixture BoxWithFlippers() {
  return test::BoxTable(R"(
[[cell]]
at = [5, 0]
kind = "FlipperZone"
keyPair = 1
keyA = "Left"
keyB = "LCtrl"

[[cell]]
at = [30, 0]
kind = "FlipperZone"
keyPair = 2
keyA = "Right"
keyB = "RCtrl"
)");
}

// Launch on A, the left flipper's second key on Z.
constexpr const char* MovedKeys = "[keys]\nlaunch = \"30\"\nleft-flipper-2 = \"44\"\n";

// The play lines of the Flipper click, with their times.
std::vector<uint32_t> ClickTimes(const std::string& trace) {
  std::vector<uint32_t> times;
  const std::string click = "play " + test::BufferNamed(trace, "sounds/Flipper.wav");
  for (size_t n = 0; TimeOf(trace, click, n) != UINT32_MAX; ++n) times.push_back(TimeOf(trace, click, n));
  return times;
}

TEST(PlayersKeys, MovedCommandsActOnTheirNewKeysAndTheOldKeysAreSilent) {
  const std::string keys = Press(AfterReady, "Space") + Press(2300, "A") + Press(2500, "LCtrl") +
                           Press(2700, "Z") + Press(2900, "Left") + Press(3100, "Escape");
  const test::TableRun run = PlayTable(BoxWithFlippers(), keys, {}, {}, MovedKeys);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.trace;
  EXPECT_EQ(TimeOf(run.trace, "ball launch"), 2300u) << run.trace;
  // Z works the table's LCtrl; LCtrl itself is nothing now; Left was not moved and still clicks.
  EXPECT_EQ(ClickTimes(run.trace), (std::vector<uint32_t>{2700, 2900})) << run.trace;
  EXPECT_EQ(TraceLines(run.trace, {"message"}), std::vector<std::string>{});
  // Playing stores nothing about the keys.
  EXPECT_TRUE(LinesStarting(run.trace, "settings keys").empty());
}

TEST(PlayersKeys, ResetKeysOnTheCommandLineClearsTheSectionAndStartsAsUsual) {
  const std::string keys = Press(AfterReady, "Space") + Press(2500, "LCtrl") + Press(3100, "Escape");
  const test::TableRun run = PlayTable(BoxWithFlippers(), keys, "--reset-keys", {}, MovedKeys);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.trace;
  EXPECT_EQ(LinesStarting(run.trace, "settings keys"),
            (std::vector<std::string>{"settings keys launch (removed)",
                                      "settings keys left-flipper-2 (removed)"}));
  EXPECT_EQ(TimeOf(run.trace, "ball launch"), AfterReady);
  EXPECT_EQ(ClickTimes(run.trace), std::vector<uint32_t>{2500});
  EXPECT_EQ(run.settings.find("[keys]"), std::string::npos) << run.settings;
}

TEST(PlayersKeys, ADamagedValueFallsBackToTheCommandsOwnKeyWithOneMessage) {
  const std::string settings = "[keys]\nlaunch = \"banana\"\nleft-flipper-2 = \"44\"\npause = \"210\"\n";
  const std::string keys = Press(AfterReady, "Space") + Press(2500, "Z") + Press(3100, "Escape");
  const test::TableRun run = PlayTable(BoxWithFlippers(), keys, {}, {}, settings);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.trace;
  const std::vector<std::string> messages = TraceLines(run.trace, {"message"});
  ASSERT_EQ(messages.size(), 1u) << run.trace;
  EXPECT_NE(messages[0].find("launch, pause"), std::string::npos) << messages[0];
  EXPECT_EQ(TimeOf(run.trace, "ball launch"), AfterReady);
  EXPECT_EQ(ClickTimes(run.trace), std::vector<uint32_t>{2500});  // the good value stays
  EXPECT_EQ(run.settings.find("banana"), std::string::npos) << run.settings;
  EXPECT_NE(run.settings.find("left-flipper-2"), std::string::npos) << run.settings;
}

// The phrases started from millisecond from on, by their path under sounds/.
std::vector<std::string> PhrasesFrom(const std::string& trace, uint32_t from) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string ms, verb, buffer, source;
    words >> ms >> verb >> buffer >> source;
    if (verb != "play" || std::stoul(ms) < from || source.rfind("sounds/", 0) != 0) continue;
    if (source == "sounds/ballmove.wav" || source == "sounds/Flipper.wav") continue;
    out.push_back(source.substr(7));
  }
  return out;
}

TEST(PlayersKeys, F10RepeatsTheLastAnnouncementAndF9ListsTheKeysUntilAKeyEndsIt) {
  // A launches (MovedKeys); F6 speaks the score in play, the ball standing meanwhile; F10, held
  // until that has ended, says it again; F9, held until then, starts the list; Escape during it
  // ends it and does not give the game up; the second Escape, at the next serve, does.
  const std::string keys = Press(AfterReady, "A") + Press(2200, "F6") + Press(4000, "F10", 1000) +
                           Press(6500, "F9", 1500) + Press(15000, "Escape") + Press(21000, "Escape", 500);
  const test::TableRun run = PlayTable(BoxWithFlippers(), keys, {}, {}, MovedKeys);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.trace;
  const std::vector<std::string> score = {"v_UHave.wav", "numbers/zero.wav", "v_Points.wav"};
  std::vector<std::string> heard = PhrasesFrom(run.trace, 2200);
  ASSERT_GE(heard.size(), 6u) << run.trace;
  EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 3), score);
  const std::vector<std::string> again = PhrasesFrom(run.trace, 4000);
  ASSERT_GE(again.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(again.begin(), again.begin() + 3), score);

  // The table's flippers with their keys as the player has them (LCtrl moved to Z), then the
  // other commands of play; Escape at 15 s cut the list short.
  const std::vector<std::string> list = PhrasesFrom(run.trace, 6500);
  const std::vector<std::string> start = {
      "Menu/Keys/left_flipper.wav",  "Menu/Keys/key_left.wav",  "letter_Z.wav",
      "Menu/Keys/right_flipper.wav", "Menu/Keys/key_right.wav", "Menu/Keys/key_right_control.wav",
      "Menu/Keys/launch.wav",        "letter_A.wav",
  };
  ASSERT_GE(list.size(), start.size()) << run.trace;
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + static_cast<long>(start.size())), start);
  const std::vector<std::string> cut = PhrasesFrom(run.trace, 15000);
  EXPECT_TRUE(cut.empty() || cut.front().rfind("Menu/Keys/", 0) != 0) << "the list went on";
  const uint32_t givenUp = TimeOf(run.trace, "game given-up");
  EXPECT_GE(givenUp, 21000u) << run.trace;
  EXPECT_LT(givenUp, 22000u) << run.trace;
  // All of it while the first ball was in play: it rolled on after the list and was lost.
  EXPECT_EQ(TimeOf(run.trace, "ball launch"), AfterReady);
  EXPECT_GT(TimeOf(run.trace, "ball lost"), 15000u) << run.trace;
}

}  // namespace
}  // namespace zem
