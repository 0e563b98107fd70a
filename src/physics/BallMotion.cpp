#include "physics/BallMotion.h"

#include "shell/Program.h"

namespace zem {

void EdgeClamp(Program&) {}
void BallStep(Program&) {}
void TakeCellSnapshot(Program&) {}
StepVector HeadingToStep(float) { return {}; }

}  // namespace zem
