// Scoring and extra balls: AddScore is the only way points are awarded.
#pragma once

#include <cstdint>

namespace zem {

struct Program;
struct PlayerRecord;

// Yields. Adds points awarded by the cell (x, y) (x = y = 0: the cell the collision dispatch is
// processing): the cell's own points and the multiplier apply; an extra ball per 10,000,000
// crossed, the new-best phrase once a game, and game over above 2,000,000,000.
void AddScore(Program& p, int32_t points, int16_t x, int16_t y);
// Adds balls (0 or more) to the player's reserve, which stops at 255 instead of wrapping. Every
// way of giving balls back goes through it; the caller writes the score line.
void AddBalls(PlayerRecord& player, int32_t balls);
// Writes "score <score> <ballsLeft>" to the trace when either differs from the last such line.
// Call it right after changing Player.Score or Player.BallsLeft.
void TraceScore(Program& p);

}  // namespace zem
