// The message boxes' voice: what each message says and shows, which voice says it, what a run
// with a message traces, and the speech the game's own voice makes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Loudness.h"
#include "game/GameSettings.h"
#include "game/GameTable.h"
#include "game/Startup.h"
#include "messages/SpokenMessages.h"
#include "platform/AudioWatch.h"
#include "settings/Registry.h"
#include "sound/Audio.h"
#include "speech/SpeechOutput.h"
#include "support/TestProgram.h"
#include "tables/FileOps.h"
#include "tables/Table.h"

namespace zem {
namespace {

namespace fs = std::filesystem;

// A speech service that answers or not, and keeps what it was asked.
class FakeSpeech final : public SpeechOutput {
 public:
  explicit FakeSpeech(bool available) : available_(available) {}
  bool Available() override { return available_; }
  uint64_t Speak(const std::string& text) override {
    // The text is kept even when the service is unavailable, so a test can see that it was asked.
    // The number returned is the count so far: 1 for the first text, 2 for the second, and 0 for a
    // refusal.
    said.push_back(text);
    return available_ ? said.size() : 0;
  }
  void Cancel() override { ++cancels; }
  // Speech never counts as finished, so code that asks sees it as still going on.
  bool Finished(uint64_t) override { return false; }

  std::vector<std::string> said;
  int cancels = 0;

