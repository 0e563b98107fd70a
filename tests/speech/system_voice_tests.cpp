// The system voice against a speech-dispatcher of the test's own (its own socket and a generic
// output module that writes down what it is asked to say): a message and the phrases reach it as
// text, a cut key cancels what it says, and a daemon that does not answer leaves the game's clips,
// which say so once. Skipped only where speech-dispatcher is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "game/GameTable.h"
#include "game/SpokenNumbers.h"
#include "game/Startup.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "menus/SettingsMenu.h"
#include "menus/SoundDescriptions.h"
#include "platform/KeysFile.h"
#include "platform/Paths.h"
#include "sound/Audio.h"
#include "speech/PhraseTexts.h"
#include "speech/SystemVoiceState.h"
#include "settings/Preferences.h"
#include "settings/Registry.h"
#include "sound/MenuState.h"
#include "speech/SystemVoice.h"
#include "speech/JournalledSpeech.h"
#include "game/StateCheck.h"
#include "platform/Journal.h"
#include "shell/Initialization.h"
#include "support/PrivateSpeechDispatcher.h"
#include "support/TestProgram.h"
#include "tables/Table.h"

// Under the sanitizers: libspeechd keeps a copy of a string when a connection fails (its own leak,
// not the game's), found by its whole stack, as glib's frames have no frame pointers.
extern "C" const char* __lsan_default_suppressions() { return "leak:spd_open2\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace zem {
namespace {

using namespace std::chrono_literals;
using test::PrivateSpeechDispatcher;

SystemVoice::Options At(const std::filesystem::path& socket) {
  SystemVoice::Options options;
  options.socketPath = socket.string();
  options.autospawn = false;
  options.openWait = 5000ms;
  return options;
}

// The trace lines "<ms> <verb> b<N> <source> ...".
int CountLines(const std::string& trace, const std::string& verb, const std::string& source) {
  std::istringstream lines(trace);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string ms, v, buffer, s;
    fields >> ms >> v >> buffer >> s;
    if (v == verb && s == source) ++count;
  }
  return count;
}

// Waits (at most 10 s of real time) until done() holds.
bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The headless clock runs far ahead of real time; this voice holds every poll of the game's wait
// for a real millisecond, so that the wait's virtual time keeps pace with the daemon's. onPoll
// runs at each poll (a test presses a key there).
class PacedVoice : public SpeechOutput {
 public:
  explicit PacedVoice(std::unique_ptr<SystemVoice> voice) : voice_(std::move(voice)) {}
  bool Available() override { return voice_->Available(); }
  uint64_t Speak(const std::string& text) override { return voice_->Speak(text); }
  void Cancel() override { voice_->Cancel(); }
  bool Finished(uint64_t id) override {
    std::this_thread::sleep_for(1ms);
    ++polls;
    if (onPoll) onPoll(polls);
    return voice_->Finished(id);
  }
  SystemVoice& Inner() { return *voice_; }
  std::function<void(int)> onPoll;
  int polls = 0;

 private:
  std::unique_ptr<SystemVoice> voice_;
};

// A headless program with the menus' sounds, keyboard and the build's phrases, whose system voice
// opens at socket.
struct VoicedProgram {
  explicit VoicedProgram(const std::filesystem::path& socket, const std::string& keys = "")
      : t([&] {
          platform::HeadlessOptions options;
          options.keys = platform::ParseKeys(keys, "keys");
          options.untilMs = 60000;
          return options;
        }()) {
    InitSound(t.p);
    InitKeyboard(t.p);
    LoadMenuSounds(t.p);
    t.p.SystemSpeech.Open = [this, socket]() -> std::unique_ptr<SpeechOutput> {
      ++opened;
      auto voice = std::make_unique<PacedVoice>(std::make_unique<SystemVoice>(At(socket)));
      paced = voice.get();
      return voice;
    };
  }
  Program& p() { return t.p; }
  std::string TraceSince(size_t mark) const { return t.Trace().substr(mark); }
  test::TestProgram t;
  PacedVoice* paced = nullptr;
  int opened = 0;
};

class SystemVoiceDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PrivateSpeechDispatcher::Binary().empty()) {
      GTEST_SKIP() << "speech-dispatcher is not installed";
    }
  }
  void Start(double speakSeconds = 0.2) {
    daemon_ = std::make_unique<PrivateSpeechDispatcher>(speakSeconds);
    ASSERT_TRUE(daemon_->Start()) << "the private speech-dispatcher did not start";
  }
  PrivateSpeechDispatcher& Daemon() { return *daemon_; }

 private:
  std::unique_ptr<PrivateSpeechDispatcher> daemon_;
};

