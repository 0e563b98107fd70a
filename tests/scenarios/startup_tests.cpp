// Whole headless runs of the game, judged by their trace and exit code.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "game/GameState.h"
#include "shell/Initialization.h"
#include "sound/Audio.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"
#include "support/TraceBuffers.h"

namespace zem {
namespace {

// exitCode stays -1 unless the process exited by itself, so a run ended by a signal cannot pass
// for exit code 0.
struct GameRun {
  int exitCode = -1;
  std::string trace;
  std::string stderrText;
};

// A file that cannot be opened gives an empty string, so a run that left no trace shows up in the
// checks on its text.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the game headless with the given keys file text and extra arguments.
GameRun RunGame(const std::string& keys, const std::string& extraArgs = {}) {
  test::TempFolder folder;
  const auto keysFile = folder.Path() / "keys.txt";
  const auto traceFile = folder.Path() / "trace.txt";
  const auto errFile = folder.Path() / "stderr.txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // keys file before the game is started to read it.
  std::ofstream(keysFile) << keys;
  // The player's settings and tables folders are the run's own.
  const std::string command = "XDG_CONFIG_HOME=" + (folder.Path() / "config").string() +
                              " XDG_DATA_HOME=" + (folder.Path() / "data").string() + " " +
                              (test::ProgramDir() / "zem-pinball").string() + " --headless --keys " +
                              keysFile.string() + " --trace " + traceFile.string() + " " +
                              extraArgs + " 2>" + errFile.string();
  // system() waits for the game to end and gives a wait status, not the exit code, hence the
  // macros below. extraArgs stands after the built-in options, so a test can pass an option such
  // as --trace a second time.
  const int status = std::system(command.c_str());
  GameRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.trace = ReadFile(traceFile);
  run.stderrText = ReadFile(errFile);
  return run;
}

// The trace lines whose verb is one of verbs, without their times.
std::vector<std::string> Lines(const std::string& trace, std::initializer_list<std::string> verbs) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    // Skips the time: "2300 menu main 0" becomes "menu main 0". In a line without a space, find
    // gives npos, and adding 1 wraps it to 0, which keeps the whole line.
    const auto verbStart = line.find(' ') + 1;
    const auto rest = line.substr(verbStart);
    for (const auto& verb : verbs) {
      // The verb must match as a whole word: "play" takes "play b12 ..." but not "played b12", and
      // a line that is the verb alone counts too. Matches keep the order of the trace.
      if (rest.compare(0, verb.size() + 1, verb + " ") == 0 || rest == verb) out.push_back(rest);
    }
  }
  return out;
}

// The time of the first line holding text (after its time), or -1.
uint32_t Time(const std::string& trace, const std::string& text) {
  // The leading space keeps text from matching inside a longer word. From the match, rfind goes
  // back to the start of its line, or to 0 on the first line, and stoul reads the digits there up
  // to the space.
  const auto at = trace.find(" " + text);
  if (at == std::string::npos) return static_cast<uint32_t>(-1);
  const auto start = trace.rfind('\n', at);
  return static_cast<uint32_t>(std::stoul(trace.substr(start == std::string::npos ? 0 : start + 1)));
}

// The time of the last line. The search starts one character before the closing newline, so it
// finds the newline that ends the line before: in "0 a\n500 end 0\n" it starts at index 12, finds
// index 3 and reads 500. The trace must hold at least one line starting with a number.
uint32_t EndTime(const std::string& trace) {
  const auto at = trace.rfind("\n", trace.size() - 2);
  return static_cast<uint32_t>(std::stoul(trace.substr(at == std::string::npos ? 0 : at + 1)));
}

// Buffers are numbered in the order they are created, so a sound added, dropped or moved during
// loading changes this list.
TEST(StartUp, LoadsEverySoundInOrderPlaysTheLogoAndEntersTheMainMenu) {
  const GameRun run = RunGame("");
  ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.trace;
  const std::vector<std::string> expected = {
      "create b1 sounds/ballmove.wav",
      "create b2 sounds/ScanBeep.wav",
      "create b3 sounds/Flipper.wav",
      "create b4 sounds/ScanWait.wav",
      "create b5 sounds/ProxBeep.wav",
      "create b6 sounds/Menu/Background/menuloop.wav",
      "create b7 sounds/Menu/Background/buildloop.wav",
      "create b8 sounds/Menu/Background/arcade.wav",
      "create b9 sounds/Menu/MenuSelect.wav",
      "create b10 sounds/Menu/sfx.wav",
      "create b11 sounds/pausedLp.wav",
      "create b12 sounds/logo.wav",
      "play b12 sounds/logo.wav loop=0 vol=0 pan=0 freq=22050",
      "create b13 sounds/Menu/Background/startloop.wav",
      "play b13 sounds/Menu/Background/startloop.wav loop=0 vol=0 pan=0 freq=22050",
      "play b6 sounds/Menu/Background/menuloop.wav loop=1 vol=0 pan=0 freq=22050",
      "menu main 0",
  };
  const auto lines = Lines(run.trace, {"create", "play", "menu"});
  // Must stop the test when there are too few lines, because the next check steps expected.size()
  // lines into the list.
  ASSERT_GE(lines.size(), expected.size()) << run.trace;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected)
      << run.trace;
  EXPECT_GT(Time(run.trace, "play " + test::BufferNamed(run.trace, "sounds/Menu/Background/startloop.wav")), 2000u) << "the logo is heard in full";
  // Nobody is there to choose: the run ends with the idle time, the main menu still open.
  EXPECT_EQ(Lines(run.trace, {"end"}), (std::vector<std::string>{"end 0"}));
}

