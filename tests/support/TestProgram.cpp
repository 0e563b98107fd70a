/*
 * Builds a headless program whose trace stays in memory and whose settings, user tables and speech
 * cache share one fresh temporary folder, which the destructor deletes.
 */
#include "support/TestProgram.h"

#include "settings/Registry.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"
#include "sound/SoundEngine.h"

#include <cstdlib>
#include <string>

namespace zem::test {

std::filesystem::path ProgramDir() { return ZEM_PROGRAM_DIR; }

TestProgram::TestProgram(platform::HeadlessOptions options, std::filesystem::path programFolder)
    : platform(std::move(programFolder), [&] {
        // Overrides whatever the caller passed, before the options move into the platform.
        options.messagesToStderr = false;
        return std::move(options);
      }()),
      p(platform) {
  platform.TraceLog().KeepInMemory(true);
  std::string folder = (std::filesystem::temp_directory_path() / "zem-settings-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the folder's name is known only after it succeeds.
  if (mkdtemp(folder.data()) != nullptr) storeFolder = folder;
  p.Settings.StorePath = storeFolder / "zem-pinball" / "settings.toml";
  p.Menu.UserTablesFolder = storeFolder / "zem-pinball" / "tables";
  p.Sound.Speech.CacheFolder = storeFolder / "zem-pinball" / "cache";
}

TestProgram::~TestProgram() {
  // With an error code, a failed removal doesn't throw out of the destructor.
  std::error_code ec;
  if (!storeFolder.empty()) std::filesystem::remove_all(storeFolder, ec);
}

const std::string& TestProgram::Trace() const {
  return const_cast<platform::HeadlessPlatform&>(platform).TraceLog().Text();
}

bool TestProgram::StartSoundEngine() {
  p.Sound.Engine = std::make_unique<SoundEngine>(platform);
  std::string error;
  // On failure the engine stays in p and the error text is dropped.
  return p.Sound.Engine->Start(error);
}

}  // namespace zem::test
