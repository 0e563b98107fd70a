// Scoring and extra balls.
#include "game/Scoring.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "elements/SoundSources.h"
#include "game/GameOver.h"
#include "game/GameState.h"
#include "game/SpokenNumbers.h"
#include "input/Phrases.h"
#include "physics/BallMotion.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "sound/Audio.h"

namespace zem {

namespace {

constexpr int32_t ExtraBallStep = 10'000'000;  // points
constexpr int32_t ScoreLimit = 2'000'000'000;  // the game ends above this

}  // namespace

// Score, reserve and trace line are settled before the extra-ball phrase, which blocks while it
// plays.
void AddScore(Program& p, int32_t points, int16_t x, int16_t y) {
  GameState& g = p.Game;
  PlayerRecord& player = g.Player;
  const int32_t previous = player.Score;

  // The pair (0, 0) is replaced by the cell of the ball's snapshot position, so a caller cannot
  // name cell (0, 0) itself.
  if (x == 0 && y == 0) {
    x = static_cast<int16_t>(CellOf(p.Physics.Snapshot.CurrentX));
    y = static_cast<int16_t>(CellOf(p.Physics.Snapshot.CurrentY));
  }
  const Cell& cell = CellAt(p, x, y, CellField(x, y, "points"));
  // Positive cell points replace the argument; zero or negative ones leave it in force.
  if (cell.points > 0) points = cell.points;

  // The product and sum are 64-bit, so a large multiplier cannot wrap them at the 32-bit range.
  const int64_t award = g.MultiplierOn != False16 ? int64_t{points} * g.ScoreMultiplier : int64_t{points};
  const int64_t sum = int64_t{player.Score} + award;
  // A sum outside the 32-bit range drops the whole award and the score stays as it was.
  if (sum >= INT32_MIN && sum <= INT32_MAX) player.Score = static_cast<int32_t>(sum);

  // One extra ball however many steps the award crossed.
  const bool extraBall = player.Score >= 1 && player.Score / ExtraBallStep > previous / ExtraBallStep;
  // From 9,500,000 to 31,000,000 the quotients go from 0 to 3, which still gives one ball.
  if (extraBall) AddBalls(player, 1);
  TraceScore(p);
  if (extraBall) {
    const std::vector<int32_t> noted = DuckSources(p, VolumeMin);
    int16_t volume = 0;
    NoteAnnouncement(p, "sounds\\xtraball.wav");
    PlaySound(p, "sounds\\xtraball.wav", 0, true, volume);
    RestoreSources(p, noted);
  }

  // A personal best of 0 announces nothing, since there is no earlier score to beat.
  if (g.NewBestAnnounced == False16 && player.Score > g.PersonalBest && g.PersonalBest >= 1) {
    int16_t volume = 0;
    NoteAnnouncement(p, "sounds\\v_nhs.wav");
    PlaySound(p, "sounds\\v_nhs.wav", 0, false, volume);
    g.NewBestAnnounced = True16;
  }

  // Exactly 2,000,000,000 plays on; one point more ends the game.
  if (player.Score > ScoreLimit) {
    StopAllSources(p, false);
    StopSound(g.BallMoveSound);
    GameOverSequence(p);
  }
}

void AddBalls(PlayerRecord& player, int32_t balls) {
  // With 250 in reserve, adding 10 gives 255, not the 4 a byte would wrap to.
  const int64_t reserve = std::min<int64_t>(int64_t{player.BallsLeft} + balls, UINT8_MAX);
  player.BallsLeft = static_cast<uint8_t>(reserve);
}

void TraceScore(Program& p) {
  GameState& g = p.Game;
  // ScoreTraced lets the first line through even when the values equal the initial record.
  if (g.ScoreTraced && g.TracedScore == g.Player.Score && g.TracedBallsLeft == g.Player.BallsLeft) return;
  g.ScoreTraced = true;
  g.TracedScore = g.Player.Score;
  g.TracedBallsLeft = g.Player.BallsLeft;
  p.Platform.Log("score", std::to_string(g.Player.Score) + " " + std::to_string(g.Player.BallsLeft));
}

}  // namespace zem
