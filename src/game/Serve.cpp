#include "game/Serve.h"

#include "shell/Program.h"

namespace zem {

bool ServeBall(Program& p) { (void)p; return false; }
void LoseBall(Program& p) { (void)p; }

}  // namespace zem
