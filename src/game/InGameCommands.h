// The player's commands while a ball is in play: flipper clicks, ambience volume, the last letter,
// spoken score and balls, pause, the key list, the last announcement again, tilt and giving up.
// Every command acts once per press.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The clips of the in-game key list, relative to the sounds folder: each flipper of the table's
// key pairs with the keys that work it, then every other command of play with its key.
std::vector<std::string> KeyListClips(const Program& p);
// Yields. F9: speaks KeyListClips with the sources ducked; any key pressed ends it (and does
// nothing else).
void SpeakKeyList(Program& p);

}  // namespace zem
