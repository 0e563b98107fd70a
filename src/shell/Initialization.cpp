#include "shell/Initialization.h"

#include <exception>
#include <new>

#include "input/GameInput.h"
#include "menus/Menu.h"
#include "shell/Program.h"
#include "sound/Audio.h"
#include "sound/MP3Control.h"

namespace zem {

int Main(Program& p) {
  try {
    Initialize(p, false);
    // The main menu takes over here; until it does, the program ends after the logo.
    Shutdown(p);
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  } catch (const std::bad_alloc&) {
    p.Platform.MessageBox("Out of memory.");
  } catch (const std::exception& e) {
    p.Platform.MessageBox(std::string("Unexpected error: ") + e.what());
  }
  return ExitAfterFailure;
}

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

void Shutdown(Program& p) {
  CloseMusic(p);
  EndProgram(p, ExitAfterShutdown);
}

void Yield(Program& p) {
  p.Platform.Yield();
  PumpMusic(p);
  if (p.Platform.QuitRequested()) Shutdown(p);
}

}  // namespace zem
