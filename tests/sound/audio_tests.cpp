// The phrase players and slots: what the player hears when phrases start, overlap and are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "game/Startup.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "platform/AudioWatch.h"
#include "sound/Audio.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"
#include "support/TraceBuffers.h"

namespace zem {
namespace {

using platform::KeyEvent;

class PhraseTest : public ::testing::Test {
 protected:
  explicit PhraseTest(std::vector<KeyEvent> keys = {}) : folder_(), t_(Options(keys), Folder()) {}

  void SetUp() override {
    for (const char* name : {"ballmove", "ScanBeep", "Flipper", "ScanWait", "ProxBeep"}) {
      test::WriteToneWav(folder_.Path() / "sounds" / (std::string(name) + ".wav"), 50);
    }
    test::WriteToneWav(folder_.Path() / "sounds" / "long.wav", 1000);
    test::WriteToneWav(folder_.Path() / "sounds" / "short.wav", 200);
    test::WriteToneWav(folder_.Path() / "Tables" / "title_demo.wav", 200);
    InitSound(p());
    InitKeyboard(p());
  }

  Program& p() { return t_.p; }
  platform::HeadlessPlatform& platform() { return t_.platform; }
  uint32_t Now() { return platform().Ticks(); }
  const std::string& Trace() const { return t_.Trace(); }
  test::TestProgram& t() { return t_; }

 private:
  static platform::HeadlessOptions Options(std::vector<KeyEvent> keys) {
    platform::HeadlessOptions options;
    options.keys = std::move(keys);
    options.keepRender = true;
    return options;
  }
  const std::filesystem::path& Folder() const { return folder_.Path(); }

