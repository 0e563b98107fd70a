// What the game tells an onlooker that plays or watches it from inside the program: the automatic
// player of `zem-table simulate` presses its keys from here and counts what the ball reached. A
// player's game has none (Program::Observer is null), and every call below is guarded by that.
#pragma once

#include <cstdint>
#include <string>

namespace zem {

struct Program;

class GameObserver {
 public:
  virtual ~GameObserver() = default;
  // After every yield of every loop (the clock has advanced, the keys have been applied). Runs
  // inside the yield, so it must not yield itself (debug builds abort when it does).
  virtual void Yielded(Program& p) = 0;
  // A serve begins (before its ready phrase).
  virtual void Serving(Program& p) = 0;
  // The serve waits for Space.
  virtual void ServeWaiting(Program& p) = 0;
  // The game is over and waits for any key.
  virtual void GameOverWaiting(Program& p) = 0;
  // The ball was launched with Space.
  virtual void Launched(Program& p) = 0;
  // The classic key window of a zone opened: keyA or keyB (0 = none) within windowMs shoots.
  virtual void KeyWindowOpened(Program& p, int32_t keyA, int32_t keyB, uint32_t windowMs) = 0;
  // An aim sweep began, keyA or keyB shooting; each direction of it comes with the number of
  // directions of one pass over its range.
  virtual void SweepStarted(Program& p, uint8_t keyA, uint8_t keyB, int32_t directions) = 0;
  // The sweep moved to its next direction.
  virtual void SweepDirection(Program& p) = 0;
  // One pass of the sweep over its range began (every sweep repeats its pass until a shot).
  virtual void SweepPassBegan(Program& p) = 0;
  // The pass ran to its end without a shot.
  virtual void SweepPassEnded(Program& p) = 0;
  // The sweep announced the element at cell (x, y) with the table sound sound, which lasts
  // lengthMs at the rate it plays at; the one before, if still sounding, stops now.
  virtual void AnnouncementStarted(Program& p, uint8_t x, uint8_t y, const std::string& sound,
                                   uint32_t lengthMs) = 0;
  // The sweep shot the ball.
  virtual void Shot(Program& p) = 0;
  // Cell (x, y) was processed: met by the ball, made to act by an element, or hit as a wall.
  virtual void CellProcessed(Program& p, uint8_t x, uint8_t y) = 0;
  // The ball stepped onto cell (x, y) and met it (before the cell reacts).
  virtual void BallMet(Program& p, uint8_t x, uint8_t y) = 0;
  // The ball bounced off the wall of cell (x, y).
  virtual void WallBounced(Program& p, int16_t x, int16_t y) = 0;
  // A ball was lost (a drain, a tilt), before the balls left are counted down.
  virtual void BallLost(Program& p) = 0;
};

}  // namespace zem
