// The program as a player meets it, headless with the build's own sounds and tables: logo, main
// menu, table selection, options, a game, back to the options and the main menu, and shut down.
#include <gtest/gtest.h>

#include <memory>

#include "scenarios/GameScenario.h"

namespace zem {
namespace {

using test::TraceLines;

struct PathRun {
  int exitCode = -1;
  std::string trace;
};

// Runs the program headless as a player starts it, its settings and tables under folder, with
// the keys script.
PathRun RunProgram(const test::TempFolder& folder, const std::string& keys) {
  const auto keysFile = folder.Path() / "keys.txt";
  const auto traceFile = folder.Path() / "trace.txt";
  std::ofstream(keysFile) << keys;
  const std::string command = "XDG_CONFIG_HOME=" + (folder.Path() / "config").string() +
                              " XDG_DATA_HOME=" + (folder.Path() / "data").string() + " " +
                              (test::ProgramDir() / "zem-pinball").string() +
                              " --headless --keys " + keysFile.string() + " --trace " +
                              traceFile.string() + " 2>/dev/null";
  const int status = std::system(command.c_str());
  PathRun run;
  run.trace = test::ReadWholeFile(traceFile);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

TEST(MenuPath, FromTheLogoThroughATableAndAGameBackToTheExitSequence) {
  test::TempFolder folder;
  // A table the player downloaded into their own tables folder, beside the program's own; "zebra"
  // comes last by name.
  const auto userTables = folder.Path() / "data" / "zem-pinball" / "tables";
  std::filesystem::create_directories(userTables);
  const auto zebra = std::make_unique<test::TableFixture>();
  ASSERT_TRUE(WriteTableFile(userTables / "zebra.qmt", zebra->Info, zebra->Cells));
  std::filesystem::copy_file(test::ProgramDir() / "tables" / "title_2-practice.wav",
                             userTables / "title_zebra.wav");
  const PathRun run = RunProgram(folder, R"(# the main menu is live after the logo and its opening
12000 down Enter
12100 up Enter
# table selection: End to the player's zebra, Home back to the first, Enter loads it
21000 down End
21100 up End
24000 down Home
24100 up Home
27000 down Enter
27100 up Enter
# options: Enter on Play starts a game, Escape gives it up
42000 down Enter
42100 up Enter
50000 down Escape
50100 up Escape
# options again: Escape leaves them, then Escape in the main menu shuts down
70000 down Escape
70100 up Escape
85000 down Escape
85100 up Escape
)");
  const std::string& trace = run.trace;
  EXPECT_EQ(run.exitCode, 0) << trace;

  int shipped = 0;
  for (const auto& entry : std::filesystem::directory_iterator(test::ProgramDir() / "tables")) {
    if (entry.path().filename().string().starts_with("title_")) ++shipped;
  }
  const std::string zebraItem = "menu tables " + std::to_string(shipped);
  const std::vector<std::string> expected = {
      "menu main 0",    "menu tables 0", zebraItem,       "menu tables 0",
      "menu options 0", "game start",    "game given-up", "game over",
      "menu options 0", "menu main 0",   "end 0",
  };
  EXPECT_EQ(TraceLines(trace, {"menu", "game", "end"}), expected) << trace;
  // The selection opens on the gentle first table.
  const auto firstTitle = trace.find("tables/title_");
  ASSERT_NE(firstTitle, std::string::npos) << trace;
  EXPECT_EQ(trace.compare(firstTitle, 25, "tables/title_1-meadow.wav"), 0) << trace.substr(firstTitle, 80);
  // The player's table was announced from their folder; the first was loaded from the program's.
  EXPECT_NE(trace.find("/zem-pinball/tables/title_zebra.wav loop=0"), std::string::npos) << trace;
  EXPECT_LT(test::TimeOf(trace, zebraItem), test::TimeOf(trace, "menu options 0"));
  // The exit sequence: the effect (its last play: giving up over a serve loop plays it too), the
  // loop faded out and stopped, the goodbye, then the end.
  const std::string playSfx = "play " + test::BufferNamed(trace, "sounds/Menu/sfx.wav");
  uint32_t sfx = 0;
  for (size_t nth = 0; test::TimeOf(trace, playSfx, nth) != UINT32_MAX; ++nth) {
    sfx = test::TimeOf(trace, playSfx, nth);
  }
  EXPECT_GT(sfx, 85000u);
  EXPECT_LT(sfx, test::TimeOf(trace, "stop " + test::BufferNamed(trace, "sounds/Menu/Background/menuloop.wav"), 1));
  EXPECT_NE(trace.find("sounds/Menu/exiting.wav loop=0"), std::string::npos);
}

// A game's phrases are cut by the fixed keys alone, though the menus it was reached through cut
// theirs with letters too: a letter pressed during a taunt of the serve leaves it whole.
TEST(MenuPath, ALetterDuringAGamesPhraseLeavesItWhole) {
  // Into the first table's game, then a minute of waiting at the serve brings a taunt; Escape
  // gives the game up, leaves the options and shuts down.
  const std::string toGame = "12000 down Enter\n12100 up Enter\n27000 down Enter\n27100 up Enter\n"
                             "42000 down Enter\n42100 up Enter\n";
  const std::string leave = "120000 down Escape\n120100 up Escape\n140000 down Escape\n"
                            "140100 up Escape\n160000 down Escape\n160100 up Escape\n";
  auto tauntLines = [](const std::string& trace) {
    std::string buffer;
    for (const std::string& line : TraceLines(trace, {"play"})) {
      const auto at = line.find("sounds/Menu/taunt0");
      if (at != std::string::npos) buffer = line.substr(line.find(" b") + 1, at - line.find(" b") - 2);
    }
    std::vector<std::string> out;
    std::istringstream in(trace);
    for (std::string line; !buffer.empty() && std::getline(in, line);) {
      if (line.find(" " + buffer + " ") != std::string::npos) out.push_back(line);
    }
    return out;
  };
  test::TempFolder first;
  const PathRun waited = RunProgram(first, toGame + leave);
  EXPECT_EQ(waited.exitCode, 0);
  const std::vector<std::string> taunt = tauntLines(waited.trace);
  ASSERT_GE(taunt.size(), 3u) << waited.trace;  // created, played, released
  const uint32_t spoken = static_cast<uint32_t>(std::stoul(taunt.front()));

  test::TempFolder second;
  const PathRun run = RunProgram(second, toGame + std::to_string(spoken + 100) + " down A\n" +
                                             std::to_string(spoken + 150) + " up A\n" + leave);
  EXPECT_EQ(tauntLines(run.trace), taunt) << run.trace;
}

TEST(MenuPath, TheLaunchMovedInTheSettingsMenuLaunchesTheNextGame) {
  // Settings (E), End to its last row and Up to Change keys, Enter; Down four times to the launch,
  // Enter, A; Escape twice back to the main menu; Home, Enter: Start; Enter loads the first table;
  // Enter plays; Space does nothing, A launches (the run ends a minute after the last key).
  test::TempFolder folder;
  std::string keys = "# the main menu is live after the logo and its opening\n";
  uint32_t at = 12000;
  auto press = [&](const char* key, uint32_t gap) {
    keys += test::Press(at, key);
    at += gap;
  };
  for (const char* key : {"E", "Enter", "End", "Up", "Enter", "Down", "Down", "Down", "Down", "Enter"}) {
    press(key, 3000);
  }
  for (const char* key : {"A", "Escape", "Escape", "Home"}) press(key, 4000);
  press("Enter", 9000);   // Start: the table selection
  press("Enter", 15000);  // the first table loads; the options open
  press("Enter", 8000);   // Play: the ready phrase
  press("Space", 1000);
  press("A", 5000);
  const PathRun run = RunProgram(folder, keys);
  EXPECT_EQ(run.exitCode, 0) << run.trace;
  const std::vector<std::string> flow = TraceLines(run.trace, {"settings", "game", "ball", "end"});
  const std::vector<std::string> expected = {
      "settings keys launch 30", "game start", "ball serve", "ball launch", "end 0",
  };
  EXPECT_EQ(flow, expected) << run.trace;
  EXPECT_EQ(test::TimeOf(run.trace, "ball launch"), test::TimeOf(run.trace, "key down 30", 1)) << run.trace;
  const std::string store = test::ReadWholeFile(folder.Path() / "config" / "zem-pinball" / "settings.toml");
  EXPECT_NE(store.find("[keys]\nlaunch = \"30\""), std::string::npos) << store;
}

}  // namespace
}  // namespace zem
