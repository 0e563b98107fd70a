// The settings menu's rows for how the game sounds: a volume for each kind of sound, mono and the
// balance. Every change is stored and given to the sound engine at once.
#pragma once

#include "settings/Preferences.h"

namespace zem {

struct Program;

// Yields. "minus 12 decibels", "0 decibels", "6 decibels": the kind's volume.
void SpeakVolume(Program& p, SoundKind kind);
// The kind's volume 2 dB up (direction +1) or down (-1), within -30..6 dB.
void ChangeVolume(Program& p, SoundKind kind, int direction);
// The same as row functions, one per kind.
template <SoundKind K>
void SpeakVolumeOf(Program& p) {
  SpeakVolume(p, K);
}
template <SoundKind K>
void ChangeVolumeOf(Program& p, int direction) {
  ChangeVolume(p, K, direction);
}

// Yields. "on" or "off".
void SpeakMono(Program& p);
// Either direction turns mono on or off.
void ChangeMono(Program& p, int direction);

// Yields. "left 3", "centre", "right 10".
void SpeakBalance(Program& p);
// One step right (+1) or left (-1), within all left .. all right.
void ChangeBalance(Program& p, int direction);

}  // namespace zem
