#include "game/Startup.h"

#include <cstdint>

#include "game/GameState.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "menus/MenuState.h"
#include "program/Program.h"
#include "sound/Audio.h"

namespace zem {

void Initialize(Program& p, bool skipLogo) {
  InitSound(p);
  InitKeyboard(p);
  LoadMenuSounds(p);
  p.Game.DelayShort = 100;
  p.Game.DelayLong = 200;
  CreateSoundBuffer(p, p.Game.PausedLoopSound, "pausedLp.wav");
  p.Game.PendingActions.assign(1, PendingAction{});
  if (!skipLogo) {
    int16_t volume = 0;
    PlaySound(p, "\\sounds\\logo.wav", 0, true, volume);
  }
}

void LoadMenuSounds(Program& p) {
  CreateSoundBuffer(p, p.Menu.MenuLoop, "Menu\\Background\\menuloop.wav");
  CreateSoundBuffer(p, p.Menu.BuildLoop, "Menu\\Background\\buildloop.wav");
  CreateSoundBuffer(p, p.Menu.ArcadeLoop, "Menu\\Background\\arcade.wav");
  CreateSoundBuffer(p, p.Menu.MenuSelectSound, "Menu\\MenuSelect.wav");
  CreateSoundBuffer(p, p.Menu.SfxSound, "Menu\\sfx.wav");
}

}  // namespace zem
