// `zem-table simulate`: plays games of a table headless with an automatic player and reports what
// the ball reached, how long balls stay in play, and where it got trapped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace zem {

struct SimulateOptions {
  std::filesystem::path table;          // the .qmt file
  std::filesystem::path programFolder;  // where sounds/ lies (the folder of the executable)
  int games = 1;
  uint64_t seed = 1;                    // the automatic player's choices come from it alone
  uint8_t mode = 0;                     // GameMode: 0 accessible, 1 classic
  uint8_t speed = 0;                    // GameSpeed: 0 normal, 1 insane
};

// A ball that went TrapMs of virtual time without a drain, a shot or a change of the score is
// trapped; a game is cut at GameLimitMs. Either ends the game there.
inline constexpr uint32_t TrapMs = 5 * 60 * 1000;
inline constexpr uint32_t GameLimitMs = 30 * 60 * 1000;

struct SimulatedGame {
  int32_t score = 0;
  int balls = 0;             // balls launched
  int shots = 0;             // balls shot from a flipper zone
  uint32_t durationMs = 0;   // virtual, from the start of the game to its end (or its cut)
  bool ended = true;         // false: cut by a trap or at GameLimitMs
};

struct SimulatedCell {
  int x = 0, y = 0;
  int16_t kind = 0;
  uint64_t processed = 0;    // met by the ball, made to act by an element, or hit as a wall
  bool mustReach = false;    // a kind the ball meets (not a logic element, not a plain wall)
};

struct Trap {
  int game = 0;              // from 1
  uint32_t atMs = 0;         // virtual, since the start of that game
  int x = 0, y = 0;          // the cell under the ball
  int16_t kind = 0;          // that cell's kind
};

struct SimulationReport {
  std::string table;         // the file's name
  SimulateOptions options;
  std::vector<SimulatedGame> games;
  std::vector<SimulatedCell> cells;  // every non-empty cell, x outer, y inner
  std::vector<Trap> traps;
  double meanBallMs = 0.0;   // mean virtual time from a launch to the ball's end
  uint64_t virtualMs = 0;    // all games together

  // The cells of kinds the ball meets that no game processed.
  std::vector<SimulatedCell> NeverReached() const;
};

struct SimulationFailure {
  std::string message;       // the table's error, or why the simulation could not start
};

// Plays the games; a failure when the table is broken (its message says where).
std::variant<SimulationReport, SimulationFailure> Simulate(const SimulateOptions& options);

// The report for a person, and the same as one JSON object.
std::string SimulationReportText(const SimulationReport& report);
std::string SimulationReportJson(const SimulationReport& report);

}  // namespace zem
