// The flipper aim sweep: with the ball held in a flipper zone, a ray turns about the ball in steps
// of 1.4 degrees; each direction sounds the element the ray reaches (or a scan beep), panned by
// the sweep's progress, and a press of the zone's key shoots the ball along the sounding direction.
#pragma once

namespace zem {

struct Program;

// Yields. Sweeps from the right-hand end of the zone's range to the left, repeating until a shot, a
// drained ball or the end of the game.
void AimSweepRightToLeft(Program& p);
// Yields. The same from the left-hand end to the right.
void AimSweepLeftToRight(Program& p);

}  // namespace zem
