// `zem-table simulate`: plays games of a table headless with an automatic player and reports what
// the ball reached, how long balls stay in play, where it got trapped, and how well aiming by ear
// works: what the aim sweeps announce and whether the shots meet what was announced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace zem {

// Who plays. The random player presses at a random moment of every key window and aim sweep; the
// ear player knows only what it hears (the sweep's announcements, the key window's cue) and presses
// its reaction time after the announcement of the element it aims at.
enum class SimulatedPlayer : uint8_t { Random, Ear };

struct SimulateOptions {
  std::filesystem::path table;          // the .qmt file
  std::filesystem::path programFolder;  // where sounds/ lies (the folder of the executable)
  int games = 1;
  uint64_t seed = 1;                    // the automatic player's choices come from it alone
  uint8_t mode = 0;                     // GameMode: 0 accessible, 1 classic
  uint8_t speed = 0;                    // GameSpeed: 0 normal, 1 insane
  SimulatedPlayer player = SimulatedPlayer::Random;
  uint32_t reactionMs = 300;            // the ear player's reaction time, drawn ±ReactionJitterMs
  // The names of the table sounds the ear player aims at when a sweep announces them, most wanted
  // first (a table source's aimTargets); empty: the first element a sweep announces.
  std::vector<std::string> aimTargets;
  // When set, every game is played in a program of its own, as `zem-pinball --table FILE` plays
  // one, and its journal written there (game-<n>.journal), for `zem-pinball --replay`.
  std::filesystem::path journalDir;
};

inline constexpr uint32_t ReactionJitterMs = 50;
// A lost ball is a silent drain when no sound started once within this time before the ball met
// the drain (or was lost, when it met none) and the moment it was lost.
inline constexpr uint32_t SilentDrainMs = 200;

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

// What the aim sweeps of one flipper zone (every zone cell of one key pair), or of the whole table,
// announced and what their shots met. A sweep is one pass over the zone's range; a full sweep is one
// that ran to its end without a press.
struct ZoneFigures {
  int32_t keyPair = 0;
  int32_t keyA = 0, keyB = 0;            // the pair's key codes
  uint64_t sweeps = 0;                   // passes begun
  uint64_t fullSweeps = 0;
  uint64_t announcements = 0;            // in every pass
  uint64_t fullSweepAnnouncements = 0;   // in the full ones
  int64_t fewestPerFullSweep = -1;       // -1: no full sweep
  int64_t mostPerFullSweep = -1;
  int64_t shortestGapMs = -1;            // between two announcements' starts in one sweep; -1: none
  uint64_t cut = 0;                      // announcements the next one began before their end
  uint64_t shots = 0;
  // Shots at an announced element: the ear player's at its target; the random player's shots after
  // any announcement, at the element announced closest before the press.
  uint64_t aimedShots = 0;
  uint64_t hits = 0;                     // aimed shots whose ball met that element's cell before
                                         // it next reached a flipper zone or was lost
  uint64_t wallShots = 0;                // shots whose first three steps hit a wall
  uint64_t aimedWallShots = 0;           // aimed ones among them

  double AnnouncementsPerFullSweep() const;  // 0 without full sweeps
  double HitRate() const;                    // hits / aimedShots, 0 without aimed shots
};

struct SimulationReport {
  std::string table;         // the file's name
  SimulateOptions options;
  std::vector<SimulatedGame> games;
  std::vector<SimulatedCell> cells;  // every non-empty cell, x outer, y inner
  std::vector<Trap> traps;
  double meanBallMs = 0.0;   // mean virtual time from a launch to the ball's end
  uint64_t virtualMs = 0;    // all games together

  std::vector<ZoneFigures> zones;  // by key pair, in the order the ball first reached them
  ZoneFigures allZones;            // all zones together (keyPair, keyA, keyB 0)
  uint64_t ballsNeverAtZone = 0;   // launched balls that never reached a flipper zone
  uint64_t ballsLost = 0;
  uint64_t silentDrains = 0;       // lost balls with no sound started once near the drain
  uint64_t ballsGivenBack = 0;     // drains met that kept the ball in play
  uint64_t silentGivenBack = 0;    // of them, with no sound started within SilentDrainMs of the meet

  // The cells of kinds the ball meets that no game processed.
  std::vector<SimulatedCell> NeverReached() const;
  // The median of the games' scores (the mean of the two middle ones for an even count).
  double MedianScore() const;
};

struct SimulationFailure {
  std::string message;       // the table's error, or why the simulation could not start
};

// Yields. Plays the games, each on a headless program of its own whose end stays inside it; a
// failure when the table is broken (its message says where).
std::variant<SimulationReport, SimulationFailure> Simulate(const SimulateOptions& options);

// The report for a person, and the same as one JSON object.
std::string SimulationReportText(const SimulationReport& report);
std::string SimulationReportJson(const SimulationReport& report);

}  // namespace zem
