#include "settings/Registry.h"

namespace zem {

// The settings store fills these; until it exists every table reads its default.
int32_t ReadPersonalBest(Program&) { return 0; }
int16_t ReadAmbienceVolume(Program&) { return 0; }

}  // namespace zem
