// The background music player: a song decoded from MP3 plays as one voice of the mixer, the wait
// ends when the song does or when left Ctrl stops it, and a bad file is skipped without a word.
#include <gtest/gtest.h>

#include <fstream>

#include "input/GameInput.h"
#include "sound/MP3Control.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"

namespace zem {
namespace {

using platform::KeyEvent;

// The build's short test song (1.5 s: C5, E5, G5 and C6) lies in ZEM_TEST_MUSIC_DIR.
const std::filesystem::path ShortSong = std::filesystem::path(ZEM_TEST_MUSIC_DIR) / "short.mp3";
constexpr double FirstNoteHz = 523.25;  // C5, the short song's first quarter second

platform::HeadlessOptions WithKeys(std::vector<KeyEvent> keys) {
  platform::HeadlessOptions options;
  options.keys = std::move(keys);
  options.keepRender = true;
  return options;
}

// A program whose folder holds the short song as music/short.mp3, with a running sound engine
// and keyboard.
class MusicTest : public ::testing::Test {
 protected:
  explicit MusicTest(std::vector<KeyEvent> keys = {}) : t_(WithKeys(std::move(keys)), folder_.Path()) {
    std::filesystem::create_directories(folder_.Path() / "music");
    std::filesystem::copy_file(ShortSong, folder_.Path() / "music" / "short.mp3");
    p().Sound.Engine = std::make_unique<SoundEngine>(t_.platform);
    EXPECT_TRUE(p().Sound.Engine->Start());
    InitKeyboard(p());
  }

  Program& p() { return t_.p; }
  uint32_t Now() { return t_.platform.Ticks(); }
  const std::string& Trace() const { return t_.Trace(); }
  const std::filesystem::path& Folder() const { return folder_.Path(); }
  test::TestProgram& t() { return t_; }
  int32_t Cursor() {
    int32_t play = -1, write = -1;
    EXPECT_EQ(p().Music.Song.GetCurrentPosition(play, write), DsOk);
    return play;
  }

