// The menu slots: the record the menus share with the game and the table loader, which play
// them too (the transition effect, the selection ambience), and the start-up, which loads them.
// Declared here, below all of them, so that each reads it from a folder below its own.
#pragma once

#include <filesystem>

#include "sound/SoundBuffer.h"

namespace zem {

// The menu slots, loaded once at start-up and kept for the whole run.
struct MenuState {
  SoundHandle MenuLoop;         // main menu background, looping
  SoundHandle BuildLoop;        // options menu background, looping
  SoundHandle ArcadeLoop;       // table selection ambience, looping
  SoundHandle MenuSelectSound;  // click played before each item phrase
  SoundHandle SfxSound;         // transition effect at shutdown and in the options menu
  // The player's own tables folder, beside the program's: empty for
  // $XDG_DATA_HOME/zem-pinball/tables (~/.local/share/... when unset). Kept for the whole run.
  std::filesystem::path UserTablesFolder;
};

}  // namespace zem
