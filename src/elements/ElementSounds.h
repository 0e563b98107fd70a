// Sound helpers shared by the element logic and the element reactions.
#pragma once

#include <cstdint>

#include "sound/SoundBuffer.h"

namespace zem {

struct Program;

// A mono copy of the buffer of the first source of cell (x, y); empty when the cell has no source
// (or its source has no buffer).
SoundHandle FirstSourceCopy(Program& p, int x, int y);
// The table's default sound of a kind (its KindSound name looked up in TableSounds); empty when the
// table has none. Kinds outside 0..24 are Empty's.
SoundHandle KindSoundOf(Program& p, int kind);
// Plays h once from where its cursor stands and keeps it alive until it has ended.
void PlayOnceKept(Program& p, SoundHandle h);

}  // namespace zem
