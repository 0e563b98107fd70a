// The element reactions, the ball-lock release and the wall hit.
#include "elements/CollisionProcesses.h"

#include "shell/Program.h"

namespace zem {

bool RunCellReaction(Program&, uint8_t, uint8_t) { return false; }
void BumperReaction(Program&) {}
void CalculatorReaction(Program&) {}
void LetterReaction(Program&) {}
void BallLockReaction(Program&) {}
void SoundControlReaction(Program&) {}
void AwardReaction(Program&) {}
void FlipperZoneReaction(Program&) {}
void TeleportReaction(Program&) {}
void DrainReaction(Program&, int16_t, uint8_t, uint8_t) {}
void MultiplierReaction(Program&) {}
void DelayReaction(Program&) {}
void ParamWriterReaction(Program&) {}
void BallHoldReaction(Program&) {}
void ReleaseLockedBall(Program&) {}
void WallHit(Program&, uint8_t, int16_t, int16_t, int16_t) {}

}  // namespace zem
