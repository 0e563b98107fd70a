// Every sound the menus play lies in the build's program folder under the name the menus give it,
// in whatever spelling each menu uses; a missing one would end the program at the first visit.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Paths.h"
#include "support/TestProgram.h"

namespace zem {
namespace {

TEST(MenuSounds, EveryNameTheMenusPlayIsGenerated) {
  const char* names[] = {
      // The slots every menu shares.
      "Menu\\Background\\menuloop.wav", "Menu\\Background\\buildloop.wav",
      "Menu\\Background\\arcade.wav", "Menu\\MenuSelect.wav", "Menu\\sfx.wav",
      // Main menu.
      "Menu\\Background\\startloop.wav", "menu\\main_menu.wav", "Menu\\main_menu.wav",
      "menu\\selectitem.wav", "Menu\\start.wav", "Menu\\testspeakers.wav", "Menu\\shutdown.wav",
      "Menu\\speakertest.wav", "menu/exiting.wav", "menu\\exiting.wav", "menu\\blip.wav",
      "Numbers\\point.wav",
      // Table selection.
      "menu\\ts_menu.wav", "Menu\\selectitem.wav", "menu\\loading.wav",
      // Options.
      "Menu\\to_menu.wav", "Menu\\play.wav", "Menu\\gamespeed.wav", "Menu\\beep.wav",
      "Menu\\normal.wav", "Menu\\insane.wav", "menu\\insane.wav", "Menu\\gamemode.wav",
      "Menu\\accessible.wav", "Menu\\classic.wav", "menu\\classic.wav", "Menu\\highscores.wav",
      "Menu\\sounddesc.wav", "Menu\\exit.wav",
      // Score board menu.
      "menu\\krs-menu.wav", "menu\\krsyhs.wav", "menu\\krssubmiths.wav", "menu\\krsctc.wav",
      "menu\\krsreseths.wav", "menu\\krsexit.wav", "menu\\krshsreset.wav", "menu\\krssubsuc.wav",
      "menu\\krssuberr.wav", "menu\\krscopied.wav", "menu\\invalid.wav"};
  const auto sounds = test::ProgramDir() / "sounds";
  for (const char* name : names) {
    EXPECT_TRUE(std::filesystem::is_regular_file(platform::ResolveProgramPath(sounds, name))) << name;
  }
}

}  // namespace
}  // namespace zem
