// Module Audio: the sound engine, the long-lived slots and the phrase players.
#pragma once

#include "sound/SoundBuffer.h"

namespace zem {

struct Program;

struct SoundState {
};

}  // namespace zem
