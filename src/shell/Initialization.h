// Module Initialization: the program's entry, start-up and shutdown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game/Startup.h"

namespace zem {

struct Program;

// One game played straight from the command line instead of through the menus.
struct DirectGame {
  std::string Table;             // a table of the tables folder ("space" or "space.qmt"), or a
                                 // path to a ".qmt" file anywhere
  std::optional<uint8_t> Mode;   // GameMode for this run only (the store keeps its own)
  std::optional<uint8_t> Speed;  // GameSpeed for this run only
};

// Yields. The program's entry: Initialize, then the main menu (or, with direct, that one game
// without the logo), until the program ends. Returns the exit code (0 after Shutdown, 1 after a
// failure whose message was shown).
int Main(Program& p, const DirectGame* direct = nullptr);
// Yields. Loads the direct game's table, reads its stored settings, applies the run's overrides
// and plays one game with StartGame.
void PlayDirectGame(Program& p, const DirectGame& direct);

}  // namespace zem
