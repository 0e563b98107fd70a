// The settings store: its keys and defaults, the per-table keys, the personal high score's stored
// form, the file itself (TOML, round trip, a damaged file, a folder that cannot be written) and a
// writer killed at random moments.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <toml++/toml.h>

#include "game/GameSettings.h"
#include "game/GameState.h"
#include "platform/NullPlatform.h"
#include "program/Program.h"
#include "settings/Registry.h"
#include "settings/Toml.h"
#include "support/TestProgram.h"
#include "tables/Table.h"

namespace zem {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Lines of the trace with the given verb, without their time stamps.
std::vector<std::string> TraceLines(const std::string& trace, const std::string& verb) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    if (space != std::string::npos && line.compare(space + 1, verb.size() + 1, verb + " ") == 0) {
      lines.push_back(line.substr(space + 1));
    }
  }
  return lines;
}

class SettingsTest : public ::testing::Test {
 protected:
  test::TestProgram t;
  Program& p() { return t.p; }
  fs::path File() { return p().Settings.StorePath; }

  // A second program over the same store, as the next run of the game would be.
  std::unique_ptr<test::TestProgram> NextRun(const std::string& tableCode, const std::string& title) {
    auto next = std::make_unique<test::TestProgram>();
    next->p.Settings.StorePath = File();
    next->p.Table.Info.tableCode = tableCode;
    next->p.Table.Info.title = title;
    return next;
  }

  void SetUp() override { p().Table.Info.title = "demo.qmt"; }
};

TEST_F(SettingsTest, AnEmptyStoreReadsEveryDefault) {
  p().Game.GameMode = 7;
  p().Game.GameSpeed = 7;
  p().Settings.SBScore[4] = "left over";
  LoadSettings(p());
  const SettingsState& s = p().Settings;
  EXPECT_EQ(s.MessageID, "0");
  EXPECT_EQ(s.MessageWaiting, 0);
  EXPECT_EQ(s.Message, "");
  EXPECT_EQ(p().Game.GameMode, 0);
  EXPECT_EQ(p().Game.GameSpeed, 0);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(s.SBInitials[i], "");
    EXPECT_EQ(s.SBScore[i], "");
    EXPECT_EQ(s.SBPoster[i], "");
  }
  p().Settings.StoredHighScoreFlag = True16;
  EXPECT_EQ(ReadPersonalHighScore(p()), 0);
  EXPECT_EQ(p().Settings.StoredHighScoreFlag, False16);
  EXPECT_EQ(ReadAmbienceVolume(p()), 0);
  EXPECT_FALSE(fs::exists(File())) << "reading creates nothing";
}

TEST_F(SettingsTest, SaveWritesEveryLoadedValueBackInOrderAndTheNextRunReadsThem) {
  WriteText(File(),
            "[Message]\nMessageID = \"42\"\nMessageWaiting = \"-3\"\nMessage = \"Hello there\"\n"
            "[GameSpeed]\n\"demo.qmt\" = \"1\"\n"
            "[\"demo.qmt\"]\n3SBScore = \"1200\"\n9SBPoster = \"Ann\"\n");
  LoadSettings(p());
  EXPECT_EQ(p().Settings.MessageWaiting, -3);
  EXPECT_EQ(p().Game.GameSpeed, 1);
  p().Game.GameMode = 1;
  SaveSettings(p());

  const std::vector<std::string> writes = TraceLines(t.Trace(), "settings");
  ASSERT_EQ(writes.size(), 35u);
  EXPECT_EQ(writes[0], "settings Message MessageID 42");
  EXPECT_EQ(writes[1], "settings Message MessageWaiting -3");
  EXPECT_EQ(writes[2], "settings Message Message Hello there");
  EXPECT_EQ(writes[3], "settings GameMode demo.qmt 1");
  EXPECT_EQ(writes[4], "settings GameSpeed demo.qmt 1");
  EXPECT_EQ(writes[5], "settings demo.qmt 0SBInitials ");
  EXPECT_EQ(writes[15], "settings demo.qmt 3SBScore 1200");
  EXPECT_EQ(writes[34], "settings demo.qmt 9SBPoster Ann");

  // Missing keys were created with their defaults; the file is TOML with sections as tables.
  const toml::table root = toml::parse_file(File().string());
  EXPECT_EQ(root["demo.qmt"]["0SBInitials"].value<std::string>(), "");
  EXPECT_EQ(root["demo.qmt"]["3SBScore"].value<std::string>(), "1200");
  EXPECT_EQ(root["GameMode"]["demo.qmt"].value<std::string>(), "1");
  EXPECT_EQ(root["Message"]["MessageWaiting"].value<std::string>(), "-3");

  auto next = NextRun("", "demo.qmt");
  LoadSettings(next->p);
  EXPECT_EQ(next->p.Settings.MessageID, "42");
  EXPECT_EQ(next->p.Settings.Message, "Hello there");
  EXPECT_EQ(next->p.Settings.SBScore[3], "1200");
  EXPECT_EQ(next->p.Settings.SBPoster[9], "Ann");
  EXPECT_EQ(next->p.Game.GameMode, 1);
  EXPECT_EQ(next->p.Game.GameSpeed, 1);
}

