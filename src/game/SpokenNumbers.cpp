#include "game/SpokenNumbers.h"

namespace zem {

// Temporary bodies: nothing is spoken yet.
void SpeakNumber(Program&, int32_t) {}
void SpeakScore(Program&, bool) {}
void SpeakBallsLeft(Program&) {}
std::vector<int32_t> DuckSources(Program&, int32_t) { return {}; }
void RestoreSources(Program&, const std::vector<int32_t>&) {}

}  // namespace zem
