// The start-up sequence of the program, up to the first menu or game.
#pragma once

namespace zem {

struct Program;

// The start-up sequence; skipLogo leaves out the logo phrase.
void Initialize(Program& p, bool skipLogo);
// Loads the five menu slots, in the order MenuLoop, BuildLoop, ArcadeLoop, MenuSelectSound,
// SfxSound; a missing file ends the program.
void LoadMenuSounds(Program& p);

}  // namespace zem
