// Journals of whole runs of the program, headless on the build's own tables: recorded with
// --journal and played again with --replay. A replay gives the session's trace byte for byte; a
// journal whose events were changed is caught as out of sync and never played to its end; no
// password reaches a journal, and a replay never touches the player's settings.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Headless.h"
#include "platform/Journal.h"
#include "scenarios/GameScenario.h"

namespace zem {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int exitCode = -1;
  std::string trace;
  std::string stderrText;
};

// Runs zem-pinball with args, its settings under folder/config; the trace goes to trace.
ProgramRun Program(const test::TempFolder& folder, const std::string& args, const fs::path& trace) {
  const fs::path err = folder.Path() / "stderr.txt";
  fs::remove(trace);
  const std::string command = "XDG_CONFIG_HOME=" + (folder.Path() / "config").string() +
                              " XDG_DATA_HOME=" + (folder.Path() / "data").string() +
                              " XDG_STATE_HOME=" + (folder.Path() / "state").string() + " " +
                              (test::ProgramDir() / "zem-pinball").string() + " " + args +
                              " --trace " + trace.string() + " 2>" + err.string();
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.trace = test::ReadWholeFile(trace);
  run.stderrText = test::ReadWholeFile(err);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// A game on the practice table: a launch, flipper shots and a pause, a minute long.
constexpr const char* kKeys =
    "2000 down Space\n2600 up Space\n4000 down Left\n4100 up Left\n5000 down Right\n"
    "5100 up Right\n9000 down F8\n9100 up F8\n10000 down F8\n10100 up F8\n"
    "12000 down LCtrl\n12100 up LCtrl\n";

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder.Path() / "config" / "zem-pinball");
    std::ofstream(folder.Path() / "config" / "zem-pinball" / "settings.toml")
        << "[ScoreBoard]\nPassword = \"hunter2-secret\"\nUserName = \"player\"\n";
    std::ofstream(folder.Path() / "keys.txt") << kKeys;
    recorded = Program(folder,
                       "--headless --table 2-practice --until 60000 --keys " +
                           (folder.Path() / "keys.txt").string() + " --journal " + journal().string(),
                       folder.Path() / "recorded.txt");
    ASSERT_EQ(recorded.exitCode, 0) << recorded.stderrText;
  }

  fs::path journal() const { return folder.Path() / "game.journal"; }

  ProgramRun Replay(const fs::path& file) {
    return Program(folder, "--replay " + file.string(), folder.Path() / "replayed.txt");
  }

  test::TempFolder folder;
  ProgramRun recorded;
};

