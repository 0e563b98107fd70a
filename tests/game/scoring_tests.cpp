// AddScore: cell points and the multiplier, extra balls, the new-best phrase once a game, the score
// limit, the 32-bit range, and the score trace line.
#include <gtest/gtest.h>

#include "elements/SoundSources.h"
#include "game/GameFixture.h"
#include "game/GameState.h"
#include "game/Scoring.h"
#include "physics/BallMotion.h"

namespace zem {
namespace {

using platform::KeyEvent;
using test::TableFixture;

// Each test starts from a table where the coordinates alone choose the cell's points: 500 at (10,
// 10), -20 at (11, 10), none at (12, 10) or (20, 20). The cell at (5, 5) gives the one sound
// source the silencing checks watch.
class ScoringTest : public test::GameFixture {
 protected:
  // The keys are scripted input for the game fixture. ScoreLimitTest passes one because the
  // sequence it starts waits for a key; the other tests run without input.
  explicit ScoringTest(std::vector<KeyEvent> keys = {}) : GameFixture(std::move(keys)) {}
  void SetUp() override {
    TableFixture table;
    table.At(10, 10).points = 500;
    table.At(11, 10).points = -20;
    table.AddSound("hum", 4000);
    table.At(5, 5).sourceName = "hum";
    table.At(5, 5).soundName = "hum";
    Load(table);
    // Set after Load, so every test begins with the same empty record whatever loading left there.
    // BallInPlay starts true so that the limit test can see it turn false.
    p().Game.Player = PlayerRecord{};
    p().Game.BallInPlay = True16;
  }
  // A reference into the running game: what a test assigns through it is what AddScore reads next.
  PlayerRecord& Player() { return p().Game.Player; }
  int Count(const std::vector<std::string>& files, const std::string& file) {
    return static_cast<int>(std::count(files.begin(), files.end(), file));
  }
};

TEST_F(ScoringTest, TheCellsPointsReplaceTheAmountAndTheMultiplierApplies) {
  struct Case {
    int16_t x, y;
    int32_t amount;
    bool multiplierOn;
    int32_t awarded;
  };
  const Case cases[] = {
      {10, 10, 7, false, 500},   // the cell's points, whatever was asked
      {10, 10, 7, true, 1500},   // times the multiplier 3
      {11, 10, 7, false, 7},     // negative cell points: the caller's amount
      {12, 10, 7, false, 7},     // no cell points
      {12, 10, 7, true, 21},
      {12, 10, -4, false, -4},
  };
  // The factor stays at 3 for all cases while MultiplierOn changes, so the cases with it off show
  // that the factor alone does nothing: 7 stays 7, and becomes 21 only once it is on.
  p().Game.ScoreMultiplier = 3;
  for (const Case& c : cases) {
    Player().Score = 1000;
    p().Game.MultiplierOn = c.multiplierOn ? True16 : False16;
    AddScore(p(), c.amount, c.x, c.y);
    EXPECT_EQ(Player().Score, 1000 + c.awarded) << c.x << "," << c.y << " " << c.amount;
  }
}

TEST_F(ScoringTest, ZeroZeroIsTheCellTheDispatchIsProcessingRoundedHalvesToEven) {
  // 10.5 rounds to 10 (the 500-point cell); 9.5 rounds to 10 as well; 11.5 to 12 (no points).
  struct Case {
    float x;
    int32_t awarded;
  };
  // Rounding halves up would take 10.5 to cell 11, whose negative points leave the caller's 3, and
  // cutting off the fraction would take 9.5 to cell 9 and also give 3. Rounding to even reaches
  // the 500-point cell from both.
  for (const Case c : {Case{10.5f, 500}, Case{9.5f, 500}, Case{10.4f, 500}, Case{11.5f, 3}}) {
    Player().Score = 0;
    p().Physics.Snapshot.CurrentX = c.x;
    p().Physics.Snapshot.CurrentY = 10.0f;
    // With 0, 0 the arguments name no cell of their own, so the position comes from the snapshot
    // set just above.
    AddScore(p(), 3, 0, 0);
    EXPECT_EQ(Player().Score, c.awarded) << c.x;
  }
}

TEST_F(ScoringTest, CrossingAMultipleOfTenMillionGivesOneBallWithTheSourcesSilenced) {
  struct Case {
    int32_t from, amount;
    int balls;
  };
  // Reaching a multiple counts as crossing it: 9,999,990 + 10 gives a ball, 9,999,980 + 10 does
  // not. 9,000,000 + 25,000,000 passes 10, 20 and 30 million in one award and still gives a single
  // ball. Going from -5 to 5 passes zero, which gives none.
  const Case cases[] = {
      {9'999'990, 10, 1}, {9'999'980, 10, 0}, {9'000'000, 25'000'000, 1},
      {0, 1, 0},          {-5, 10, 0},        {19'999'999, 1, 1},
  };
  // A volume of its own, neither full nor silent, so the value put back after the phrase can be
  // told from a default.
  p().Sources.SoundSources[0].Buffer.SetVolume(-1200);
  for (const Case& c : cases) {
    Player().Score = c.from;
    Player().BallsLeft = 2;
    // Taken after the score and reserve are set, so the trace examined below holds only what this
    // one AddScore did.
    const size_t mark = Mark();
    AddScore(p(), c.amount, 20, 20);
    EXPECT_EQ(Player().BallsLeft, 2 + c.balls) << c.from << " + " << c.amount;
    const std::vector<std::string> played = Played(mark);
    EXPECT_EQ(Count(played, "sounds/xtraball.wav"), c.balls);
    if (c.balls == 1) {
      const std::string trace = Trace().substr(mark);
      const std::string source = p().Sources.SoundSources[0].Buffer.TraceName();
      const size_t phrase = trace.find("play ");
      // A missing silencing line makes find return npos, the largest value, so the comparison
      // fails then too.
      EXPECT_LT(trace.find("vol " + source + " -10000"), phrase) << trace;
      EXPECT_GT(trace.find("vol " + source + " -1200", phrase), phrase) << trace;
      // One score line, written once the ball was added.
      EXPECT_EQ(Lines("score", mark), std::vector<std::string>{"score " + std::to_string(Player().Score) + " 3"});
    }
  }
  Player().BallsLeft = 255;
  // One point more reaches 10,000,000, so a ball is due just when the reserve is already at 255.
  Player().Score = 9'999'999;
  AddScore(p(), 1, 20, 20);
  EXPECT_EQ(Player().BallsLeft, 255) << "the reserve does not wrap to 0";
}

TEST_F(ScoringTest, TheNewBestPhraseIsHeardOnceAGameAndNeverOnAnUnplayedTable) {
  p().Game.PersonalBest = 1000;
  // Ten below the best, so the first award lands exactly on 1000 and the second is the first to
  // pass it.
  Player().Score = 990;
  const size_t mark = Mark();
  AddScore(p(), 10, 20, 20);  // 1000: equal is not above
  EXPECT_EQ(Count(Played(mark), "sounds/v_nhs.wav"), 0);
  AddScore(p(), 10, 20, 20);  // 1010
  EXPECT_EQ(Count(Played(mark), "sounds/v_nhs.wav"), 1);
  const uint32_t before = platform().Ticks();
  AddScore(p(), 10, 20, 20);
  // Counted from the same mark as before, so 1 is the total over all three awards.
  EXPECT_EQ(Count(Played(mark), "sounds/v_nhs.wav"), 1);
  EXPECT_EQ(platform().Ticks(), before) << "the phrase is not waited for";
  EXPECT_EQ(p().Game.NewBestAnnounced, True16);

  p().Game.PersonalBest = 0;
  // Cleared so that the silence below comes from the best of 0 and not from the phrase already
  // having been heard.
  p().Game.NewBestAnnounced = False16;
  const size_t fresh = Mark();
  AddScore(p(), 5000, 20, 20);
  EXPECT_EQ(Count(Played(fresh), "sounds/v_nhs.wav"), 0);
}

TEST_F(ScoringTest, PointsBeyondThe32BitRangeAreDropped) {
  // Five above the lowest value, so taking off 10 would go below the range. The whole award is
  // dropped: the score is not clamped to INT32_MIN.
  Player().Score = INT32_MIN + 5;
  AddScore(p(), -10, 20, 20);
  EXPECT_EQ(Player().Score, INT32_MIN + 5);
  p().Game.MultiplierOn = True16;
  p().Game.ScoreMultiplier = 250;
  Player().Score = 0;
  // 1,000,000,000 times 250 is far beyond 32 bits. The award is dropped before it can count
  // towards the score limit, so the game goes on as well.
  AddScore(p(), 1'000'000'000, 20, 20);
  EXPECT_EQ(Player().Score, 0);
  EXPECT_EQ(p().Game.GameOver, False16);
}

TEST_F(ScoringTest, TheScoreLineIsWrittenOnlyWhenScoreOrBallsChange) {
  Player().Score = 0;
  Player().BallsLeft = 2;
  const size_t mark = Mark();
  AddScore(p(), 10, 20, 20);
  // Adding 0 and the direct TraceScore after it find the same score and balls as the line already
  // written, so neither writes another. The change to one ball then does, with the score still 10.
  AddScore(p(), 0, 20, 20);
  TraceScore(p());
  Player().BallsLeft = 1;
  TraceScore(p());
  const std::vector<std::string> expected = {"score 10 2", "score 10 1"};
  EXPECT_EQ(Lines("score", mark), expected);
}

TEST_F(ScoringTest, ACellOutsideTheGridIsATableError) {
  EXPECT_EQ(t().ExitCodeOf([&] { AddScore(p(), 10, 37, 4); }), 1);
  EXPECT_EQ(t().ExitCodeOf([&] { AddScore(p(), 10, -1, 4); }), 1);
  // Asserted, not expected, because back() on an empty list is undefined.
  ASSERT_FALSE(platform().Messages().empty());
  EXPECT_NE(platform().Messages().back().find("demo.qmt"), std::string::npos) << platform().Messages().back();
}

// Above the limit the game ends: the sources and the ball stop and the game-over sequence runs,
// which waits for the key pressed at 2 s.
class ScoreLimitTest : public ScoringTest {
 protected:
  ScoreLimitTest() : ScoringTest({KeyEvent{2000, KeyEvent::Kind::Down, Key::Space}}) {}
};

TEST_F(ScoreLimitTest, TwoBillionIsTheLastScoreThatPlaysOn) {
  // Adding 10 gives exactly 2,000,000,000, which still plays on; the single point added later is
  // what ends the game.
  Player().Score = 1'999'999'990;
  AddScore(p(), 10, 20, 20);
  EXPECT_EQ(p().Game.GameOver, False16);
  EXPECT_EQ(p().Game.BallInPlay, True16);

  // Started in a loop so that it would never end by itself: a status of 0 afterwards means it was
  // stopped.
  p().Sources.SoundSources[0].Buffer.Play(PlayLooping);
  // The award above also reached a multiple of ten million, which has its own phrase. Marking
  // after it keeps that phrase out of the list, whose first entry must be the game-over clip.
  const size_t mark = Mark();
  AddScore(p(), 1, 20, 20);
  EXPECT_EQ(p().Game.GameOver, True16);
  EXPECT_EQ(p().Game.BallInPlay, False16);
  EXPECT_EQ(p().Sources.SoundSources[0].Buffer.GetStatus(), 0u);
  const std::vector<std::string> played = Played(mark);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), "sounds/v_GOver.wav");
  EXPECT_GE(platform().Ticks(), 2000u);
}

}  // namespace
}  // namespace zem
