#include "menus/Menu.h"

#include "shell/Program.h"
#include "sound/Audio.h"

namespace zem {

void LoadMenuSounds(Program& p) {
  CreateSoundBuffer(p, p.Menu.MenuLoop, "Menu\\Background\\menuloop.wav");
  CreateSoundBuffer(p, p.Menu.BuildLoop, "Menu\\Background\\buildloop.wav");
  CreateSoundBuffer(p, p.Menu.ArcadeLoop, "Menu\\Background\\arcade.wav");
  CreateSoundBuffer(p, p.Menu.MenuSelectSound, "Menu\\MenuSelect.wav");
  CreateSoundBuffer(p, p.Menu.SfxSound, "Menu\\sfx.wav");
}

}  // namespace zem
