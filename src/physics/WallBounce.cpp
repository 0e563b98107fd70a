#include "physics/WallBounce.h"

#include "shell/Program.h"

namespace zem {

bool WallNearby(Program&) { return false; }
void Bounce(Program&) {}
void BreakBounceLoop(Program&) {}

}  // namespace zem