TEST_F(SystemVoiceDaemon, AMessageReachesTheDaemonAndItsEndComesBack) {
  Start();
  SystemVoice voice(At(Daemon().Socket()));
  ASSERT_TRUE(voice.Available()) << voice.OpenError();
  EXPECT_TRUE(voice.RoundTrip());
  SpeechOutput& output = voice;
  const uint64_t first = output.Speak("The ball is lost.");
  ASSERT_NE(first, 0u);
  EXPECT_TRUE(WaitFor([&] { return output.Finished(first); }));
  EXPECT_TRUE(Daemon().WaitUntilSaid("The ball is lost."));
  // A later message gets a later id, not finished before its own end.
  const uint64_t second = output.Speak("Extra ball.");
  EXPECT_GT(second, first);
  EXPECT_TRUE(WaitFor([&] { return output.Finished(second); }));
  EXPECT_TRUE(Daemon().WaitUntilSaid("Extra ball."));
  EXPECT_EQ(voice.LastCancelled(), 0u);
}

// Each phrase player says its phrase's text, and waits for its end instead of playing the clip.
TEST_F(SystemVoiceDaemon, PhrasesReachTheDaemonAsTheirTexts) {
  Start();
  struct Case {
    const char* what;
    std::function<void(Program&)> play;
    const char* text;
    const char* clip;  // what the clip would have been: never created
  };
  const Case cases[] = {
      {"a menu item", [](Program& p) { PlayMenuSound(p, "Menu\\start.wav"); }, "Start",
       "sounds/Menu/start.wav"},
      {"a table title",
       [](Program& p) {
         p.Table.TablesFolder = platform::ResolveProgramPath(p.Platform.ProgramFolder(), "tables");
         PlayTableSound(p, "title_1-meadow.wav");
       },
       "Meadow", "title_1-meadow.wav"},
      {"a shipped table's description, then its element's own sound",
       [](Program& p) {
         p.Table.TablesFolder = platform::ResolveProgramPath(p.Platform.ProgramFolder(), "tables");
         LoadGameTable(p, "1-meadow.qmt");
         for (size_t i = 0; i < p.Table.Descriptions.size(); ++i) {
           if (p.Table.Descriptions[i].Name != "desc_thud") continue;
           SpeakSoundDescription(p, static_cast<uint8_t>(i));
         }
       },
       "A wall. The ball bounces off it with this sound.", "table:desc_thud loop="},
      {"a number, whole", [](Program& p) { SpeakNumber(p, 12345); }, "12,345", "sounds/numbers/"},
      {"a game phrase",
       [](Program& p) {
         int16_t volume = 0;
         PlaySound(p, "sounds\\v_UHave.wav", 0, true, volume);
       },
       nullptr, "sounds/v_UHave.wav"},
  };
  test::TestProgram plain;
  PhraseTexts texts;
  ASSERT_TRUE(texts.Load(plain.p.Platform.ProgramFolder() / "phrases.tsv"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = c.text != nullptr ? c.text : *texts.Find("sounds/v_UHave.wav");
    VoicedProgram v(Daemon().Socket());
    ASSERT_TRUE(StartSystemVoice(v.p()));
    const size_t mark = v.t.Trace().size();
    c.play(v.p());
    const std::string trace = v.TraceSince(mark);
    EXPECT_TRUE(Daemon().WaitUntilSaid(text));
    EXPECT_NE(trace.find(" voice say "), std::string::npos) << trace;
    EXPECT_NE(trace.find(" " + text + "\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" voice end "), std::string::npos) << trace;
    EXPECT_EQ(trace.find(c.clip), std::string::npos) << trace;
  }
}

// A sound without a known text (an effect) plays its clip with the system voice on.
TEST_F(SystemVoiceDaemon, ASoundWithoutTextPlaysItsClip) {
  Start();
  VoicedProgram v(Daemon().Socket());
  ASSERT_TRUE(StartSystemVoice(v.p()));
  const size_t mark = v.t.Trace().size();
  int16_t volume = 0;
  PlaySound(v.p(), "sounds\\Flipper.wav", 0, false, volume);
  const std::string trace = v.TraceSince(mark);
  EXPECT_NE(trace.find("play b"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("voice say"), std::string::npos) << trace;
}

TEST_F(SystemVoiceDaemon, ACutKeyCancelsTheSpeech) {
  Start(/*speakSeconds=*/8);
  VoicedProgram v(Daemon().Socket());
  ASSERT_TRUE(StartSystemVoice(v.p()));
  // Enter goes down once the output module is saying the phrase (a stop that reaches the module
  // before it started would be too early to cut anything).
  bool pressed = false;
  v.paced->onPoll = [&](int) {
    if (!pressed && v.paced->Inner().Speaking() &&
        Daemon().SaidText().find("Select an item") != std::string::npos) {
      v.t.platform.SetKey(Key::Enter, true);
      pressed = true;
    }
  };
  const size_t mark = v.t.Trace().size();
  PlayMenuSound(v.p(), "Menu\\selectitem.wav");
  const std::string trace = v.TraceSince(mark);
  EXPECT_TRUE(v.p().Sound.SoundInterrupted);
  EXPECT_NE(trace.find(" voice cancel "), std::string::npos) << trace;
  EXPECT_EQ(trace.find(" voice end "), std::string::npos) << trace;
  // The daemon reports the cancel of the very message the phrase sent.
  SystemVoice& inner = v.paced->Inner();
  EXPECT_TRUE(WaitFor([&] { return inner.LastCancelled() > 0; }));
  EXPECT_FALSE(inner.Speaking());
  const std::string sent = " voice say " + std::to_string(inner.LastCancelled()) + " ";
  EXPECT_NE(trace.find(sent), std::string::npos) << trace;
}

// A session of the menus spoken by the system voice, journalled, and its replay: the replay asks
// the daemon nothing and says nothing, and gives the session's trace byte for byte.
TEST_F(SystemVoiceDaemon, AJournalledSessionReplaysItsVoiceWithoutTheDaemon) {
  Start();
  std::string temp = (std::filesystem::temp_directory_path() / "zem-voice-journal-XXXXXX").string();
  ASSERT_NE(mkdtemp(temp.data()), nullptr);
  const std::filesystem::path folder = temp;
  const std::string settings = "[speech]\nvoice = \"system\"\n";
  // Runs the whole program on platform with its store in its own folder under folder.
  auto run = [&](platform::Platform& platform, const std::string& name, VoiceOpener open) {
    std::filesystem::create_directories(folder / name);
    std::ofstream(folder / name / "settings.toml") << settings;
    platform.TraceLog().KeepInMemory(true);
    Program p(platform);
    p.Settings.StorePath = folder / name / "settings.toml";
    p.Menu.UserTablesFolder = folder / name / "tables";
    p.Sound.Speech.CacheFolder = folder / name / "cache";
    platform.SetCheckValue([&p] { return StateCheck(p); });
    p.SystemSpeech.Open = SessionVoiceOpener(platform, std::move(open));
    platform.Log("end", std::to_string(Main(p)));
    platform.SetCheckValue({});
    return platform.TraceLog().Text();
  };
  const std::filesystem::path journal = folder / "voice.journal";
  platform::HeadlessOptions options;
  options.keys = platform::ParseKeys(
      "3000 down Down\n3100 up Down\n6000 down Down\n6100 up Down\n6150 down Up\n6200 up Up\n", "keys");
  options.untilMs = 12000;
  options.messagesToStderr = false;
  platform::HeadlessPlatform headless(test::ProgramDir(), std::move(options));
  platform::RecordingPlatform recording(headless);
  std::string error;
  ASSERT_TRUE(recording.Open(journal.string(), platform::JournalHeader{"test", {}, settings}, error)) << error;
  const std::string socket = Daemon().Socket().string();
  const std::string recorded = run(recording, "recorded", [socket] {
    return std::make_unique<PacedVoice>(std::make_unique<SystemVoice>(At(socket)));
  });
  ASSERT_TRUE(recording.Close()) << recording.Error();
  EXPECT_NE(recorded.find(" voice open"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find(" voice say "), std::string::npos) << recorded;
  EXPECT_NE(recorded.find(" voice end "), std::string::npos) << recorded;
  const std::string said = Daemon().SaidText();

  platform::JournalContents contents;
  ASSERT_TRUE(platform::ReadJournal(journal.string(), contents, error)) << error;
  platform::ReplayPlatform replay(test::ProgramDir(), std::move(contents), {});
  const std::string replayed = run(replay, "replayed", [] () -> std::unique_ptr<SpeechOutput> {
    ADD_FAILURE() << "the replay opened a voice";
    return nullptr;
  });
  replay.ReachEnd();
  EXPECT_FALSE(replay.OutOfSync()) << replay.StopReason();
  EXPECT_EQ(replayed, recorded);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Daemon().SaidText(), said);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// A daemon that goes away mid-run: the next phrase plays its clip, and the game says so once.
TEST_F(SystemVoiceDaemon, ADaemonThatGoesAwayLeavesTheClips) {
  Start();
  VoicedProgram v(Daemon().Socket());
  ASSERT_TRUE(StartSystemVoice(v.p()));
  PlayMenuSound(v.p(), "Menu\\start.wav");
  ASSERT_TRUE(Daemon().WaitUntilSaid("Start"));
  Daemon().Stop();
  const size_t mark = v.t.Trace().size();
  // The first request after the daemon went may still be written into the closing socket.
  for (int i = 0; i < 3 && SystemVoiceOn(v.p()); ++i) PlayMenuSound(v.p(), "Menu\\exit.wav");
  const std::string trace = v.TraceSince(mark);
  EXPECT_FALSE(SystemVoiceOn(v.p()));
  EXPECT_NE(trace.find("voice lost"), std::string::npos) << trace;
  EXPECT_NE(trace.find("sounds/Menu/voice_noanswer.wav"), std::string::npos) << trace;
  EXPECT_NE(trace.find("sounds/Menu/exit.wav"), std::string::npos) << trace;
}

// No daemon at the socket: the game says so once, and every phrase plays its clip.
TEST(SystemVoiceAbsent, TheGameSaysSoOnceAndKeepsItsClips) {
  const auto nowhere = std::filesystem::temp_directory_path() / "zem-no-speechd" / "socket";
  VoicedProgram v(nowhere);
  const size_t mark = v.t.Trace().size();
  EXPECT_FALSE(StartSystemVoice(v.p()));
  EXPECT_FALSE(StartSystemVoice(v.p()));
  PlayMenuSound(v.p(), "Menu\\start.wav");
  const std::string trace = v.TraceSince(mark);
  EXPECT_EQ(v.opened, 2);
  EXPECT_FALSE(SystemVoiceOn(v.p()));
  EXPECT_EQ(CountLines(trace, "play", "sounds/Menu/voice_noanswer.wav"), 1) << trace;
  EXPECT_NE(trace.find("sounds/Menu/start.wav"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("voice say"), std::string::npos) << trace;
}

// A voice that takes every text and never ends one.
class MuteVoice : public SpeechOutput {
 public:
  bool Available() override { return true; }
  uint64_t Speak(const std::string&) override { return ++sent; }
  void Cancel() override {}
  bool Finished(uint64_t) override { return false; }
  uint64_t sent = 0;
};

// Each phrase waits its estimated length plus 2 s; after three such in a row the voice counts as
// not answering: the game says so and plays its clips.
TEST(SystemVoiceMute, ThreeLatePhrasesCloseItAndTheClipsComeBack) {
  test::TestProgram t;
  InitSound(t.p);
  InitKeyboard(t.p);
  t.p.SystemSpeech.Open = [] { return std::make_unique<MuteVoice>(); };
  ASSERT_TRUE(StartSystemVoice(t.p));
  const size_t mark = t.Trace().size();
  for (int i = 0; i < 4; ++i) PlayMenuSound(t.p, "Menu\\start.wav");
  const std::string trace = t.Trace().substr(mark);
  EXPECT_FALSE(SystemVoiceOn(t.p));
  EXPECT_EQ(CountLines(trace, "play", "sounds/Menu/voice_noanswer.wav"), 1) << trace;
  EXPECT_EQ(CountLines(trace, "play", "sounds/Menu/start.wav"), 1) << trace;
  for (const char* late : {"voice late 1", "voice late 2", "voice late 3"}) {
    EXPECT_NE(trace.find(late), std::string::npos) << late;
  }
  // "Start" is one word: 0.5 s, plus 2 s.
  const size_t said = trace.find("voice say 1 Start");
  ASSERT_NE(said, std::string::npos);
  const size_t lineStart = trace.rfind('\n', said) + 1;
  const size_t lateAt = trace.find("voice late 1");
  const size_t lateLine = trace.rfind('\n', lateAt) + 1;
  EXPECT_EQ(std::stoi(trace.substr(lateLine)) - std::stoi(trace.substr(lineStart)), 2500);
}

// A headless run has no opener: the system voice never opens and nothing is said about it.
TEST(SystemVoiceHeadless, NeverOpensAndSaysNothing) {
  test::TestProgram t;
  InitSound(t.p);
  const size_t mark = t.Trace().size();
  EXPECT_FALSE(StartSystemVoice(t.p));
  EXPECT_EQ(t.Trace().substr(mark), "");
  EXPECT_EQ(SystemVoiceText(t.p, "sounds\\Menu\\start.wav"), nullptr);
}

// The settings menu's Voice row on its own, run with keys until Escape.
void RunVoiceRow(VoicedProgram& v) {
  const SettingsRow* voice = nullptr;
  for (const SettingsRow& row : SettingsRows()) {
    if (std::string(row.phrase) == "Menu\\Settings\\voice.wav") voice = &row;
  }
  ASSERT_NE(voice, nullptr);
  try {
    RunSettingsMenu(v.p(), std::span<const SettingsRow>(voice, 1));
  } catch (const ProgramEnd&) {
  }
}

constexpr const char* RightTwiceThenEscape =
    "1000 down Right\n1050 up Right\n10000 down Right\n10050 up Right\n15000 down Escape\n";

// Right switches to the system voice, which then says the value; Right again goes back to the
// clips.
TEST_F(SystemVoiceDaemon, TheVoiceRowSwitchesToTheSystemVoiceAndBack) {
  Start();
  VoicedProgram v(Daemon().Socket(), RightTwiceThenEscape);
  RunVoiceRow(v);
  const std::string& trace = v.t.Trace();
  EXPECT_TRUE(Daemon().WaitUntilSaid("System voice"));
  EXPECT_FALSE(v.p().Prefs.SystemVoice);
  EXPECT_FALSE(SystemVoiceOn(v.p()));
  const size_t on = trace.find("settings speech voice system");
  const size_t off = trace.find("settings speech voice clips");
  ASSERT_NE(on, std::string::npos) << trace;
  ASSERT_NE(off, std::string::npos) << trace;
  EXPECT_LT(on, trace.find(" voice say ", on)) << "the new value is said by the system voice";
  EXPECT_LT(trace.find("voice closed", on), off);
  // Back on the clips, the value is the game voice's clip.
  EXPECT_NE(trace.find("sounds/Menu/Settings/gamevoice.wav", off), std::string::npos) << trace;
  EXPECT_EQ(trace.find("voice_noanswer"), std::string::npos) << trace;
}

// With no daemon, Right says so every time and the value stays the game voice.
TEST(SystemVoiceAbsent, TheVoiceRowSaysSoAndStaysOnTheClips) {
  const auto nowhere = std::filesystem::temp_directory_path() / "zem-no-speechd" / "socket";
  VoicedProgram v(nowhere, RightTwiceThenEscape);
  RunVoiceRow(v);
  const std::string& trace = v.t.Trace();
  EXPECT_FALSE(v.p().Prefs.SystemVoice);
  EXPECT_EQ(trace.find("settings speech voice"), std::string::npos) << trace;
  EXPECT_EQ(CountLines(trace, "play", "sounds/Menu/voice_noanswer.wav"), 2) << trace;
}

// The start-up opens the system voice only when the player chose it; with the game's own voice
// nothing connects.
TEST(SystemVoiceStartup, OpensOnlyWhenChosen) {
  for (const char* stored : {"clips", "system"}) {
    SCOPED_TRACE(stored);
    test::TestProgram t;
    WriteSetting(t.p, "speech", "voice", stored);
    int opened = 0;
    t.p.SystemSpeech.Open = [&]() -> std::unique_ptr<SpeechOutput> {
      ++opened;
      return nullptr;  // it does not answer
    };
    Initialize(t.p, /*skipLogo=*/true);
    const bool chosen = std::string(stored) == "system";
    EXPECT_EQ(opened, chosen ? 1 : 0);
    EXPECT_EQ(t.Trace().find("voice_noanswer") != std::string::npos, chosen) << t.Trace();
    EXPECT_FALSE(SystemVoiceOn(t.p));
    EXPECT_EQ(t.p.Prefs.SystemVoice, chosen) << "the player's choice stays for the next start";
  }
}

TEST(SpokenNumberText, TheWholeNumberGroupedByThousands) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0"},           {7, "7"},           {999, "999"},
      {1000, "1,000"},    {12345, "12,345"},  {123456, "123,456"},
      {1234567, "1,234,567"}, {-5, "-5"},     {-1234, "-1,234"},
      {-123456, "-123,456"},  {2147483647, "2,147,483,647"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(GroupedNumber(value), text) << value;
}

TEST(PhraseTextIndex, NamesMatchInEitherSpellingAndBadLinesAreSkipped) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("zem-phrases-" + std::to_string(getpid()) + ".tsv");
  std::ofstream(file) << "sounds/Menu/start.wav\tStart\nno tab here\n\tno name\nsounds/x.wav\t\n"
                      << "tables/1-meadow/desc_thud.wav\tA wall.\n";
  PhraseTexts texts;
  ASSERT_TRUE(texts.Load(file));
  std::filesystem::remove(file);
  EXPECT_EQ(texts.Size(), 2u);
  ASSERT_NE(texts.Find("sounds\\menu\\START.wav"), nullptr);
  EXPECT_EQ(*texts.Find("sounds\\menu\\START.wav"), "Start");
  ASSERT_NE(texts.Find("\\sounds\\Menu\\start.wav"), nullptr) << "a leading separator";
  ASSERT_NE(texts.Find("Tables\\1-Meadow\\desc_thud.wav"), nullptr);
  EXPECT_EQ(texts.Find("sounds/x.wav"), nullptr);
  EXPECT_FALSE(PhraseTexts().Load("/nonexistent/phrases.tsv"));
}

// Every phrase the build speaks has its text in the index, and the shipped tables' titles and
// descriptions are there under the names the game looks them up by.
TEST(PhraseTextIndex, TheBuildIndexesThePhrasesAndTheTables) {
  PhraseTexts texts;
  ASSERT_TRUE(texts.Load(test::ProgramDir() / "phrases.tsv"));
  const std::pair<const char*, const char*> cases[] = {
      {"sounds/Menu/start.wav", "Start"},
      {"sounds/numbers/7.wav", "seven"},
      {"tables/title_1-meadow.wav", "Meadow"},
      {"tables/1-meadow/desc_thud.wav", "A wall. The ball bounces off it with this sound."},
      {"sounds/Menu/voice_noanswer.wav",
       "The system voice does not answer. The game's own voice speaks."}};
  for (const auto& [name, text] : cases) {
    ASSERT_NE(texts.Find(name), nullptr) << name;
    EXPECT_EQ(*texts.Find(name), text);
  }
  EXPECT_EQ(texts.Find("sounds/parts/ready.wav"), nullptr);
}

}  // namespace
}  // namespace zem