TEST_F(Journal, ReplaysToTheSessionsTraceWithoutAPasswordOrATouchOfTheSettings) {
  const std::string settings = test::ReadWholeFile(folder.Path() / "config" / "zem-pinball" / "settings.toml");
  ProgramRun replayed = Replay(journal());
  EXPECT_EQ(replayed.exitCode, 0) << replayed.stderrText;
  EXPECT_EQ(replayed.trace, recorded.trace);
  EXPECT_NE(recorded.trace.find(" step "), std::string::npos) << "the ball never moved";
  EXPECT_EQ(test::ReadWholeFile(journal()).find("hunter2"), std::string::npos);
  EXPECT_NE(test::ReadWholeFile(journal()).find("UserName"), std::string::npos);
  EXPECT_EQ(test::ReadWholeFile(folder.Path() / "config" / "zem-pinball" / "settings.toml"), settings);
  EXPECT_EQ(fs::status(journal()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// One byte of the events changed, here and there (the file written again whole, so that its
// deflate stream is sound): the replay stops out of sync, before the session's end, or is refused
// when the byte was one of a file's digest.
TEST_F(Journal, AChangedEventIsOutOfSyncNeverPlayedToTheEnd) {
  platform::JournalContents contents;
  std::string error;
  ASSERT_TRUE(platform::ReadJournal(journal().string(), contents, error)) << error;
  ASSERT_TRUE(contents.complete);
  const size_t size = contents.events.size();
  for (size_t at : {size_t{1}, size / 7, size / 3, size / 2, 2 * size / 3, size - size / 9, size - 3}) {
    SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(size));
    platform::JournalContents changed = contents;
    changed.events[at] = static_cast<char>(changed.events[at] ^ 0x01);
    const fs::path file = folder.Path() / "changed.journal";
    ASSERT_TRUE(platform::WriteJournal(file.string(), changed, error)) << error;
    ProgramRun replayed = Replay(file);
    EXPECT_EQ(replayed.exitCode, 1);
    const bool refused = replayed.stderrText.find("recorded with other tables or sounds") != std::string::npos;
    EXPECT_TRUE(refused || replayed.stderrText.find("the replay is out of sync at ") != std::string::npos)
        << replayed.stderrText;
    EXPECT_TRUE(!refused || replayed.trace.empty()) << "refused after it started";
    EXPECT_EQ(replayed.trace.find(" end "), std::string::npos) << "played to an end";
  }
}

// --until stops the replay at the session's millisecond, as closing the window would: the trace is
// the session's up to there, then the game's end.
TEST_F(Journal, ReplayedUntilAMillisecondItEndsThereAsAClosedWindowWould) {
  const ProgramRun replayed =
      Program(folder, "--replay " + journal().string() + " --until 6000", folder.Path() / "replayed.txt");
  EXPECT_EQ(replayed.exitCode, 0) << replayed.stderrText;
  auto before = [](const std::string& trace) {
    std::istringstream in(trace);
    std::string lines;
    for (std::string line; std::getline(in, line) && std::stoul(line) < 6000;) lines += line + "\n";
    return lines;
  };
  ASSERT_GT(before(recorded.trace).size(), 0u);
  EXPECT_EQ(before(replayed.trace), before(recorded.trace));
  EXPECT_TRUE(replayed.trace.ends_with(" end 0\n")) << replayed.trace.substr(replayed.trace.size() - 200);
  EXPECT_LT(replayed.trace.size(), recorded.trace.size());
}

// A journal of an earlier format is refused before it starts, with the format it is of.
TEST_F(Journal, AJournalOfAnotherFormatIsRefusedWithItsFormat) {
  std::string file = test::ReadWholeFile(journal());
  ASSERT_EQ(file.rfind("zem-pinball journal 3\n", 0), 0u) << file.substr(0, 40);
  file[std::string("zem-pinball journal ").size()] = '1';
  const fs::path old = folder.Path() / "old.journal";
  std::ofstream(old, std::ios::binary) << file;
  ProgramRun replayed = Replay(old);
  EXPECT_EQ(replayed.exitCode, 1);
  EXPECT_NE(replayed.stderrText.find("is of journal format 1, and this zem-pinball reads format 3"),
            std::string::npos)
      << replayed.stderrText;
  EXPECT_TRUE(replayed.trace.empty()) << replayed.trace;
}

// Events cut short mid-record, here and there: the replay plays the session up to there and says so.
TEST_F(Journal, AJournalCutShortPlaysUpToItsEnd) {
  platform::JournalContents contents;
  std::string error;
  ASSERT_TRUE(platform::ReadJournal(journal().string(), contents, error)) << error;
  const size_t size = contents.events.size();
  for (size_t cut : {size / 5, size / 2 + 1, size - 2}) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(size));
    platform::JournalContents shorter = contents;
    shorter.events.resize(cut);
    shorter.complete = false;
    const fs::path file = folder.Path() / "cut.journal";
    ASSERT_TRUE(platform::WriteJournal(file.string(), shorter, error)) << error;
    ProgramRun replayed = Replay(file);
    EXPECT_EQ(replayed.exitCode, 0);
    EXPECT_NE(replayed.stderrText.find("cut short: the replay stops there"), std::string::npos)
        << replayed.stderrText;
    ASSERT_FALSE(replayed.trace.empty());
    EXPECT_EQ(recorded.trace.substr(0, replayed.trace.size()), replayed.trace);
    EXPECT_LT(replayed.trace.size(), recorded.trace.size());
  }
}

