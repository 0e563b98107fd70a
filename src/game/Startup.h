// The start-up sequence of the program, up to the first menu or game.
#pragma once

namespace zem {

struct Program;

// Starts the sound engine and preloads the five game sounds; ends the program when no sound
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
