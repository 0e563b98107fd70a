// Wall bounce: any cell with a wall byte can be a wall, switched by a table variable. The coarse
// test reverses a ball found inside a wall; the bounce reflects the heading off the centre cell and
// its four neighbours, with a random spread on head-on hits and a guard against repeated bounces.
#pragma once

namespace zem {

struct Program;

// True when the centre cell or a neighbour is a wall now; a wall at the centre turns the ball by
// 64 (wrapping by 127).
bool WallNearby(Program& p);
// Yields. Reflects the heading off every active wall around the ball (centre, S, N, W, E) and runs
// the wall-hit reaction of each.
void Bounce(Program& p);
// Records the heading in the history and nudges it by 10 for every repeat of the latest pair.
void BreakBounceLoop(Program& p);

}  // namespace zem
