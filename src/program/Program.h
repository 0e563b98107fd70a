// The program context: every piece of program-wide state, one record per subsystem. Main makes
// one Program and passes it by reference to every procedure that reads or changes that state.
// Two Programs side by side share nothing.
#pragma once

#include <cstdint>
#include <string>

#include "elements/ElementState.h"
#include "input/GameInput.h"
#include "menus/Menu.h"
#include "physics/BallMotion.h"
#include "platform/Platform.h"
#include "scoreboard/Krs.h"
#include "settings/Registry.h"
#include "program/GameObserver.h"
#include "program/Common.h"
#include "sound/Audio.h"
#include "music/MP3Control.h"
#include "sound/SoundSources.h"
#include "tables/Table.h"

namespace zem {

struct Program {
  explicit Program(platform::Platform& platform) : Platform(platform) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  platform::Platform& Platform;  // kept for the whole run
  Random Rng;                    // kept for the whole run
  // The sound engine comes first: every record below holds buffer handles, and they are released
  // before the engine goes.
  SoundState Sound;
  MusicState Music;
  KeyboardState Keys;
  GameState Game;
  SourceState Sources;
  ElementState Elements;
  MenuState Menu;
  SettingsState Settings;
  KrsState Krs;
  PhysicsState Physics;
  // An onlooker inside the program (the automatic player of a simulation); none in a player's
  // game. Kept for the whole run; not owned.
  GameObserver* Observer = nullptr;
  // The table comes last, its grid at its end: the small records above, which every pass of a
  // loop reads, then share a few pages.
  TableState Table;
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

}  // namespace zem