TEST_F(SettingsTest, ATableIsKeyedByItsCodeElseItsTitle) {
  struct Case {
    std::string code, title, key;
  };
  for (const Case& c : {Case{"", "demo.qmt", "demo.qmt"}, Case{"ZX-81", "Space", "ZX-81"}}) {
    p().Table.Info.tableCode = c.code;
    p().Table.Info.title = c.title;
    EXPECT_EQ(TableKey(p()), c.key);
  }

  // Two tables with one code share their options; another table keeps its own.
  p().Table.Info.tableCode = "SHARED";
  p().Game.GameSpeed = 1;
  SaveSettings(p());
  auto twin = NextRun("SHARED", "Other title");
  LoadSettings(twin->p);
  EXPECT_EQ(twin->p.Game.GameSpeed, 1);
  auto other = NextRun("", "other.qmt");
  LoadSettings(other->p);
  EXPECT_EQ(other->p.Game.GameSpeed, 0);
}

TEST_F(SettingsTest, StoredNumbersOutOfRangeOrNotDecimalReadAsTheirDefault) {
  struct Case {
    std::string text;
    int mode;       // GameMode read from the text
    int ambience;   // AmbienceVolume read from the text
    int waiting;    // MessageWaiting read from the text
  };
  const Case cases[] = {
      {"1", 1, 1, 1},          {" 2 ", 2, 2, 2},        {"-9500", 0, -9500, -9500},
      {"255", 255, 255, 255},  {"256", 0, 256, 256},    {"40000", 0, 0, 0},
      {"1.5", 0, 0, 0},        {"abc", 0, 0, 0},        {"", 0, 0, 0},
      {"0x10", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stored text \"" + c.text + "\"");
    WriteSetting(p(), "GameMode", "demo.qmt", c.text);
    WriteSetting(p(), "AMB", "demo.qmt", c.text);
    WriteSetting(p(), "Message", "MessageWaiting", c.text);
    LoadSettings(p());
    EXPECT_EQ(p().Game.GameMode, c.mode);
    EXPECT_EQ(ReadAmbienceVolume(p()), c.ambience);
    EXPECT_EQ(p().Settings.MessageWaiting, c.waiting);
  }
  // A hand-edited file may hold numbers and Booleans instead of texts; they read as their text.
  WriteText(File(), "[GameMode]\n\"demo.qmt\" = 1\n[PHSF]\n\"demo.qmt\" = true\n");
  LoadSettings(p());
  EXPECT_EQ(p().Game.GameMode, 1);
  ReadPersonalHighScore(p());
  EXPECT_EQ(p().Settings.StoredHighScoreFlag, True16);
}

TEST_F(SettingsTest, TheHighScoreIsStoredTransformedAndAnEditedValueReadsAsZero) {
  for (double score : {1.0, 1000.0, 123456789.0, 2000000001.0, 2147483647.0}) {
    const double stored = EncodeScore(score);
    EXPECT_NE(stored, score);
    EXPECT_EQ(stored, std::trunc(stored));
    EXPECT_EQ(DecodeScore(stored), score);
    EXPECT_EQ(DecodeScore(stored + 1), 0.0) << "a neighbour of a stored score is no score";
  }
  EXPECT_EQ(EncodeScore(0), 0.0);
  EXPECT_EQ(EncodeScore(-5), 0.0);
  EXPECT_EQ(DecodeScore(0), 0.0);
  EXPECT_EQ(DecodeScore(-1e9), 0.0);

  WritePersonalHighScore(p(), 5000, false);
  const std::string stored = ReadSetting(p(), "PHS", "demo.qmt", "");
  EXPECT_EQ(stored, [] {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", EncodeScore(5000));
    return std::string(buf);
  }());
  EXPECT_EQ(ReadSetting(p(), "PHSF", "demo.qmt", ""), "False");
  EXPECT_EQ(ReadPersonalHighScore(p()), 5000);

  for (const std::string edited : {"5000", "12345.5", "nonsense", "1e400", "99999999999999999999"}) {
    WriteSetting(p(), "PHS", "demo.qmt", edited);
    EXPECT_EQ(ReadPersonalHighScore(p()), 0) << edited;
  }
}

