#include "game/SpokenNumbers.h"

namespace zem {

// The spoken numbers come with the game flow; until then asking for the score says nothing.
void SpeakScore(Program&, bool) {}

}  // namespace zem
