#include "game/GameOver.h"

#include "shell/Program.h"

namespace zem {

// Temporary bodies: the game simply ends.
void GameOverSequence(Program& p) {
  p.Game.BallInPlay = False16;
  p.Game.GameOver = True16;
}
void RecordPersonalBest(Program&) {}

}  // namespace zem
