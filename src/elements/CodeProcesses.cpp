// The per-pass element logic.
#include "elements/CodeProcesses.h"

#include "shell/Program.h"

namespace zem {

void RunAndGates(Program&) {}
void RunCopiers(Program&) {}
void RunSensors(Program&) {}
void RunPendingActions(Program&) {}
void RunRules(Program&) {}
void StraightShotCheck(Program&) {}
void RunKeySwitches(Program&) {}
void RunGates(Program&) {}
void RunRemoteTriggers(Program&) {}
void ReleaseHeldBall(Program&) {}
void CheckMultiplierEnd(Program&) {}

void RunElementLogic(Program& p) {
  RunAndGates(p);
  RunCopiers(p);
  RunSensors(p);
  RunPendingActions(p);
  RunRules(p);
  StraightShotCheck(p);
  RunKeySwitches(p);
  RunGates(p);
  RunRemoteTriggers(p);
  ReleaseHeldBall(p);
  if (p.Game.MultiplierOn != 0) CheckMultiplierEnd(p);
}

}  // namespace zem
