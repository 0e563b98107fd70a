// The player's commands while a ball is in play: flipper clicks, ambience volume, the last letter,
// spoken score and balls, pause, tilt and giving up. Every command acts once per press.
#pragma once

#include <cstdint>

namespace zem {

struct Program;

// Yields. One pass of command handling (it polls the keyboard itself). flipperKeysOff leaves out
// the flipper click; tiltOff and escapeOff (Booleans, -1 true) leave out tilt and giving up.
void InGameCommands(Program& p, bool flipperKeysOff, int16_t& tiltOff, int16_t& escapeOff);
// The flipper click of the first active zone of a key pair whose key was just pressed.
void FlipperKeys(Program& p);
// Yields. Silences every source and waits for F8 again; then gives the sources back their
// volumes.
void PauseGame(Program& p);

}  // namespace zem