  test::TempFolder folder_;
  test::TestProgram t_;
};

TEST_F(PhraseTest, ASecondPhraseSilencesTheFirstAtOnce) {
  int16_t volume = 0;
  PlaySound(p(), "sounds\\long.wav", 0, false, volume);
  PlaySound(p(), "sounds\\short.wav", 0, false, volume);
  const auto released = Trace().find("release " + test::BufferNamed(Trace(), "sounds/long.wav"));
  const auto second = Trace().find("create " + test::BufferNamed(Trace(), "sounds/short.wav"));
  ASSERT_NE(released, std::string::npos) << Trace();
  ASSERT_NE(second, std::string::npos) << Trace();
  EXPECT_LT(released, second);
  EXPECT_TRUE(p().Sound.VoiceChannel.GetStatus() & StatusPlaying);
}

TEST_F(PhraseTest, VolumeAboveFullPlaysAtFullAndResetsTheCallersVariable) {
  int16_t volume = 300;
  PlaySound(p(), "sounds\\short.wav", -2000, false, volume);
  EXPECT_EQ(volume, 0);
  EXPECT_NE(Trace().find("play " + test::BufferNamed(Trace(), "sounds/short.wav") + " loop=0 vol=0 pan=-2000"), std::string::npos)
      << Trace();
}

TEST_F(PhraseTest, AVolumeBelowSilencePlaysSilentAndLeavesTheCallersVariable) {
  int16_t volume = -12000;
  PlaySound(p(), "sounds\\short.wav", 0, false, volume);
  EXPECT_EQ(volume, -12000);
  EXPECT_NE(Trace().find("play " + test::BufferNamed(Trace(), "sounds/short.wav") + " loop=0 vol=-10000"), std::string::npos) << Trace();
}

TEST_F(PhraseTest, ASilentPhraseStillBlocksForItsLength) {
  int16_t volume = -10000;
  const uint32_t start = Now();
  PlaySound(p(), "sounds\\long.wav", 0, true, volume);
  EXPECT_NEAR(static_cast<double>(Now() - start), 1000.0, 15.0);
  EXPECT_EQ(volume, -10000);
  const std::vector<float>& heard = platform().Rendered();
  ASSERT_GE(heard.size(), size_t{2 * 44100 * 9 / 10});
  for (float v : heard) ASSERT_EQ(v, 0.0f);
}

// The player is told that no sound output opened, the sound system's reason (without its own
// closing full stop) and what to check; the message is one line of the trace.
TEST_F(PhraseTest, NoSoundOutputEndsTheProgramSayingWhyAndWhatToCheck) {
  const std::string check =
      ". Check that a sound server such as PipeWire or PulseAudio is running, and that no other "
      "program holds the sound device.";
  const std::pair<std::string, std::string> cases[] = {
      {"ALSA: Couldn't open audio device: No such file or directory",
       "No sound output could be opened: ALSA: Couldn't open audio device: No such file or "
       "directory" + check},
      {"Could not setup connection to PulseAudio.\n",
       "No sound output could be opened: Could not setup connection to PulseAudio" + check},
      {"", "No sound output could be opened" + check},
  };
  for (const auto& [reason, shown] : cases) {
    SCOPED_TRACE(reason);
    platform().FailAudio(true, reason);
    EXPECT_EQ(t().ExitCodeOf([&] { InitSound(p()); }), 1);
    ASSERT_FALSE(platform().Messages().empty());
    EXPECT_EQ(platform().Messages().back(), shown);
    const std::string line = std::to_string(Now()) + " message " + shown + "\n";
    ASSERT_GE(Trace().size(), line.size());
    EXPECT_EQ(Trace().substr(Trace().size() - line.size()), line);
  }
}

TEST_F(PhraseTest, APanTheBufferRefusesEndsTheProgramNamingThePhrase) {
  for (int16_t pan : {10001, -10001, 32767}) {
    SCOPED_TRACE(pan);
    int16_t volume = 0;
    EXPECT_EQ(t().ExitCodeOf([&] { PlaySound(p(), "sounds\\short.wav", pan, false, volume); }), 1);
    ASSERT_FALSE(platform().Messages().empty());
    EXPECT_EQ(platform().Messages().back(), "PlaySound: sounds\\short.wav");
    EXPECT_FALSE(p().Sound.VoiceChannel.GetStatus() & StatusPlaying);
  }
  // The edges of the range play.
  for (int16_t pan : {10000, -10000}) {
    int16_t volume = 0;
    EXPECT_EQ(t().ExitCodeOf([&] { PlaySound(p(), "sounds\\short.wav", pan, false, volume); }), -1) << pan;
  }
}

TEST_F(PhraseTest, AMissingPhraseEndsTheProgramNamingIt) {
  int16_t volume = 0;
  EXPECT_EQ(t().ExitCodeOf([&] { PlaySound(p(), "sounds\\nothere.wav", 0, true, volume); }), 1);
  EXPECT_EQ(t().ExitCodeOf([&] { PlayMenuSound(p(), "Menu\\nothere.wav"); }), 1);
  SoundHandle slot;
  EXPECT_EQ(t().ExitCodeOf([&] { CreateSoundBuffer(p(), slot, "nothere.wav"); }), 1);
  const std::vector<std::string> expected = {"PlaySound: sounds\\nothere.wav",
                                             "PlaySound: Menu\\nothere.wav",
                                             "CreateSoundBuffer: nothere.wav"};
  EXPECT_EQ(platform().Messages(), expected);
}

TEST_F(PhraseTest, SlotsAreCreatedWithEveryControlAndDoNotPlay) {
  SoundHandle slot;
  CreateSoundBuffer(p(), slot, "short.wav");
  EXPECT_EQ(slot.Flags(), SlotFlags);
  EXPECT_EQ(slot.GetStatus(), 0u);
  EXPECT_EQ(slot.SetFrequency(44100), DsOk);
  ReleaseSound(slot);
  EXPECT_TRUE(slot.Empty());
  ReleaseSound(slot);  // an empty slot is left alone
  StopSound(slot);
}

// A device whose first pull comes late (a loaded machine starts its callback late): the waits on
// sounds end on time, by the clock, no loss is told, and the phrases are heard once it pulls.
TEST_F(PhraseTest, BeforeALateFirstPullWaitsEndOnTimeAndNoLossIsTold) {
  ASSERT_EQ(Now(), 0u) << "the device must not have pulled yet";
  platform().StopPullingAudio(true);
  int16_t volume = 0;
  uint32_t start = Now();
  PlaySound(p(), "sounds\\short.wav", 0, true, volume);
  EXPECT_NEAR(static_cast<double>(Now() - start), 200.0, 15.0);
  start = Now();
  PlayMenuSound(p(), "long.wav");
  EXPECT_NEAR(static_cast<double>(Now() - start), 1000.0, 15.0);

  platform().StopPullingAudio(false);
  const size_t heardFrom = platform().Rendered().size();
  start = Now();
  PlaySound(p(), "sounds\\short.wav", 0, true, volume);
  EXPECT_NEAR(static_cast<double>(Now() - start), 200.0, 15.0);
  const std::vector<float>& out = platform().Rendered();
  auto loudest = [&](size_t from, size_t to) {
    float peak = 0;
    for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(out[i]));
    return peak;
  };
  EXPECT_EQ(loudest(0, heardFrom), 0.0f) << "nothing is heard before the first pull";
  EXPECT_GT(loudest(heardFrom, out.size()), 0.1f);
  EXPECT_TRUE(platform().Messages().empty());
}

// Enter is down when the phrase is asked for and goes up at 300 ms.
class EnterHeldTest : public PhraseTest {
 protected:
  EnterHeldTest() : PhraseTest({{300, KeyEvent::Kind::Up, Key::Enter}}) {}
};

TEST_F(EnterHeldTest, AMenuPhraseWaitsForEnterToGoUpThenPlaysInFull) {
  platform().SetKey(Key::Enter, true);
  PollKeyboard(p());
  PlayMenuSound(p(), "short.wav");
  EXPECT_FALSE(p().Sound.SoundInterrupted);
  EXPECT_GE(Now(), 300u + 200u);
  EXPECT_NE(Trace().find("300 create " + test::BufferNamed(Trace(), "sounds/short.wav")), std::string::npos) << Trace();
}

// Space goes down at 100 ms during a long phrase and up at 150 ms.
class SpaceCutTest : public PhraseTest {
 protected:
  SpaceCutTest()
      : PhraseTest({{100, KeyEvent::Kind::Down, Key::Space}, {150, KeyEvent::Kind::Up, Key::Space}}) {}
};

TEST_F(SpaceCutTest, AKeyCutsABlockingPhraseAndTheNextPhraseClearsTheMark) {
  PlayMenuSound(p(), "long.wav");
  EXPECT_TRUE(p().Sound.SoundInterrupted);
  EXPECT_LE(Now(), 102u);
  EXPECT_NE(Trace().find("stop " + test::BufferNamed(Trace(), "sounds/long.wav")), std::string::npos) << Trace();
  EXPECT_FALSE(p().Keys.KeyHeld[Key::Space]);  // the phrase neither reads nor sets held flags

  PlayMenuSound(p(), "short.wav");  // waits for Space to go up, then plays in full
  EXPECT_FALSE(p().Sound.SoundInterrupted);
  EXPECT_GE(Now(), 150u + 200u);
}

TEST_F(SpaceCutTest, TableTitlesComeFromTheTablesFolder) {
  PlayTableSound(p(), "title_demo.wav");
  EXPECT_NE(Trace().find("create " + test::BufferNamed(Trace(), "Tables/title_demo.wav")), std::string::npos) << Trace();
}

// Which keys a menu or table phrase waits to see released before it starts, and which keys cut it
// short once it plays: right Ctrl holds back only a menu phrase and cuts neither; F12 is not theirs.
TEST(PhraseKeys, EachPlayerWaitsOnItsKeysAndIsCutOnlyByTheNavigationKeys) {
  enum Player { Menu, Table };
  struct Case {
    Player player;
    uint8_t key;
    bool heldAtStart;  // down before the phrase is asked for and up at 100 ms; else down at 50 ms
    bool takesEffect;  // held: the phrase waits for it; pressed: it cuts the phrase
  };
  const Case cases[] = {
      {Menu, Key::Enter, true, true},    {Menu, Key::RCtrl, true, true},
      {Menu, Key::Escape, true, true},   {Menu, Key::F12, true, false},
      {Table, Key::RCtrl, true, false},  {Table, Key::LCtrl, true, true},
      {Table, Key::Space, true, true},   {Menu, Key::Escape, false, true},
      {Menu, Key::Down, false, true},    {Menu, Key::LCtrl, false, true},
      {Table, Key::Up, false, true},     {Menu, Key::RCtrl, false, false},
      {Table, Key::RCtrl, false, false}, {Menu, Key::F12, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.player == Menu ? "menu phrase, key " : "table phrase, key ") +
                 std::to_string(c.key) + (c.heldAtStart ? " held" : " pressed"));
    test::TempFolder folder;
    test::WriteToneWav(folder.Path() / "sounds" / "short.wav", 200);
    test::WriteToneWav(folder.Path() / "Tables" / "title_demo.wav", 200);
    std::vector<KeyEvent> keys;
    if (c.heldAtStart) keys = {{100, KeyEvent::Kind::Up, c.key}};
    else keys = {{50, KeyEvent::Kind::Down, c.key}, {60, KeyEvent::Kind::Up, c.key}};
    platform::HeadlessOptions options;
    options.keys = keys;
    test::TestProgram t(options, folder.Path());
    ASSERT_TRUE(t.StartSoundEngine());
    InitKeyboard(t.p);
    if (c.heldAtStart) {
      t.platform.SetKey(c.key, true);
      PollKeyboard(t.p);
    }

    if (c.player == Menu) PlayMenuSound(t.p, "short.wav");
    else PlayTableSound(t.p, "title_demo.wav");

    const uint32_t end = t.platform.Ticks();
    if (c.heldAtStart) {
      EXPECT_FALSE(t.p.Sound.SoundInterrupted);
      if (c.takesEffect) EXPECT_GE(end, 100u + 200u);
      else EXPECT_NEAR(end, 200.0, 5.0);
    } else {
      EXPECT_EQ(t.p.Sound.SoundInterrupted, c.takesEffect);
      if (c.takesEffect) EXPECT_LE(end, 51u);
      else EXPECT_GE(end, 199u);
    }
  }
}