 private:
  bool available_;
};

// The trace lines after the "message" line of text (without their time stamps).
std::vector<std::string> LinesAfterMessage(const std::string& trace, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  bool after = false;
  for (std::string line; std::getline(in, line);) {
    // A line without a space is kept whole, because npos + 1 wraps round to 0.
    const std::string fields = line.substr(line.find(' ') + 1);
    // This comes before the comparison so that the message line itself stays out of the result. A
    // text that was never traced also gives an empty list, just like a message with nothing after
    // it.
    if (after) lines.push_back(fields);
    if (fields == "message " + text) after = true;
  }
  return lines;
}

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // Binary mode writes the bytes as given. The stream is a temporary, so the file is closed at the
  // end of the statement and can be read by the next one.
  std::ofstream(file, std::ios::binary) << text;
}

// Every message the program shows: its box keeps the details, its spoken form says what happened
// (and what the player can do) without them.
TEST(SpokenMessage, EachMessageSaysWhatHappenedWithoutItsTechnicalPart) {
  struct Case {
    const char* what;
    // Makes the program show exactly one message; it gets a fresh program, so no case sees the
    // settings or messages of another.
    std::function<void(test::TestProgram&)> provoke;
    std::string shownHas;  // a detail the box keeps
    std::string spoken;
  };
  const std::string settingsDefaults = "The game uses its default settings.";
  const Case cases[] = {
      {"a damaged settings file",
       [](test::TestProgram& t) {
         // Both the section's bracket and the value's quote are left open, so the file cannot be
         // parsed.
         WriteText(t.p.Settings.StorePath, "[GameMode\n\"x\" = \"1\n");
         LoadSettings(t.p);
       },
       "settings.toml.broken-", "The settings file is damaged. It was moved aside. " + settingsDefaults},
      {"settings that cannot be saved",
       [](test::TestProgram& t) {
         WriteText(t.storeFolder / "blocker", "a file, not a folder");
         // The path runs through a regular file, so its folders cannot be created, whatever rights
         // the user running the tests has.
         t.p.Settings.StorePath = t.storeFolder / "blocker" / "zem-pinball" / "settings.toml";
         WriteSetting(t.p, "Options", "AmbienceVolume", "-700");
       },
       "blocker", "The settings cannot be saved. The game goes on, and changes last until it ends."},
      {"a game sound that is missing",
       [](test::TestProgram& t) {
         SoundHandle slot;
         // This failure ends the game; ExitCodeOf takes up that exit, so the test goes on to look
         // at the message.
         t.ExitCodeOf([&] { CreateSoundBuffer(t.p, slot, "Menu\\nothere.wav"); });
       },
       "CreateSoundBuffer: Menu\\nothere.wav",
       "A sound file of the game is missing or damaged, and the game must end."},
      {"a table file that cannot be read",
       [](test::TestProgram& t) {
         t.p.Table.TablesFolder = t.storeFolder;
         t.ExitCodeOf([&] { LoadGameTable(t.p, "nothere.qmt"); });
       },
       "nothere.qmt", "The table file cannot be read, and the game must end."},
      {"a table file that ends early",
       [](test::TestProgram& t) {
         // Unlike the case above, this file exists and opens, but two bytes are too few for a
         // table.
         WriteText(t.storeFolder / "short.qmt", "QM");
         t.p.Table.TablesFolder = t.storeFolder;
         t.ExitCodeOf([&] { LoadGameTable(t.p, "short.qmt"); });
       },
       "ends early", "The table file is damaged, and the game must end."},
      {"no sound output",
       [](test::TestProgram& t) {
         // The platform's own error text is passed in here so the test can find it again in the
         // box, while the spoken form gives advice instead.
         t.platform.FailAudio(true, "ALSA: Couldn't open audio device: No such file or directory.");
         t.ExitCodeOf([&] { InitSound(t.p); });
       },
       "ALSA: Couldn't open audio device",
       "No sound output could be opened. Check that a sound server such as PipeWire or PulseAudio is "
       "running, and that no other program holds the sound device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestProgram t;
    // The last case must meet the failure inside InitSound itself, so no engine is started for it.
    // The case is recognised by its description: the two texts must stay the same.
    if (std::string(c.what) != "no sound output") ASSERT_TRUE(t.StartSoundEngine());
    c.provoke(t);
    // ASSERT, because the lines below read the first message, and a second one would mean the
    // failure was reported twice.
    ASSERT_EQ(t.platform.Messages().size(), 1u);
    EXPECT_NE(t.platform.Messages()[0].find(c.shownHas), std::string::npos) << t.platform.Messages()[0];
    EXPECT_EQ(t.platform.SpokenMessages()[0], c.spoken);
  }
}

TEST(SpokenMessage, TableErrorsAreSaidByWhatWentWrong) {
  const struct {
    TableError::Kind kind;
    const char* spoken;
  } cases[] = {
      {TableError::Kind::BadName, "That table name leaves the tables folder, and the game must end."},
      {TableError::Kind::CannotOpen, "The table file cannot be read, and the game must end."},
      {TableError::Kind::CharacterCode, "The table file is damaged, and the game must end."},
      {TableError::Kind::IndexRange, "The table is broken, and the game must end."},
  };
  for (const auto& c : cases) {
    // The file name, the detail and the value are filled in for every kind, so the spoken sentence
    // is shown to leave them out and to depend on the kind.
    TableError e;
    e.kind = c.kind;
    e.fileName = "demo.qmt";
    e.what = "something";
    e.value = 300;
    e.hasValue = true;
    const platform::Message m = e.ShownMessage();
    EXPECT_EQ(m.text, e.Message()) << "the box and the trace keep the whole message";
    EXPECT_EQ(m.SpokenText(), c.spoken);
    EXPECT_EQ(m.topic, platform::MessageTopic::Game);
  }
}

TEST(SpokenMessage, SoundFileMessagesKeepTheirTextAndSayWhoseSoundItIs) {
  // The "table:" prefix decides whose sound it is: names with it get the table's sentence, others
  // such as "lready.wav" the game's.
  EXPECT_EQ(CreateSoundBufferMessage("table:bumper").text, "CreateSoundBuffer: table:bumper");
  EXPECT_EQ(CreateSoundBufferMessage("table:bumper").spoken,
            "A sound of the table is damaged, and the game must end.");
  EXPECT_EQ(CreateSoundBufferMessage("lready.wav").spoken,
            "A sound file of the game is missing or damaged, and the game must end.");
  EXPECT_EQ(PlaySoundMessage("sounds\\logo.wav").text, "PlaySound: sounds\\logo.wav");
  // This topic keeps the message away from the mixer, which could not play it.
  EXPECT_EQ(NoSoundOutputMessage("gone").topic, platform::MessageTopic::SoundOutput);
}

// The program's voice: a message appears and is said at once, its attention sound first; a run
// that shows no message makes none of its sounds.
struct VoiceTest : ::testing::Test {
  // The options must be complete when the program is constructed, so a lambda called on the spot
  // builds them. keepRender makes the mixed samples available through Rendered().
  test::TestProgram t{[] {
    platform::HeadlessOptions options;
    options.keepRender = true;
    return options;
  }()};
  void MakeVoice(SpeechOutput* speech) {
    // The engine comes first, since the voice takes a reference to it. A failed ASSERT leaves only
    // this helper, not the test that called it.
    ASSERT_TRUE(t.StartSoundEngine());
    // The speech service is passed as a plain pointer and stays the property of the test; null
    // means there is none.
    t.p.Sound.MessageVoice = std::make_unique<SpokenMessages>(t.platform, *t.p.Sound.Engine, speech);
  }
};

TEST_F(VoiceTest, WithoutASpeechServiceTheGamesVoiceSaysTheMessageThroughTheMixer) {
  MakeVoice(nullptr);
  const std::string before = t.Trace();
  EXPECT_EQ(before.find("attention"), std::string::npos) << "nothing is made before a message";
  t.platform.MessageBox(platform::Message{"Shown: details", "The settings cannot be saved.", {}});
  const std::vector<std::string> lines = LinesAfterMessage(t.Trace(), "Shown: details");
  // Both sounds are created before either is played, so making the speech puts no gap between the
  // attention sound and the words.
  ASSERT_EQ(lines.size(), 4u) << t.Trace();
  EXPECT_TRUE(lines[0].starts_with("create ") && lines[0].ends_with(" sounds/Message/attention.wav")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("create ") && lines[1].ends_with(" speech")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("play ") && lines[2].find("attention.wav") != std::string::npos);
  EXPECT_TRUE(lines[3].starts_with("play ") && lines[3].find(" speech ") != std::string::npos);
  // The render has it: the attention sound, then about a second of speech at the phrases' level.
  const size_t start = t.platform.Rendered().size();
  for (int ms = 0; ms < 1200; ++ms) t.platform.Yield();
  const std::vector<float>& heard = t.platform.Rendered();
  double sum = 0;
  // Skips 2 * 44100 / 4 = 22050 samples, a quarter of a second in stereo, so that the attention
  // sound alone cannot pass the test.
  for (size_t i = start + 2 * 44100 / 4; i < heard.size(); ++i) sum += double(heard[i]) * heard[i];
  const double rms = std::sqrt(sum / double(heard.size() - start - 2 * 44100 / 4));
  EXPECT_GT(rms, 0.03) << "the speech plays after the attention sound";
}

TEST_F(VoiceTest, ASpeechServiceThatAnswersSaysTheMessageOverTheAttentionSound) {
  FakeSpeech speech(true);
  MakeVoice(&speech);
  t.platform.MessageBox(platform::Message{"Shown", "Said.", {}});
  ASSERT_EQ(speech.said, std::vector<std::string>{"Said."});
  const std::vector<std::string> lines = LinesAfterMessage(t.Trace(), "Shown");
  // The two lines are the attention sound's creation and its start; the service's speech leaves no
  // line of its own after the message.
  ASSERT_EQ(lines.size(), 2u) << t.Trace();
  EXPECT_NE(lines[0].find("attention.wav"), std::string::npos);
  // The newline matters: a created speech sound ends its line with this word, so the search finds
  // the game's own voice and nothing else.
  EXPECT_EQ(t.Trace().find(" speech\n"), std::string::npos) << "the game's voice stays silent";
  // A player who closes the box stops the speech; the headless box closes by itself and leaves it.
  EXPECT_EQ(speech.cancels, 0);
  // Called by hand to play the part of a player closing the box.
  t.p.Sound.MessageVoice->BoxClosed();
  EXPECT_EQ(speech.cancels, 1);
}

TEST_F(VoiceTest, ASpeechServiceThatDoesNotAnswerLeavesTheMessageToTheGamesVoice) {
  FakeSpeech speech(false);
  MakeVoice(&speech);
  t.platform.MessageBox(platform::Message{"Shown", "Said.", {}});
  EXPECT_NE(t.Trace().find(" speech\n"), std::string::npos) << t.Trace();
}

// A message about the sound output never goes through the mixer: the speech service says it, or
// nobody does (the box and standard error are all there is).
TEST_F(VoiceTest, AMessageAboutTheSoundOutputIsSaidByTheServiceOrNotAtAll) {
  // The spoken form is left empty, so the service is expected to say the box's text itself.
  const platform::Message lost{platform::AudioLostMessage, {}, platform::MessageTopic::SoundOutput};
  {
    MakeVoice(nullptr);
    // False tells the caller that nobody said the message.
    EXPECT_FALSE(t.p.Sound.MessageVoice->Speak(lost));
    t.platform.MessageBox(lost);
    EXPECT_TRUE(LinesAfterMessage(t.Trace(), lost.text).empty()) << t.Trace();
  }
  FakeSpeech speech(true);
  // The voice is replaced directly, because MakeVoice would start the engine a second time.
  t.p.Sound.MessageVoice = std::make_unique<SpokenMessages>(t.platform, *t.p.Sound.Engine, &speech);
  t.platform.MessageBox(lost);
  EXPECT_EQ(speech.said, std::vector<std::string>{lost.text});
}

TEST_F(VoiceTest, TheStartFailureGoesToTheSpeechServiceBeforeTheMixerRuns) {
  FakeSpeech speech(true);
  // Set before InitSound, because the failure is reported from inside it, when there is no engine
  // yet to build a message voice on.
  t.p.Sound.SystemSpeech = &speech;
  t.platform.FailAudio(true, "ALSA: no card");
  EXPECT_EQ(t.ExitCodeOf([&] { InitSound(t.p); }), 1);
  ASSERT_EQ(speech.said.size(), 1u);
  EXPECT_EQ(speech.said[0], NoSoundOutputMessage("ALSA: no card").spoken);
  // The attention sound would need the mixer, so it must be absent too.
  EXPECT_EQ(t.Trace().find("attention"), std::string::npos);
}

// The player's system voice is opened for the messages at the first one, not before: a run
// without messages never connects to it.
TEST_F(VoiceTest, TheSystemVoiceIsOpenedAtTheFirstMessageOnly) {
  ASSERT_TRUE(t.StartSoundEngine());
  int opened = 0;
  FakeSpeech* made = nullptr;
  // No ready service is given, only a function that opens one. The voice owns what that function
  // returns; made is a plain pointer kept to look inside, good only while the voice keeps the
  // object.
  t.p.Sound.MessageVoice = std::make_unique<SpokenMessages>(
      t.platform, *t.p.Sound.Engine, nullptr, [&]() -> std::unique_ptr<SpeechOutput> {
        ++opened;
        auto speech = std::make_unique<FakeSpeech>(true);
        made = speech.get();
        return speech;
      });
  EXPECT_EQ(opened, 0);
  t.platform.MessageBox(platform::Message{"Shown", "Said.", {}});
  t.platform.MessageBox(platform::Message{"Again", "Said again.", {}});
  // The second message uses the service opened for the first, which the single list of texts below
  // confirms.
  EXPECT_EQ(opened, 1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->said, (std::vector<std::string>{"Said.", "Said again."}));
}

TEST_F(VoiceTest, AVoiceThatGoesUnsetsItselfAndTheBoxIsSilentAgain) {
  MakeVoice(nullptr);
  EXPECT_NE(t.platform.CurrentMessageVoice(), nullptr);
  // The platform holds only a pointer to the voice, so the voice must take itself off when
  // destroyed, or the next message would call a dead object.
  t.p.Sound.MessageVoice.reset();
  EXPECT_EQ(t.platform.CurrentMessageVoice(), nullptr);
  t.platform.MessageBox("Shown");
  EXPECT_TRUE(LinesAfterMessage(t.Trace(), "Shown").empty());
}

// The game's voice speaks in the phrases' format, at the loudness of the phrases.
TEST(GamesVoice, SpeaksAtTheSpeechLevelOfThePhrases) {
  const std::vector<int16_t> samples = SynthesizeSpeech("The settings file cannot be read.");
  // The sample count divided by the rate is the length in seconds: this sentence must take between
  // one and five.
  ASSERT_GT(samples.size(), size_t{MessageSpeechRate});  // more than a second
  ASSERT_LT(samples.size(), size_t{MessageSpeechRate} * 5);
  soundgen::Sound sound;
  sound.rate = MessageSpeechRate;
  // Brings the 16-bit samples to the range the measurement uses, where 32767 becomes 1.0.
  for (int16_t s : samples) sound.samples.push_back(static_cast<float>(s) / 32767.0f);
  const loudness::Level level = loudness::Measure(sound);
  // The loudness may lie from -19 to -17 LUFS; the true peak below may pass -1 dB by a tenth at
  // most.
  EXPECT_NEAR(level.lufs, -18.0, 1.0);
  EXPECT_LE(level.truePeakDb, -1.0 + 0.1);
  // An empty text gives no samples at all, not a stretch of silence.
  EXPECT_TRUE(SynthesizeSpeech("").empty());
}

}  // namespace
}  // namespace zem
