// Module Initialization: the program's entry, start-up and shutdown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
// Yields. The start-up sequence; skipLogo leaves out the logo phrase.
void Initialize(Program& p, bool skipLogo);
// Stops the background music and ends the program with exit code 0. Never returns.
[[noreturn]] void Shutdown(Program& p);
// Yields. Gives the window system one turn (the clock moves on, keys arrive) and tops up the
// streaming music; when the player closed the window (or a headless run reached its end) the
// program shuts down from here. Every yield of the program is a call of this one; debug builds
// abort when it is called inside a NoYieldScope (platform/NoYield.h).
void Yield(Program& p);

}  // namespace zem
