// Module Menu: the menu sounds and the menus.
#pragma once

#include "sound/SoundBuffer.h"

namespace zem {

struct Program;

// The menu slots, loaded once at start-up and kept for the whole run.
struct MenuState {
  SoundHandle MenuLoop;         // main menu background, looping
  SoundHandle BuildLoop;        // options menu background, looping
  SoundHandle ArcadeLoop;       // table selection ambience, looping
  SoundHandle MenuSelectSound;  // click before each item phrase
  SoundHandle SfxSound;         // transition effect
};

}  // namespace zem
