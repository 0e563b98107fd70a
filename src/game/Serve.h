// The serve of every ball, its launch with Space, and the rule by which a ball leaves play.
#pragma once

namespace zem {

struct Program;

// Yields. Serves one ball: resets the ball, plays the ready phrase, then waits for Space (launch:
// true) or Escape (the player gives up: false), speaking score and balls on F6/F7 and taunting
// every minute.
bool ServeBall(Program& p);
// Yields. The ball-loss rule (drain, tilt): with balls in reserve one is taken and BallInPlay turns
// false; with none the game-over sequence runs. Writes "ball lost" to the trace.
void LoseBall(Program& p);

}  // namespace zem
