#include "physics/AimSweep.h"

#include "shell/Program.h"

namespace zem {

void AimSweepRightToLeft(Program&) {}
void AimSweepLeftToRight(Program&) {}

}  // namespace zem