// Runs Initialize inside the test process instead of starting the game, so the program's state can
// be checked directly.
TEST(StartUp, SkippingTheLogoDoesEverythingElseAndPlaysNothing) {
  test::TestProgram t;
  Program& p = t.p;
  ASSERT_EQ(t.ExitCodeOf([&] { Initialize(p, true); }), -1) << t.Trace();
  // The full start creates 13 buffers up to the main menu; without logo.wav and startloop.wav 11
  // remain.
  EXPECT_EQ(Lines(t.Trace(), {"create"}).size(), 11u) << t.Trace();
  EXPECT_EQ(t.Trace().find("logo"), std::string::npos) << t.Trace();
  EXPECT_TRUE(Lines(t.Trace(), {"play"}).empty()) << t.Trace();
  EXPECT_FALSE(p.Game.PausedLoopSound.Empty());
  EXPECT_EQ(p.Game.DelayShort, 100);
  EXPECT_EQ(p.Game.DelayLong, 200);
  EXPECT_EQ(p.Game.PendingActions.size(), 1u);
}

// F12 goes down at 100 and is not released in the script. The menu's opening sound must then start
// before 150, where the uncut logo holds it back beyond 2000. If that sound were missing, Time
// would give 4294967295 and the check would fail too.
TEST(StartUp, HoldingF12CutsTheLogoShort) {
  const GameRun skipped = RunGame("100 down F12\n");
  ASSERT_EQ(skipped.exitCode, 0) << skipped.stderrText;
  EXPECT_NE(skipped.trace.find("stop " + test::BufferNamed(skipped.trace, "sounds/logo.wav")), std::string::npos) << skipped.trace;
  // The main menu starts at once.
  EXPECT_LT(Time(skipped.trace, "play " + test::BufferNamed(skipped.trace, "sounds/Menu/Background/startloop.wav")), 150u)
      << skipped.trace;
}

// Each run has its own temporary folder, so the traces can only be equal if they hold no folder
// paths and no times from the real clock.
TEST(StartUp, TheSameKeysGiveTheSameTraceByteForByte) {
  const std::string keys = "20 down A\n40 up A\n60 lose-keyboard\n80 down Space\n900 down F12\n";
  const GameRun first = RunGame(keys);
  const GameRun second = RunGame(keys);
  ASSERT_EQ(first.exitCode, 0) << first.stderrText;
  // Two empty traces would also be equal, so the first must hold something.
  EXPECT_FALSE(first.trace.empty());
  EXPECT_EQ(first.trace, second.trace);
}

TEST(StartUp, UntilEndsTheRunAtThatMillisecond) {
  const GameRun run = RunGame("", "--until 500");
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(EndTime(run.trace), 500u) << run.trace;
}

TEST(StartUp, AMissingSoundEndsTheProgramAfterItsMessage) {
  // A program folder of its own, holding the game but none of its sounds.
  test::TempFolder folder;
  // Only the program is copied, so the first sound in the loading order, ballmove.wav, is already
  // missing and is the one the message must name.
  std::filesystem::copy_file(test::ProgramDir() / "zem-pinball", folder.Path() / "zem-pinball");
  std::filesystem::permissions(folder.Path() / "zem-pinball", std::filesystem::perms::owner_all);
  const auto trace = folder.Path() / "trace.txt";
  const std::string command = (folder.Path() / "zem-pinball").string() + " --headless --trace " +
                              trace.string() + " 2>/dev/null";
  const int status = std::system(command.c_str());
  // WEXITSTATUS has a meaning only after a normal exit, so this has to be settled first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(ReadFile(trace).find("message CreateSoundBuffer: ballmove.wav"), std::string::npos)
      << ReadFile(trace);
}

// On Linux /dev/full opens normally but fails writes with "No space left on device", so this
// covers an error while writing, not while opening. The --trace given here follows RunGame's own
// and is the one expected to count.
TEST(StartUp, ATraceFileThatCannotBeWrittenFailsTheRun) {
  const GameRun run = RunGame("", "--trace /dev/full");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.stderrText.find("cannot write the trace file \"/dev/full\": No space left on device"),
            std::string::npos)
      << run.stderrText;
}

TEST(CommandLine, ABadKeysFileIsRefusedBeforeAnythingRuns) {
  const GameRun run = RunGame("10 down A\n20 press B\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.stderrText.find("keys.txt:2:"), std::string::npos) << run.stderrText;
  EXPECT_EQ(run.trace.find("create"), std::string::npos) << run.trace;
}

}  // namespace
}  // namespace zem
