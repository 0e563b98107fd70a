// Module Menu: the menu sounds every menu shares, and the menus.
#pragma once

#include "sound/SoundBuffer.h"

namespace zem {

struct Program;

// The menu slots, loaded once at start-up and kept for the whole run.
struct MenuState {
  SoundHandle MenuLoop;         // main menu background, looping
  SoundHandle BuildLoop;        // options menu background, looping
  SoundHandle ArcadeLoop;       // table selection ambience, looping
  SoundHandle MenuSelectSound;  // click played before each item phrase
  SoundHandle SfxSound;         // transition effect at shutdown and in the options menu
};

// Loads the five menu slots, in the order MenuLoop, BuildLoop, ArcadeLoop, MenuSelectSound,
// SfxSound; a missing file ends the program.
void LoadMenuSounds(Program& p);

}  // namespace zem
