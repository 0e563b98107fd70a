// The reset procedures of the game state.
#pragma once

namespace zem {

struct Program;

// Clears everything a table leaves behind (sounds, sources, key pairs, the ball).
void ResetTableState(Program& p);
// Starting values of a game; ends with ResetBallState.
void NewGame(Program& p);
// Starting values of one serve.
void ResetBallState(Program& p);

}  // namespace zem
