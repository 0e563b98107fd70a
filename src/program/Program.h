// The program context: every piece of program-wide state, one record per subsystem. Main makes
// one Program and passes it by reference to every procedure that reads or changes that state.
// Two Programs side by side share nothing.
//
// This header names the records and includes none of them: each record is declared in its own
// folder (SoundState in sound/Audio.h, GameState in game/GameState.h, ...), and a file includes
// the headers of the records it reads, so that a change to one subsystem's header rebuilds that
// subsystem and its users. The records themselves are made in one block by the constructor
// (program/ProgramRecords.cpp), in the order of the members below, and let go in reverse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/MessageVoice.h"
#include "program/Common.h"

namespace platform {
class Platform;
}

namespace zem {

struct SoundState;
struct SystemVoiceState;
struct MusicState;
struct KeyboardState;
struct GameState;
struct SourceState;
struct ElementState;
struct MenuState;
struct SettingsState;
struct PreferencesState;
struct KrsState;
struct PhysicsState;
struct TableState;
class GameObserver;
struct ProgramRecords;

struct Program {
  explicit Program(platform::Platform& platform);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

 private:
  // The block that holds every record below; made first, let go last.
  std::unique_ptr<ProgramRecords> records_;

 public:
  platform::Platform& Platform;  // kept for the whole run
  Random Rng;                    // kept for the whole run
  // The sound engine comes first: every record below holds buffer handles, and they are released
  // before the engine goes.
  SoundState& Sound;
  SystemVoiceState& SystemSpeech;
  MusicState& Music;
  KeyboardState& Keys;
  GameState& Game;
  SourceState& Sources;
  ElementState& Elements;
  MenuState& Menu;
  SettingsState& Settings;
  PreferencesState& Prefs;
  KrsState& Krs;
  PhysicsState& Physics;
  // An onlooker inside the program (the automatic player of a simulation); none in a player's
  // game. Kept for the whole run; not owned.
  GameObserver* Observer = nullptr;
  // What the song player does at every Yield and at Shutdown: set by OpenMusic, none before (a
  // program that never opened a song has nothing to keep going or to close).
  void (*MusicYield)(Program& p) = nullptr;
  void (*MusicShutdown)(Program& p) = nullptr;
  // The table comes last, its grid at its end: the small records above, which every pass of a
  // loop reads, then share a few pages.
  TableState& Table;
};

// Thrown by EndProgram and caught only by Main: the program is ending with this exit code.
struct ProgramEnd {
  int exitCode;
};

// Exit codes of the program.
inline constexpr int ExitAfterShutdown = 0;
inline constexpr int ExitAfterFailure = 1;   // a failure whose message was shown
inline constexpr int ExitBadCommandLine = 2; // a bad command line or keys file

// The one way to end the program: shows the message (if any) in a message box, then unwinds to
// Main, which returns the exit code.
[[noreturn]] void EndProgram(Program& p, int exitCode, const std::string& message = {});
// The same with a message that is said in plainer words than it is shown.
[[noreturn]] void EndProgram(Program& p, int exitCode, const platform::Message& message);
// Stops the background music and ends the program with exit code 0. Never returns.
[[noreturn]] void Shutdown(Program& p);
// Yields. Gives the window system one turn (the clock moves on, keys arrive) and tops up the
// streaming music; when the player closed the window (or a headless run reached its end) the
// program shuts down from here. Every yield of the program is a call of this one; debug builds
// abort when it is called inside a NoYieldScope (platform/NoYield.h).
void Yield(Program& p);

}  // namespace zem
