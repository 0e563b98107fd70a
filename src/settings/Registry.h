// Module Registry: the settings store. Until it is built, the values a game start reads come back
// as their defaults through the calls below.
#pragma once

#include <cstdint>

namespace zem {

struct Program;

// The loaded table's stored personal high score, in points (0 when none is stored).
int32_t ReadPersonalBest(Program& p);
// The loaded table's stored ambience volume, hundredths of a decibel (section "AMB", default 0).
int16_t ReadAmbienceVolume(Program& p);

}  // namespace zem
