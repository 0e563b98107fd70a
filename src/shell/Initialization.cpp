#include "shell/Initialization.h"

#include <exception>
#include <filesystem>
#include <new>

#include "game/GameLoop.h"
#include "input/GameInput.h"
#include "menus/Menu.h"
#include "platform/NoYield.h"
#include "platform/Paths.h"
#include "settings/Registry.h"
#include "shell/Program.h"
#include "sound/Audio.h"
#include "sound/MP3Control.h"
#include "tables/FileOps.h"

namespace zem {

int Main(Program& p, const DirectGame* direct) {
  try {
    Initialize(p, direct != nullptr);
    if (direct == nullptr) MainMenu(p);
    PlayDirectGame(p, *direct);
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

void PlayDirectGame(Program& p, const DirectGame& direct) {
  // A bare name is a table of the tables folder; anything with a folder in it (or a file of that
  // name here when the tables folder has none) is a file whose folder stands for the tables folder.
  namespace fs = std::filesystem;
  const fs::path given(direct.Table);
  std::string name = direct.Table;
  auto withExtension = [](std::string n) {
    return fs::path(n).has_extension() ? n : n + ".qmt";
  };
  const bool bare = given.filename() == given && given != "." && given != "..";
  std::error_code ec;
  const bool inTables =
      bare && fs::is_regular_file(platform::ResolveProgramPath(
                                      p.Platform.ProgramFolder(), "tables\\" + withExtension(name)),
                                  ec);
  if (bare && (inTables || !fs::is_regular_file(given, ec))) {
    name = withExtension(name);
  } else {
    const fs::path file = fs::absolute(given, ec);
    p.Table.TablesFolder = file.parent_path();
    name = file.filename().string();
  }
  LoadTable(p, name);
  LoadSettings(p);
  if (direct.Mode) p.Game.GameMode = *direct.Mode;
  if (direct.Speed) p.Game.GameSpeed = *direct.Speed;
  StartGame(p);
}

void Shutdown(Program& p) {
  CloseMusic(p);
  EndProgram(p, ExitAfterShutdown);
}

void Yield(Program& p) {
  platform::AssertMayYield();  // every yield of the program passes here
  p.Platform.Yield();
  PumpMusic(p);
  if (p.Observer != nullptr) {
    platform::NoYieldScope watching("the game observer's Yielded");
    p.Observer->Yielded(p);
  }
  if (p.Platform.QuitRequested()) Shutdown(p);
}

}  // namespace zem
