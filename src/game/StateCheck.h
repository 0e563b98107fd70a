// The check value a journal holds once a second of the game (platform/Journal.h): a replay that
// went another way does not match it.
#pragma once

#include <cstdint>

namespace zem {

struct Program;

// A digest of the game's records (the ball, the player, the game's flags and counters, the table's
// variables and letters, the volume, pan and rate of its sources and of the menus' loops), with no
// address and no tick count in it.
uint64_t StateCheck(Program& p);

}  // namespace zem
