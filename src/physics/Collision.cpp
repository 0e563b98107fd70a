#include "physics/Collision.h"

#include "shell/Program.h"

namespace zem {

void ProcessCell(Program&, bool, uint8_t, uint8_t) {}
void ApplyCellActions(Program&, uint8_t, uint8_t) {}

}  // namespace zem
