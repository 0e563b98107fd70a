/*
 * Runs the program from start-up to its exit code and works out which table a command line means.
 * Main wraps the run in one try block, so an end of the program arrives as a ProgramEnd exception
 * carrying its exit code, while other standard exceptions become a message box and the failure
 * code. PlayDirectGame turns the given text into a table name and, if need be, a new tables
 * folder, then loads the table, its settings and the run's overrides, in that order.
 */
#include "shell/Initialization.h"

#include <exception>
#include <filesystem>
#include <new>

#include "game/GameLoop.h"
#include "game/GameSettings.h"
#include "game/GameState.h"
#include "game/GameTable.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "menus/Menu.h"
#include "music/MP3Control.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "tables/FileOps.h"
#include "tables/Table.h"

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
    // std::bad_alloc derives from std::exception, so this handler has to stand before the general
    // one to be reached.
    p.Platform.MessageBox("Out of memory.");
  } catch (const std::exception& e) {
    p.Platform.MessageBox(platform::Message{std::string("Unexpected error: ") + e.what(),
                                            "An unexpected error has occurred, and the game must end.",
                                            platform::MessageTopic::Game});
  }
  return ExitAfterFailure;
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
  // "space" equals its own filename and is bare, "games/space.qmt" is not. "." and ".." equal
  // theirs too, so they are ruled out by hand.
  const bool bare = given.filename() == given && given != "." && given != "..";
  std::error_code ec;
  const bool inTables =
      bare && fs::is_regular_file(platform::ResolveProgramPath(
                                      p.Platform.ProgramFolder(), "tables\\" + withExtension(name)),
                                  ec);
  // The tables folder wins over a file of the same name here. A bare name found in neither place
  // stays a table name, so LoadGameTable is what meets the missing file.
  if (bare && (inTables || !fs::is_regular_file(given, ec))) {
    name = withExtension(name);
  } else {
    const fs::path file = fs::absolute(given, ec);
    p.Table.TablesFolder = file.parent_path();
    name = file.filename().string();
  }
  LoadGameTable(p, name);
  LoadSettings(p);
  // Set after LoadSettings, which would otherwise overwrite the overrides with the stored values.
  if (direct.Mode) p.Game.GameMode = *direct.Mode;
  if (direct.Speed) p.Game.GameSpeed = *direct.Speed;
  StartGame(p);
}

}  // namespace zem
