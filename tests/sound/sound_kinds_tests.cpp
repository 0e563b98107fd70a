// The kind of every sound the program ships: each file the build lays out under sounds/ has one,
// and it agrees with the file's category in the loudness plan (phrases are speech, the song is
// music, every effect, mark and loop an effect or a menu sound).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "sound/SoundKinds.h"
#include "support/TestProgram.h"

namespace zem::test {
namespace {

namespace fs = std::filesystem;

TEST(ProgramSoundKinds, EveryShippedSoundHasTheKindOfItsCategory) {
  const fs::path sounds = ProgramDir() / "sounds";
  std::map<fs::path, std::string> category;  // by the file's path
  std::ifstream plan(ZEM_LOUDNESS_LIST);
  for (std::string line; std::getline(plan, line);) {
    std::istringstream fields(line);
    std::string file, name;
    std::getline(fields, file, '\t');
    std::getline(fields, name, '\t');
    category[fs::path(file).lexically_normal()] = name;
  }
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(sounds)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string relative = entry.path().lexically_relative(sounds).generic_string();
    SCOPED_TRACE(relative);
    const std::optional<SoundKind> kind = ProgramSoundKind(relative);
    ASSERT_TRUE(kind.has_value()) << "a shipped sound without a kind";
    EXPECT_EQ(ProgramFileKind("sounds\\" + relative), kind);
    const auto planned = category.find(entry.path().lexically_normal());
    ASSERT_NE(planned, category.end()) << "not in the loudness plan";
    if (planned->second == "speech") {
      EXPECT_EQ(*kind, SoundKind::Speech);
    } else if (planned->second == "song") {
      EXPECT_EQ(*kind, SoundKind::Music);
    } else {
      EXPECT_TRUE(*kind == SoundKind::Effects || *kind == SoundKind::Menus) << planned->second;
    }
  }
  EXPECT_GT(files, 100);
}

TEST(ProgramSoundKinds, NamesMatchInAnySpellingAndOnlyTheProgramsOwn) {
  struct Case {
    const char* name;
    std::optional<SoundKind> kind;
  };
  const Case cases[] = {
      {"sounds\\Menu\\beep.wav", SoundKind::Menus},
      {"\\sounds\\logo.wav", SoundKind::Menus},
      {"sounds/menu/BACKGROUND/menuloop.wav", SoundKind::Menus},
      {"sounds\\menu\\invalid.wav", SoundKind::Speech},
      {"sounds/numbers/7.wav", SoundKind::Speech},
      {"sounds\\tilt.wav", SoundKind::Effects},
      {"sounds\\Menu\\Background\\qmtbr.mp3", SoundKind::Music},
      {"sounds\\tilt.wav.bak", std::nullopt},
      {"sounds\\letter", std::nullopt},
      {"Tables\\title_demo.wav", std::nullopt},
      {"tilt.wav", std::nullopt},  // outside sounds/
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProgramFileKind(c.name), c.kind);
  }
}

}  // namespace
}  // namespace zem::test
