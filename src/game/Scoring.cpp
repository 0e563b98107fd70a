#include "game/Scoring.h"

#include "shell/Program.h"

namespace zem {

// Temporary bodies: points are added as given.
void AddScore(Program& p, int32_t points, int16_t, int16_t) { p.Game.Player.Score += points; }
void TraceScore(Program&) {}

}  // namespace zem