// A journal asked for with --journal that cannot be written ends the run with 1, as the trace does;
// one kept for the player only stops, and the game goes on.
TEST(JournalWrites, AFailedWriteEndsTheRunOnlyWhenTheJournalWasAskedFor) {
  test::TempFolder folder;
  std::ofstream(folder.Path() / "keys.txt") << kKeys;
  ProgramRun asked = Program(folder,
                             "--headless --table 2-practice --until 20000 --keys " +
                                 (folder.Path() / "keys.txt").string() + " --journal /dev/full",
                             folder.Path() / "trace.txt");
  EXPECT_EQ(asked.exitCode, 1);
  EXPECT_NE(asked.stderrText.find("cannot write the journal"), std::string::npos) << asked.stderrText;

  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept for the player" : "asked for");
    platform::HeadlessPlatform headless(test::ProgramDir(), platform::HeadlessOptions{});
    platform::RecordingPlatform journal(headless);
    std::string error;
    ASSERT_TRUE(journal.Open("/dev/full", platform::JournalHeader{}, error)) << error;
    if (kept) journal.PlayOnWhenWritesFail();
    journal.Ticks();
    journal.Yield();
    EXPECT_FALSE(journal.Close());
    EXPECT_TRUE(journal.Failed());
    EXPECT_EQ(journal.QuitRequested(), !kept);
  }
}

// What the settings file did in the session (it could not be saved, it was damaged and moved
// aside) shows in messages that name its path; a replay, whose store is a file of its own elsewhere,
// gives the same messages and the same trace. The session changes the speech rate in the
// Settings menu twice, and says each message through the headless message voice.
TEST(JournalSettings, WhatTheSettingsFileDidReplaysAsItWas) {
  struct Case {
    const char* name;
    bool configIsAFile;       // the folder of the settings cannot be made: no change is saved
    const char* settingsText;  // the store as the session found it
    const char* message;
  };
  const Case cases[] = {
      {"not saved", true, nullptr, "The settings cannot be saved: cannot create the folder "},
      {"damaged", false, "[speech\nRate = 3\n", "is damaged (line 1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    if (c.configIsAFile) {
      std::ofstream(folder.Path() / "config") << "not a folder\n";
    } else {
      fs::create_directories(folder.Path() / "config" / "zem-pinball");
      std::ofstream(folder.Path() / "config" / "zem-pinball" / "settings.toml") << c.settingsText;
    }
    std::ofstream(folder.Path() / "keys.txt") << "5000 down E\n5100 up E\n7000 down Enter\n7100 up Enter\n"
                                                 "9000 down Right\n9100 up Right\n11000 down Right\n11100 up Right\n";
    const fs::path journal = folder.Path() / "settings.journal";
    const ProgramRun recorded = Program(folder,
                                        "--headless --until 16000 --keys " + (folder.Path() / "keys.txt").string() +
                                            " --journal " + journal.string(),
                                        folder.Path() / "recorded.txt");
    ASSERT_EQ(recorded.exitCode, 0) << recorded.stderrText;
    ASSERT_NE(recorded.trace.find(c.message), std::string::npos) << recorded.trace;
    ASSERT_NE(recorded.trace.find("settings speech rate 14"), std::string::npos) << "the rate never changed";
    const ProgramRun replayed = Program(folder, "--replay " + journal.string(), folder.Path() / "replayed.txt");
    EXPECT_EQ(replayed.exitCode, 0) << replayed.stderrText;
    EXPECT_EQ(replayed.trace, recorded.trace);
  }
}

}  // namespace
}  // namespace zem
