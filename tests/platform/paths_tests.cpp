/*
 * Checks how sound names written with backslashes or in another case are matched to real files,
 * how files are named in the trace, and where the data folder is found. The fixture builds a small
 * folder tree for each test and removes it afterwards, so a test may add files of its own.
 * ResolveProgramPath turns a name into a path, and RelativeTraceName turns that path back into a
 * name relative to the folder. The tests count on a file system that tells upper from lower case.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A program folder holding a few sound files with the spellings the game's names miss.
struct PathsTest : ::testing::Test {
  // The process id keeps test programs running at the same time out of each other's folder.
  fs::path folder = fs::temp_directory_path() / ("zem-paths-" + std::to_string(::getpid()));
  void SetUp() override {
    for (const char* file : {"sounds/Menu/MenuSelect.wav", "sounds/logo.wav",
                             "sounds/numbers/zero.wav", "tables/title_Demo.wav"}) {
      fs::create_directories((folder / file).parent_path());
      std::ofstream(folder / file) << "x";
    }
  }
  void TearDown() override { fs::remove_all(folder); }
};

TEST_F(PathsTest, FindsNamesWrittenWithEitherSeparatorAndAnyCase) {
  struct Case {
    const char* name;
    const char* file;
  };
  // Leading separators are dropped, so "\sounds\logo.wav" is still looked up inside the folder.
  // Doubled separators and "." parts vanish too.
  const Case cases[] = {
      {"sounds/Menu/MenuSelect.wav", "sounds/Menu/MenuSelect.wav"},
      {"sounds\\Menu\\MenuSelect.wav", "sounds/Menu/MenuSelect.wav"},
      {"Sounds\\menu\\menuselect.WAV", "sounds/Menu/MenuSelect.wav"},
      {"\\sounds\\logo.wav", "sounds/logo.wav"},
      {"//sounds//./numbers\\zero.wav", "sounds/numbers/zero.wav"},
      {"TABLES\\title_demo.wav", "tables/title_Demo.wav"},
  };
  for (const Case& c : cases) {
    const fs::path resolved = ResolveProgramPath(folder, c.name);
    EXPECT_EQ(resolved, folder / c.file) << c.name;
    // The trace name comes out in the spelling on disk, however the name was written.
    EXPECT_EQ(RelativeTraceName(folder, resolved), c.file) << c.name;
  }
}

TEST_F(PathsTest, MissingFileComesBackAsSpelledAndDoesNotExist) {
  const fs::path resolved = ResolveProgramPath(folder, "SOUNDS\\Menu\\nothing.wav");
  // The part that exists is corrected to "sounds", while the missing last part keeps its own
  // spelling.
  EXPECT_EQ(resolved, folder / "sounds/Menu/nothing.wav");
  EXPECT_FALSE(fs::exists(resolved));
  const fs::path deeper = ResolveProgramPath(folder, "sounds\\Gone\\Away.wav");
  EXPECT_EQ(deeper, folder / "sounds/Gone/Away.wav");
}

TEST_F(PathsTest, RefusesNamesThatLeaveTheFolder) {
  // The file really exists, so an empty result comes from the refusal and not from a failed
  // search.
  std::ofstream(folder.parent_path() / "outside.wav") << "x";
  // The last name would stay inside the folder, yet it is refused as well: a ".." part is enough.
  for (const char* name : {"..\\outside.wav", "sounds/../../outside.wav", "sounds\\..\\logo.wav"}) {
    EXPECT_EQ(ResolveProgramPath(folder, name), fs::path()) << name;
  }
  // It lies beside the fixture's folder, where TearDown does not reach.
  fs::remove(folder.parent_path() / "outside.wav");
}

TEST_F(PathsTest, PrefersTheExactSpellingOverACaseInsensitiveOne) {
  // Now LOGO.wav and logo.wav stand side by side, and an exact match must win over the other
  // spelling.
  std::ofstream(folder / "sounds/LOGO.wav") << "y";
  EXPECT_EQ(ResolveProgramPath(folder, "sounds\\LOGO.wav"), folder / "sounds/LOGO.wav");
  EXPECT_EQ(ResolveProgramPath(folder, "sounds\\logo.wav"), folder / "sounds/logo.wav");
  // Neither spelled exactly: the first by name wins, whatever the folder's listing order.
  EXPECT_EQ(ResolveProgramPath(folder, "sounds\\Logo.wav"), folder / "sounds/LOGO.wav");
}

// The installed layout's data folder beside the program's, else the program's own folder (the
// build tree); the path found names no "..", so the trace names files the same from either.
TEST_F(PathsTest, FindsTheDataFolderBesideAnInstalledProgramElseItsOwn) {
  fs::create_directories(folder / "prefix/bin");
  fs::create_directories(folder / "prefix/share/zem-pinball");
  std::ofstream(folder / "prefix/share/zem-pinball/stray") << "x";  // a file is not a folder
  struct Case {
    // The trailing slash in the second case must not change which folder ".." leads to. An empty
    // installedData gives the program's own folder.
    fs::path programDir, installedData, expected;
  } cases[] = {
      {folder / "prefix/bin", "../share/zem-pinball", folder / "prefix/share/zem-pinball"},
      {folder / "prefix/bin/", "../share/zem-pinball", folder / "prefix/share/zem-pinball"},
      {folder / "sounds", "../share/zem-pinball", folder / "sounds"},  // nothing installed there
      {folder / "prefix/bin", "../share/zem-pinball/stray", folder / "prefix/bin"},
      {folder / "prefix/bin", "", folder / "prefix/bin"},
  };
  for (const Case& c : cases) {
    // Paths compare part by part as text, so a result still holding ".." would fail even if it led
    // to the right folder.
    EXPECT_EQ(DataFolder(c.programDir, c.installedData), c.expected)
        << c.programDir << " + " << c.installedData;
  }
  EXPECT_EQ(RelativeTraceName(DataFolder(folder / "prefix/bin", "../share/zem-pinball"),
                              folder / "prefix/share/zem-pinball/sounds/logo.wav"),
            "sounds/logo.wav");
}

TEST(TraceName, NamesPathsOutsideTheFolderWhole) {
  // The test creates none of these paths; the second lies outside the folder and keeps its full
  // name.
  EXPECT_EQ(RelativeTraceName("/opt/zem", "/opt/zem/sounds/a.wav"), "sounds/a.wav");
  EXPECT_EQ(RelativeTraceName("/opt/zem", "/tmp/a.wav"), "/tmp/a.wav");
}

}  // namespace
}  // namespace platform