// F12 goes down at 50 ms and stays down.
class F12Test : public PhraseTest {
 protected:
  F12Test() : PhraseTest({{50, KeyEvent::Kind::Down, Key::F12}}) {}
};

TEST_F(F12Test, F12SkipsTheWaitedPhraseOncePerPress) {
  int16_t volume = 0;
  PlaySound(p(), "sounds\\long.wav", 0, true, volume);
  EXPECT_LE(Now(), 52u);
  const uint32_t start = Now();
  PlaySound(p(), "sounds\\short.wav", 0, true, volume);  // F12 still down: plays in full
  EXPECT_GE(Now() - start, 199u);
}

// The sound device stops pulling frames (unplugged, or its server restarted) before and during
// the waits on sounds: each wait still ends when its sound would have, within the time it takes
// to find the device lost, and the player is told once. The run's end time bounds a wait that
// would never end.
TEST(LostDevice, EveryWaitOnASoundEndsAndThePlayerIsToldOnce) {
  platform::HeadlessOptions options;
  options.untilMs = 60000;
  options.messagesToStderr = false;
  test::TestProgram t(options);
  Program& p = t.p;
  InitSound(p);
  InitKeyboard(p);
  t.platform.StopPullingAudio(true);

  int16_t volume = 0;
  uint32_t start = t.platform.Ticks();
  ASSERT_EQ(t.ExitCodeOf([&] { PlaySound(p, "sounds\\logo.wav", 0, true, volume); }), -1);
  const uint32_t logoMs = t.platform.Ticks() - start;
  EXPECT_GE(logoMs, 3000u);
  EXPECT_LE(logoMs, 3800u + platform::AudioWatch::StallMs + 20);

  start = t.platform.Ticks();
  ASSERT_EQ(t.ExitCodeOf([&] { PlayMenuSound(p, "Menu\\MenuSelect.wav"); }), -1);
  const uint32_t menuMs = t.platform.Ticks() - start;
  EXPECT_GE(menuMs, 40u);  // the click lasts 45 ms
  EXPECT_LE(menuMs, 60u);

  // The device comes back and goes again: the player was told once.
  t.platform.StopPullingAudio(false);
  ASSERT_EQ(t.ExitCodeOf([&] { PlayMenuSound(p, "Menu\\MenuSelect.wav"); }), -1);
  t.platform.StopPullingAudio(true);
  ASSERT_EQ(t.ExitCodeOf([&] { PlaySound(p, "sounds\\logo.wav", 0, true, volume); }), -1);
  EXPECT_EQ(t.platform.Messages(), std::vector<std::string>{platform::AudioLostMessage});
}

}  // namespace
}  // namespace zem
