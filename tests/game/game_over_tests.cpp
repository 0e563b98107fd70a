// Game over: the sequence's sounds in order, the personal best rule, the ambience saved for the
// next game, and the wait that only a fresh key press ends.
#include <gtest/gtest.h>

#include "game/GameFixture.h"
#include "game/GameOver.h"
#include "game/GameSettings.h"
#include "game/GameState.h"
#include "game/Resets.h"
#include "platform/Platform.h"
#include "program/Common.h"
#include "settings/Registry.h"

namespace zem {
namespace {

using platform::KeyEvent;
using test::TableFixture;

constexpr uint32_t PressAt = 3000;  // the key that ends the wait

class GameOverTest : public test::GameFixture {
 protected:
  explicit GameOverTest(std::vector<KeyEvent> keys = {KeyEvent{PressAt, KeyEvent::Kind::Down, Key::Space}})
      : GameFixture(std::move(keys)) {}
  void SetUp() override { Load(table); }
  // A game in progress: the table's record and a score.
  void Playing(int32_t score) {
    NewGame(p());
    p().Game.BallInPlay = True16;
    p().Game.Player.Score = score;
  }
  TableFixture table;
};

TEST_F(GameOverTest, TheSequencePlaysItsPhrasesInOrderAndWaitsForAKey) {
  Playing(21);
  p().Game.AmbienceVolume = -3000;
  const size_t mark = Mark();
  GameOverSequence(p());
  const std::vector<std::string> expected = {
      "sounds/v_GOver.wav", "sounds/v_yfsw.wav",   "sounds/numbers/20.wav", "sounds/numbers/1.wav",
      "sounds/v_Points.wav", "sounds/v_nhsftt.wav", "sounds/v_paktc.wav"};
  EXPECT_EQ(Played(mark), expected);
  EXPECT_EQ(p().Game.GameOver, True16);
  EXPECT_EQ(p().Game.BallInPlay, False16);
  EXPECT_GE(platform().Ticks(), PressAt);
  EXPECT_EQ(ReadSetting(p(), "AMB", "demo.qmt", ""), "-3000");

  // The next game on this table starts with that ambience volume and that personal best.
  NewGame(p());
  EXPECT_EQ(p().Game.AmbienceVolume, -3000);
  EXPECT_EQ(p().Game.PersonalBest, 21);
}

TEST_F(GameOverTest, AScoreBecomesThePersonalBestOnlyWhenItBeatsTheStoredOne) {
  struct Case {
    const char* what;
    int32_t stored;       // -1: nothing stored
    bool storedFlag;
    int32_t score;
    bool tilted;
    int32_t bestAfter;
  };
  const Case cases[] = {
      {"first game", -1, false, 1, false, 1},
      {"beats the best", 500, false, 501, false, 501},
      {"equals the best", 500, false, 500, false, 500},
      {"below the best", 500, false, 20, false, 500},
      {"tilted", 500, false, 900, true, 500},
      {"stored flag differs", 500, true, 900, false, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stored >= 0) {
      WritePersonalHighScore(p(), c.stored, c.storedFlag);
    } else {
      WriteSetting(p(), "PHS", "demo.qmt", "0");
      WriteSetting(p(), "PHSF", "demo.qmt", "False");
    }
    p().Game.Player.Score = c.score;
    p().Game.Player.Tilted = c.tilted ? True16 : False16;
    const size_t mark = Mark();
    RecordPersonalBest(p());
    EXPECT_EQ(ReadPersonalHighScore(p()), c.bestAfter);
    const bool recorded = c.bestAfter == c.score && c.stored != c.score;
    EXPECT_EQ(Played(mark), recorded ? std::vector<std::string>{"sounds/v_nhsftt.wav"}
                                     : std::vector<std::string>{});
    EXPECT_EQ(!Lines("settings", mark).empty(), recorded);
  }
}

TEST_F(GameOverTest, TheTablesOwnGameOverSoundReplacesThePhraseAndIsWaitedFor) {
  table.AddSound("boom", 22050);  // half a second of 16-bit mono
  table.Info.GameOverSoundName = "boom.wav";
  Load(table);
  Playing(0);
  const size_t mark = Mark();
  const uint32_t start = platform().Ticks();
  GameOverSequence(p());
  const std::vector<std::string> played = Played(mark);
  ASSERT_GE(played.size(), 2u);
  EXPECT_EQ(played[0], "table:boom");
  EXPECT_EQ(played[1], "sounds/v_yfsw.wav");
  // Its copy is declared stereo, so its frames are read two samples at a time: a quarter second
  // passes before the final score is spoken.
  uint32_t scoreAt = 0;
  std::istringstream in(Trace().substr(mark));
  for (std::string line; std::getline(in, line);) {
    if (line.find(" play ") != std::string::npos && line.find("sounds/v_yfsw.wav") != std::string::npos) {
      scoreAt = static_cast<uint32_t>(std::stoul(line));
      break;
    }
  }
  EXPECT_GE(scoreAt - start, 240u);
  EXPECT_LE(scoreAt - start, 300u);
}

// Space is pressed and acted on during play, still down when the game ends; only its next press,
// at PressAt, ends the wait.
class HeldKeyGameOverTest : public GameOverTest {
 protected:
  HeldKeyGameOverTest()
      : GameOverTest({KeyEvent{10, KeyEvent::Kind::Down, Key::Space}, KeyEvent{PressAt - 500, KeyEvent::Kind::Up, Key::Space},
                      KeyEvent{PressAt, KeyEvent::Kind::Down, Key::Space}}) {}
};

TEST_F(HeldKeyGameOverTest, AKeyStillDownFromPlayDoesNotEndTheWait) {
  Playing(0);
  while (platform().Ticks() < 20) p().Platform.Yield();
  PollKeyboard(p());
  ASSERT_TRUE(KeyPressedOnce(p(), Key::Space));
  GameOverSequence(p());
  EXPECT_GE(platform().Ticks(), PressAt);
  EXPECT_EQ(p().Game.GameOver, True16);
}

// F6 during the wait speaks the final score again; it does not end the wait.
class F6GameOverTest : public GameOverTest {
 protected:
  F6GameOverTest()
      : GameOverTest({KeyEvent{1000, KeyEvent::Kind::Down, Key::F6}, KeyEvent{1100, KeyEvent::Kind::Up, Key::F6},
                      KeyEvent{PressAt, KeyEvent::Kind::Down, Key::Space}}) {}
};

TEST_F(F6GameOverTest, F6SpeaksTheFinalScoreAgainWhileTheGameWaits) {
  Playing(7);
  const size_t mark = Mark();
  GameOverSequence(p());
  const std::vector<std::string> played = Played(mark);
  EXPECT_EQ(std::count(played.begin(), played.end(), "sounds/v_yfsw.wav"), 2);
  EXPECT_EQ(played.back(), "sounds/v_Points.wav");
  EXPECT_GE(platform().Ticks(), PressAt);
}

}  // namespace
}  // namespace zem