TEST_F(SettingsTest, ResettingTheHighScoreSavesTheOptionsAndLeavesItsFlag) {
  WritePersonalHighScore(p(), 777, true);
  p().Game.GameSpeed = 1;
  ResetPersonalHighScore(p());
  EXPECT_EQ(ReadSetting(p(), "PHS", "demo.qmt", ""), "0");
  EXPECT_EQ(ReadSetting(p(), "GameSpeed", "demo.qmt", ""), "1");
  EXPECT_EQ(ReadSetting(p(), "PHSF", "demo.qmt", ""), "True");
  EXPECT_EQ(ReadPersonalHighScore(p()), 0);
  EXPECT_EQ(p().Settings.StoredHighScoreFlag, True16);
  const std::vector<std::string> writes = TraceLines(t.Trace(), "settings");
  EXPECT_EQ(writes.back(), "settings PHS demo.qmt 0");
}

TEST_F(SettingsTest, APasswordIsStoredButNeverTraced) {
  WriteSetting(p(), "ScoreBoard", "Password", "hunter2");
  EXPECT_EQ(ReadSetting(p(), "ScoreBoard", "Password", ""), "hunter2");
  EXPECT_EQ(TraceLines(t.Trace(), "settings").back(), "settings ScoreBoard Password (hidden)");
  EXPECT_EQ(t.Trace().find("hunter2"), std::string::npos);
}

TEST_F(SettingsTest, KeysOfAnyCharacterRoundTripThroughTheFile) {
  const std::string keys[] = {
      "Space Cadet 3", "a.b.c", "[not a table]", "quote\" and \\ backslash", "tab\there",
      "line\nbreak",   "Ünïcödé ✓",  std::string("lat\xE9n-1 \xFF"), std::string("nul\0byte", 8), "=", "",
  };
  for (const std::string& key : keys) {
    p().Table.Info.title = key;
    WriteAmbienceVolume(p(), -1234);
    WritePersonalHighScore(p(), 4321, false);
  }
  EXPECT_NO_THROW((void)toml::parse_file(File().string())) << ReadText(File());
  for (const std::string& key : keys) {
    auto next = NextRun("", key);
    EXPECT_EQ(ReadAmbienceVolume(next->p), -1234) << key;
    EXPECT_EQ(ReadPersonalHighScore(next->p), 4321) << key;
  }
}

TEST_F(SettingsTest, AChangeMadeByAnotherRunIsSeenAtTheNextRead) {
  WriteAmbienceVolume(p(), -100);
  EXPECT_EQ(ReadAmbienceVolume(p()), -100);
  auto other = NextRun("", "demo.qmt");
  WriteAmbienceVolume(other->p, -2500);
  EXPECT_EQ(ReadAmbienceVolume(p()), -2500);
}