 private:
  test::TempFolder folder_;
  test::TestProgram t_;
};

TEST(MusicSong, TheBuildsSongOpensAsAStereoVoiceAtFullVolumeCentredAndAtItsOwnRate) {
  test::TestProgram t;
  t.p.Sound.Engine = std::make_unique<SoundEngine>(t.platform);
  ASSERT_TRUE(t.p.Sound.Engine->Start());
  ASSERT_TRUE(OpenMusic(t.p, "sounds\\Menu\\Background\\qmtbr.mp3"));

  const MusicState& m = t.p.Music;
  EXPECT_EQ(m.Rate, 44100);
  EXPECT_GE(m.Duration, 20.0);
  EXPECT_LE(m.Duration, 40.0);
  EXPECT_EQ(m.Song.Format().channels, 2);
  EXPECT_EQ(m.Song.Format().bitsPerSample, 16);
  EXPECT_EQ(m.Song.Flags() & (CapsVolume | CapsPan | CapsFrequency), CapsVolume | CapsPan | CapsFrequency);
  EXPECT_EQ(m.Song.GetVolume(), 0);
  EXPECT_EQ(m.Song.GetPan(), 0);
  EXPECT_EQ(m.Song.GetFrequency(), 44100);
  EXPECT_DOUBLE_EQ(m.Duration, m.Song.SizeBytes() / (44100.0 * 4));
  EXPECT_NE(t.Trace().find("music open sounds/Menu/Background/qmtbr.mp3\n"), std::string::npos) << t.Trace();
  EXPECT_TRUE(CloseMusic(t.p));
}

TEST_F(MusicTest, PlayingWithoutWaitSoundsTheSongAtItsPitchAndMovesThePosition) {
  ASSERT_TRUE(OpenMusic(p(), "music/short.mp3"));
  ASSERT_TRUE(PlayMusic(p(), true));
  EXPECT_TRUE(p().Music.Song.GetStatus() & StatusPlaying);
  for (int i = 0; i < 250; ++i) t().platform.Yield();
  EXPECT_NEAR(MusicPosition(p()), 0.25, 0.02);

  // The first note, heard between 50 and 200 ms: its pitch (zero crossings of the left channel)
  // and the same level on both sides.
  const std::vector<float>& out = t().platform.Rendered();
  const int rate = t().platform.OutputRate();
  ASSERT_GE(out.size(), size_t(2 * rate / 5));
  int crossings = 0;
  double left = 0, right = 0;
  for (int f = rate / 20; f < rate / 5; ++f) {
    if ((out[2 * f] >= 0) != (out[2 * (f - 1)] >= 0)) ++crossings;
    left += out[2 * f] * out[2 * f];
    right += out[2 * f + 1] * out[2 * f + 1];
  }
  EXPECT_NEAR(crossings, 2 * FirstNoteHz * 0.15, 4);
  EXPECT_GT(left, 0.1);
  EXPECT_NEAR(left / right, 1.0, 0.05);
}

TEST_F(MusicTest, TheWaitReturnsWhenTheSongEndsAndTheSongStaysOpenAtItsEnd) {
  ASSERT_TRUE(OpenMusic(p(), "music\\SHORT.mp3"));
  const double duration = p().Music.Duration;
  EXPECT_NEAR(duration, 1.5, 0.1);
  const uint32_t start = Now();
  ASSERT_TRUE(PlayMusic(p(), false));

  EXPECT_NEAR(Now() - start, duration * 1000, 15);
  EXPECT_EQ(MusicPosition(p()), duration);
  EXPECT_FALSE(p().Music.Song.Empty());
  EXPECT_NE(Trace().find("music play\n"), std::string::npos);
  EXPECT_TRUE(Trace().ends_with(" music end\n")) << Trace();

  // An ended song stays ended: playing it again ends the wait at once, until it is rewound.
  const uint32_t again = Now();
  EXPECT_TRUE(PlayMusic(p(), false));
  EXPECT_EQ(Now(), again);
  EXPECT_TRUE(RewindMusic(p()));
  EXPECT_EQ(MusicPosition(p()), 0.0);
  EXPECT_TRUE(PlayMusic(p(), true));
  EXPECT_TRUE(p().Music.Song.GetStatus() & StatusPlaying);
}

TEST_F(MusicTest, ASongThatRanToItsEndWithoutAWaitStaysEnded) {
  ASSERT_TRUE(OpenMusic(p(), "music/short.mp3"));
  ASSERT_TRUE(PlayMusic(p(), true));
  const int ms = static_cast<int>(p().Music.Duration * 1000) + 50;
  for (int i = 0; i < ms; ++i) t().platform.Yield();  // nothing looks at the song meanwhile

  ASSERT_TRUE(PlayMusic(p(), true));
  EXPECT_FALSE(p().Music.Song.GetStatus() & StatusPlaying) << "the song started over";
  EXPECT_EQ(MusicPosition(p()), p().Music.Duration);
}

class LeftCtrlTest : public MusicTest {
 protected:
  LeftCtrlTest() : MusicTest({{500, KeyEvent::Kind::Down, Key::LCtrl}}) {}
};

TEST_F(LeftCtrlTest, LeftCtrlEndsTheWaitAtOnceWithTheSongStoppedAndRewound) {
  ASSERT_TRUE(OpenMusic(p(), "music/short.mp3"));
  ASSERT_TRUE(PlayMusic(p(), false));

  EXPECT_EQ(Now(), 500u);
  EXPECT_FALSE(p().Music.Song.GetStatus() & StatusPlaying);
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(MusicPosition(p()), p().Music.Duration);
  EXPECT_FALSE(p().Keys.KeyHeld[Key::LCtrl]) << "the wait leaves the press for the next loop";
  const size_t stop = Trace().find("music stop\n"), rewind = Trace().find("music rewind\n"),
               end = Trace().find("music end\n");
  ASSERT_NE(stop, std::string::npos) << Trace();
  EXPECT_LT(stop, rewind);
  EXPECT_LT(rewind, end);
}

TEST_F(LeftCtrlTest, ALeftCtrlPressAlreadyActedOnDoesNotStopTheSong) {
  ASSERT_TRUE(OpenMusic(p(), "music/short.mp3"));
  t().platform.SetKey(Key::LCtrl, true);
  PollKeyboard(p());
  p().Keys.KeyHeld[Key::LCtrl] = true;
  ASSERT_TRUE(PlayMusic(p(), false));
  EXPECT_NEAR(Now(), p().Music.Duration * 1000, 15);
  EXPECT_EQ(Trace().find("music stop"), std::string::npos);
}

TEST_F(MusicTest, WithNothingOpenCloseAnswersTrueAndDoesNothingElse) {
  const std::string before = Trace();
  EXPECT_TRUE(CloseMusic(p()));
  EXPECT_EQ(Trace(), before);
  EXPECT_FALSE(PlayMusic(p(), false));
  EXPECT_FALSE(RewindMusic(p()));
  const uint32_t now = Now();
  WaitForMusic(p());
  EXPECT_EQ(Now(), now);
  EXPECT_EQ(MusicPosition(p()), 0.0);
}

TEST_F(MusicTest, AMissingOrBrokenFileAnswersFalseWithoutAMessage) {
  std::ofstream(Folder() / "music" / "text.mp3") << "This is not a song at all, just some words.\n";
  std::ofstream(Folder() / "music" / "empty.mp3");
  {
    std::ifstream song(ShortSong, std::ios::binary);
    std::vector<char> head(64);
    song.read(head.data(), 64);
    std::ofstream(Folder() / "music" / "cut.mp3", std::ios::binary).write(head.data(), 64);
  }
  test::WriteToneWav(Folder() / "music" / "tone.mp3", 500);
  std::ofstream(Folder() / "outside.mp3") << "x";

  for (const char* name : {"music/missing.mp3", "music/text.mp3", "music/empty.mp3", "music/cut.mp3",
                           "music/tone.mp3", "music", "music/../outside.mp3", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(OpenMusic(p(), name));
    EXPECT_TRUE(p().Music.Song.Empty());
    EXPECT_FALSE(PlayMusic(p(), true));
  }
  EXPECT_TRUE(t().platform.Messages().empty());
  EXPECT_EQ(Trace().find("create"), std::string::npos) << Trace();
  EXPECT_EQ(Trace().find("music"), std::string::npos) << Trace();
}

TEST_F(MusicTest, OpeningASecondSongReleasesTheFirstBeforeTheSecondIsMade) {
  std::filesystem::copy_file(ShortSong, Folder() / "music" / "again.mp3");
  ASSERT_TRUE(OpenMusic(p(), "music/short.mp3"));
  ASSERT_TRUE(PlayMusic(p(), false));
  ASSERT_TRUE(OpenMusic(p(), "music/again.mp3"));

  const size_t released = Trace().find("release b1 music/short.mp3\n");
  const size_t closed = Trace().find("music close\n");
  const size_t created = Trace().find("create b2 music/again.mp3\n");
  ASSERT_NE(released, std::string::npos) << Trace();
  ASSERT_NE(created, std::string::npos) << Trace();
  EXPECT_LT(released, closed);
  EXPECT_LT(closed, created);
  EXPECT_EQ(MusicPosition(p()), 0.0);

  // A failed open still closes the song that was open.
  EXPECT_FALSE(OpenMusic(p(), "music/missing.mp3"));
  EXPECT_TRUE(p().Music.Song.Empty());
  EXPECT_NE(Trace().find("release b2 music/again.mp3\n"), std::string::npos);
}

}  // namespace
}  // namespace zem
