// The phrase players and slots: what the player hears when phrases start, overlap and are cut.
#include <gtest/gtest.h>

#include "input/GameInput.h"
#include "sound/Audio.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"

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
  const auto released = Trace().find("release b6 sounds/long.wav");
  const auto second = Trace().find("create b7 sounds/short.wav");
  ASSERT_NE(released, std::string::npos) << Trace();
  ASSERT_NE(second, std::string::npos) << Trace();
  EXPECT_LT(released, second);
  EXPECT_TRUE(p().Sound.VoiceChannel.GetStatus() & StatusPlaying);
}

TEST_F(PhraseTest, VolumeAboveFullPlaysAtFullAndResetsTheCallersVariable) {
  int16_t volume = 300;
  PlaySound(p(), "sounds\\short.wav", -2000, false, volume);
  EXPECT_EQ(volume, 0);
  EXPECT_NE(Trace().find("play b6 sounds/short.wav loop=0 vol=0 pan=-2000"), std::string::npos)
      << Trace();
}

TEST_F(PhraseTest, ASilentPhraseStillBlocksForItsLength) {
  int16_t volume = -10000;
  const uint32_t start = Now();
  PlaySound(p(), "sounds\\long.wav", 0, true, volume);
  EXPECT_NEAR(static_cast<double>(Now() - start), 1000.0, 15.0);
  EXPECT_EQ(volume, -10000);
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
  EXPECT_NE(Trace().find("300 create b6 sounds/short.wav"), std::string::npos) << Trace();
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
  EXPECT_NE(Trace().find("stop b6 sounds/long.wav"), std::string::npos) << Trace();
  EXPECT_FALSE(p().Keys.KeyHeld[Key::Space]);  // the phrase neither reads nor sets held flags

  PlayMenuSound(p(), "short.wav");  // waits for Space to go up, then plays in full
  EXPECT_FALSE(p().Sound.SoundInterrupted);
  EXPECT_GE(Now(), 150u + 200u);
}

TEST_F(SpaceCutTest, TableTitlesComeFromTheTablesFolder) {
  PlayTableSound(p(), "title_demo.wav");
  EXPECT_NE(Trace().find("create b6 Tables/title_demo.wav"), std::string::npos) << Trace();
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

}  // namespace
}  // namespace zem
