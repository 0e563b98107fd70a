// The start-up sequence of the program, up to the first menu or game.
#pragma once

#include <string>

#include "platform/MessageVoice.h"

namespace zem {

struct Program;

// The message when no sound output opens: the sound system's reason, in its own words without a
// closing full stop, and what to look at; said without the reason.
platform::Message NoSoundOutputMessage(std::string reason);

// Makes the sound engine and the message boxes' voice, starts the engine and preloads the five game sounds; ends the program when no sound
// output can be opened, telling the player why (the platform's reason) and what to check.
void InitSound(Program& p);
// Loads ballmove, ScanBeep, Flipper, ScanWait and ProxBeep into their slots.
void PreloadGameSounds(Program& p);
// Yields. The start-up sequence; skipLogo leaves out the logo phrase.
void Initialize(Program& p, bool skipLogo);
// Loads the five menu slots, in the order MenuLoop, BuildLoop, ArcadeLoop, MenuSelectSound,
// SfxSound; a missing file ends the program.
void LoadMenuSounds(Program& p);

}  // namespace zem