TEST_F(SettingsTest, ADamagedStoreIsMovedAsideTheFirstTimeAndDefaultsAreUsed) {
  const std::string damaged = "[GameMode\n\"demo.qmt\" = \"1\n";
  WriteText(File(), damaged);
  LoadSettings(p());
  EXPECT_EQ(p().Game.GameMode, 0);
  ASSERT_EQ(t.platform.Messages().size(), 1u);
  EXPECT_NE(t.platform.Messages()[0].find("damaged"), std::string::npos) << t.platform.Messages()[0];
  EXPECT_NE(t.platform.Messages()[0].find("settings.toml.broken-"), std::string::npos);

  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(File().parent_path())) {
    if (entry.path().filename().string().starts_with("settings.toml.broken-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadText(aside[0]), damaged) << "the player's file is kept as it was";
  EXPECT_FALSE(fs::exists(File()));

  // The next write starts a good store; a second damaged file is moved aside without a message.
  WriteAmbienceVolume(p(), -300);
  EXPECT_EQ(ReadAmbienceVolume(NextRun("", "demo.qmt")->p), -300);
  WriteText(File(), "not = toml = at all");
  EXPECT_EQ(ReadAmbienceVolume(p()), 0);
  EXPECT_EQ(t.platform.Messages().size(), 1u);
}

TEST_F(SettingsTest, AHandEditedFileReadsAsTomlReadsItAndAnythingElseIsDamaged) {
  struct Case {
    const char* text;
    const char* title;
    int16_t ambience;  // 0 when damaged: the file was refused
    bool damaged;
  };
  const Case cases[] = {
      {"[AMB] # d\u00e9j\u00e0 vu\n'demo.qmt' = '-500'\n", "demo.qmt", -500, false},
      {"[AMB]\n\"d\u00e9mo\" = \"-600\"\n", "d\u00e9mo", -600, false},
      {"[AMB]\n'd\u00e9mo \\ \"q\"' = '''-700'''\n", "d\u00e9mo \\ \"q\"", -700, false},
      // settings_fuzz's find: toml++ 3.3 asks whether U+2EFF is whitespace and reaches an unreachable point.
      {"[AMB]\n\"demo.qmt\" = \"-800\" \u2eff\n", "demo.qmt", 0, true},
      // toml++'s own report of it (#190): the first character a line-ending backslash keeps.
      {"[AMB]\ns = \"\"\"\\\n\u00a7\"\"\"\n\"demo.qmt\" = \"-850\"\n", "demo.qmt", -850, false},
      {"[AMB]\n\u00e9 = \"-900\"\n", "\u00e9", 0, true},
      {"[AMB]\n\"demo.qmt\" = \"-950\xff\"\n", "demo.qmt", 0, true},
      // Two strings side by side are no TOML, in ASCII or beyond it: they must not join into one.
      {"[AMB]\n'demo.qmt' = ''\"\"'''\n", "demo.qmt", 0, true},
      {"[AMB] # \u00e9\n'demo.qmt' = ''\"\"'''\n", "demo.qmt", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::TestProgram run;
    run.p.Table.Info.title = c.title;
    WriteText(run.p.Settings.StorePath, c.text);
    EXPECT_EQ(ReadAmbienceVolume(run.p), c.ambience);
    EXPECT_EQ(run.platform.Messages().size(), c.damaged ? 1u : 0u);
    EXPECT_EQ(fs::exists(run.p.Settings.StorePath), !c.damaged);
  }
}

// The one TOML reader's guard: a character beyond ASCII where toml++ 3.3 would ask whether it is
// whitespace is refused or given as its escape; everything else is read as toml++ reads it, with
// its own lines and columns, and a mistake before a refused character is still the one reported.
TEST(TomlText, CharactersBeyondAsciiWhereTheParserLooksForWhitespace) {
  struct Case {
    std::string text;
    std::string value;  // of s, when the text reads
    std::string error;  // "line:column: description" when it does not
  };
  const Case cases[] = {
      {"s = \"\"\"\\\n\u00a7\"\"\"\n", "\u00a7", ""},                 // toml++ #190
      {"s = \"\"\"\\ \n \n  \u2000x\"\"\"", "\u2000x", ""},           // kept, not trimmed as whitespace
      {"s = \"\"\"a\\nb \u00e9\"\"\" # d\u00e9j\u00e0\n", "a\nb \u00e9", ""},
      {"s = '\u00e9' # \u00e9\nt = \"\u00e9\" = 1\n", "", "2:9: Error while parsing key-value pair: expected a comment or whitespace, saw '='"},
      {"s = \"-800\" \u2eff\n", "", "1:12: a character beyond ASCII outside a string or comment"},
      {"\u00e9 = 1\n", "", "1:1: a character beyond ASCII outside a string or comment"},
      {"s = \"\"\"\\\u00a7\"\"\"\n", "", "1:8: an escape of a character beyond ASCII"},
      {"s = 1\ns = 2\n\u00e9", "", "2:5: Error while parsing key-value pair: cannot redefine existing integer 's'"},
      {"\xEF\xBB\xBFs = '\u00e9'\n", "\u00e9", ""},
      // settings_fuzz's find in a bare value, which toml++ reads to its end through the quotes.
      {"s = 0quot\"\u00ff\"\n", "", "1:5: Error while parsing value: could not determine value type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ParseToml(c.text, "t.toml");
    if (const auto* e = std::get_if<TomlError>(&r)) {
      EXPECT_EQ(std::to_string(e->at.line) + ":" + std::to_string(e->at.column) + ": " + e->description, c.error);
    } else {
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(std::get<toml::table>(r)["s"].value_or(std::string("?")), c.value);
    }
  }
}

TEST_F(SettingsTest, AFolderThatCannotBeWrittenIsReportedOnceAndValuesStayInMemory) {
  // The store's folder would have to be made inside a plain file, which fails for any user.
  const fs::path blocker = t.storeFolder / "blocker";
  WriteText(blocker, "a file, not a folder");
  p().Settings.StorePath = blocker / "zem-pinball" / "settings.toml";

  WriteAmbienceVolume(p(), -700);
  WritePersonalHighScore(p(), 900, false);
  ASSERT_EQ(t.platform.Messages().size(), 1u);
  EXPECT_NE(t.platform.Messages()[0].find("cannot be saved"), std::string::npos) << t.platform.Messages()[0];
  EXPECT_EQ(ReadAmbienceVolume(p()), -700);
  EXPECT_EQ(ReadPersonalHighScore(p()), 900);
  EXPECT_EQ(TraceLines(t.Trace(), "settings").size(), 3u) << "every write is traced";

  // Once the folder can be made, the next write saves everything held in memory.
  fs::remove(blocker);
  WriteSetting(p(), "Message", "MessageID", "1");
  auto next = std::make_unique<test::TestProgram>();
  next->p.Settings.StorePath = p().Settings.StorePath;
  next->p.Table.Info.title = "demo.qmt";
  EXPECT_EQ(ReadAmbienceVolume(next->p), -700);
  EXPECT_EQ(ReadPersonalHighScore(next->p), 900);
  EXPECT_EQ(t.platform.Messages().size(), 1u);
}

TEST_F(SettingsTest, TheStoreLivesUnderTheUsersConfigFolder) {
  test::TestProgram other;
  other.p.Settings.StorePath.clear();
  setenv("HOME", "/home/player", 1);
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* file;
  };
  for (const Case& c : {Case{"/somewhere/config", "/somewhere/config/zem-pinball/settings.toml"},
                        Case{"relative/config", "/home/player/.config/zem-pinball/settings.toml"},
                        Case{"", "/home/player/.config/zem-pinball/settings.toml"},
                        Case{nullptr, "/home/player/.config/zem-pinball/settings.toml"}}) {
    if (c.xdg != nullptr) {
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(SettingsFile(other.p), fs::path(c.file)) << (c.xdg != nullptr ? c.xdg : "(unset)");
  }
}

// A writer killed at random moments leaves a store that parses and holds the value it had before
// the write in progress or the one that write was putting there. ZEM_KILL_ROUNDS sets the rounds.
TEST_F(SettingsTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewValue) {
  const char* roundsText = std::getenv("ZEM_KILL_ROUNDS");
  const int rounds = roundsText != nullptr ? std::atoi(roundsText) : 200;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);

  WriteSetting(p(), "Keep", "other", "untouched");
  WriteSetting(p(), "Kill", "value", "0");
  int64_t current = 0;
  std::mt19937 random(12345);
  int done = 0, duringWrite = 0, sawOld = 0, sawNew = 0;

  for (int round = 0; round < rounds && std::chrono::steady_clock::now() < deadline; ++round, ++done) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      platform::NullPlatform platform;
      Program writer(platform);
      writer.Settings.StorePath = File();
      for (int64_t i = (round + 1) * int64_t{1'000'000};; ++i) {
        const std::string begun = "b " + std::to_string(i) + "\n";
        if (write(fds[1], begun.data(), begun.size()) < 0) _exit(1);
        WriteSetting(writer, "Kill", "value", std::to_string(i));
        const std::string finished = "d " + std::to_string(i) + "\n";
        if (write(fds[1], finished.data(), finished.size()) < 0) _exit(1);
      }
    }
    close(fds[1]);
    usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(random));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    std::string log;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) log.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int64_t begun = -1, finished = -1;
    std::istringstream records(log);
    for (std::string what; records >> what;) {
      int64_t value = 0;
      if (!(records >> value)) break;  // a record cut short by the kill
      (what == "b" ? begun : finished) = value;
    }

    toml::table root;
    ASSERT_NO_THROW(root = toml::parse_file(File().string())) << "round " << round;
    ASSERT_EQ(root["Keep"]["other"].value<std::string>(), "untouched");
    const std::optional<std::string> text = root["Kill"]["value"].value<std::string>();
    ASSERT_TRUE(text.has_value());
    const int64_t stored = std::stoll(*text);
    const int64_t before = finished >= 0 ? finished : current;
    if (begun > finished) {
      ASSERT_TRUE(stored == before || stored == begun)
          << "round " << round << ": stored " << stored << ", before " << before << ", begun " << begun;
      ++duringWrite;
      (stored == before ? sawOld : sawNew) += 1;
    } else {
      ASSERT_EQ(stored, before) << "round " << round;
    }
    current = stored;
  }
  std::printf("[ kill test ] %d kills, %d during a write: %d left the old value, %d the new one\n", done,
              duringWrite, sawOld, sawNew);
  EXPECT_GE(done, std::min(rounds, 200));

  // The next run reads the last value and clears the temporary files the killed writers left.
  auto next = NextRun("", "demo.qmt");
  EXPECT_EQ(ReadSetting(next->p, "Kill", "value", ""), std::to_string(current));
  for (const auto& entry : fs::directory_iterator(File().parent_path())) {
    EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
  }
}

}  // namespace
}  // namespace zem
