// Module CollisionProcesses: what each element kind does when the ball meets it (or an element makes
// it act as if met), the release of locked balls and the reaction to a wall hit. The collision
// dispatch calls these on the program's single thread; "the cell" below is the cell it processes,
// (CellOf(CurrentX), CellOf(CurrentY)), and P(k) its copy of that cell's parameters.
#pragma once

#include <cstdint>

namespace zem {

struct Program;

// Yields. The reaction of the processed cell's kind (KindC) for the cell (x, y) being processed:
// kinds without a reaction do nothing. A FlipperZone first records (x, y) as ZoneX, ZoneY and
// reacts only while FlipperMissed is false. A BallLock reacts, then applies the cell's variable
// actions, and the result is true: the processing ends there (no points, the last cell is not
// updated).
bool RunCellReaction(Program& p, uint8_t x, uint8_t y);

// Yields. Pitch and points that grow with the ball's step delay, in up to five levels.
void BumperReaction(Program& p);
// flags(P(1)) = (flags(P(8)) op P(4)) + (counters(P(9)) op P(7)), only if the cell is active.
void CalculatorReaction(Program& p);
// Yields. Lights one letter of a word; a completed word sets its flag.
void LetterReaction(Program& p);
// Yields. Holds the ball for the lock's sound, then locks it and serves a new ball, or (a lock that
// only pauses, or a full one) lets it roll on; with fewer than two balls in reserve the game is
// over.
void BallLockReaction(Program& p);
// Changes the volume and frequency of another cell's sound, or stops it.
void SoundControlReaction(Program& p);
// Yields. Awards points always, once, or every n-th time, by the cell's option.
void AwardReaction(Program& p);
// Catches the ball in a flipper zone (the game loop and the shot routines take over).
void FlipperZoneReaction(Program& p);
// Moves the ball to (P(1), P(2)) with the heading of the cell's params(3).
void TeleportReaction(Program& p);
// Yields. Decides whether the ball is lost (mode 0 from the ball meeting the cell at (x, y), -1
// from a rule: lost whatever the cell says), then plays the drain and takes the ball out of play.
void DrainReaction(Program& p, int16_t mode, uint8_t x, uint8_t y);
// Starts the score multiplier.
void MultiplierReaction(Program& p);
// Schedules the cell's on-hit variable actions to run after its delay (unless already pending).
void DelayReaction(Program& p);
// Writes a parameter of another cell and up to two variables.
void ParamWriterReaction(Program& p);
// Holds the ball until a flag has a value; the element logic releases it elsewhere.
void BallHoldReaction(Program& p);

// Yields. One ball freed from the ball lock back into reserve (the dispatch calls it while the
// lock's release condition holds and balls are trapped).
void ReleaseLockedBall(Program& p);
// Yields. The ball bounced off the wall cell (x, y) of this kind; strength is its params(1) (0 for
// the cell under the ball). Sounds the wall, applies a kicker's kick, the cell's actions and
// points; the same wall hit again within 100 ms does nothing.
void WallHit(Program& p, uint8_t kind, int16_t strength, int16_t x, int16_t y);

}  // namespace zem
