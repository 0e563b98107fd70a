// The background music player: a song streamed from MP3 plays as one voice of the mixer, the wait
// ends when the song does or when left Ctrl stops it, and a bad file is skipped without a word.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <fstream>

#include "input/GameInput.h"
#include "platform/AudioWatch.h"
#include "music/MP3Control.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"
#include "support/TraceBuffers.h"

namespace zem {
namespace {

using platform::KeyEvent;

// The build's short test song (1.5 s: C5, E5, G5 and C6) lies in ZEM_TEST_MUSIC_DIR.
const std::filesystem::path ShortSong = std::filesystem::path(ZEM_TEST_MUSIC_DIR) / "short.mp3";
constexpr double FirstNoteHz = 523.25;  // C5, the short song's first quarter second
// The build's song (34.5 s), far longer than the ring it streams through.
constexpr const char* LongSong = "sounds\\Menu\\Background\\qmtbr.mp3";
constexpr uint32_t RingBytes = 2 * 44100 * 4;  // two seconds of 16-bit stereo at 44,100 Hz

// The whole of file decoded at once, interleaved 16-bit stereo: what the song should sound like.
std::vector<int16_t> DecodeWholeSong(const std::filesystem::path& file) {
  mpg123_init();
  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> decoder(mpg123_new(nullptr, &error),
                                                                   &mpg123_delete);
  std::vector<int16_t> pcm;
  if (!decoder) return pcm;
  mpg123_param(decoder.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (mpg123_open_fixed(decoder.get(), file.c_str(), MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
    return pcm;
  std::vector<int16_t> chunk(1 << 15);
  for (;;) {
    size_t done = 0;
    int result = mpg123_read(decoder.get(), chunk.data(), chunk.size() * 2, &done);
    pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + static_cast<long>(done / 2));
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
  }
  return pcm;
}

// How far the rendered output strays from the song over frames [from, from + count): the energy
// of the difference over the song's energy (0 when they are the same).
double Mismatch(const std::vector<float>& out, const std::vector<int16_t>& song, int from, int count) {
  double diff = 0, energy = 0;
  for (size_t i = 2 * static_cast<size_t>(from); i < 2 * static_cast<size_t>(from + count); ++i) {
    double want = song[i] / 32768.0;
    diff += (out[i] - want) * (out[i] - want);
    energy += want * want;
  }
  return energy > 0 ? diff / energy : 1.0;
}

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
    EXPECT_TRUE(t_.StartSoundEngine());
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
  ASSERT_TRUE(t.StartSoundEngine());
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
  EXPECT_EQ(m.Song.Kind(), SoundKind::Music);
  EXPECT_DOUBLE_EQ(m.Duration, static_cast<double>(m.LengthFrames) / 44100);
  EXPECT_NE(t.Trace().find("music open sounds/Menu/Background/qmtbr.mp3\n"), std::string::npos) << t.Trace();
  EXPECT_TRUE(CloseMusic(t.p));
}

// The song streams through a two-second ring: it plays to its end in its own time and sounds as
// decoded long after the ring first wrapped, and its buffer stays one ring whatever its length.
TEST(MusicSong, ASongLongerThanItsRingPlaysThroughToItsEndAsDecoded) {
  platform::HeadlessOptions options;
  options.keepRender = true;
  test::TestProgram t(options);
  ASSERT_TRUE(t.StartSoundEngine());
  ASSERT_TRUE(OpenMusic(t.p, LongSong));
  const MusicState& m = t.p.Music;
  EXPECT_EQ(m.Song.SizeBytes(), RingBytes);
  const int frames = static_cast<int>(m.LengthFrames);
  const std::vector<int16_t> song =
      DecodeWholeSong(test::ProgramDir() / "sounds/Menu/Background/qmtbr.mp3");
  EXPECT_EQ(song.size(), 2 * static_cast<size_t>(frames));
  EXPECT_NEAR(m.Duration, 34.5, 0.1);

  const uint32_t start = t.platform.Ticks();
  ASSERT_EQ(start, 0u);  // the output's frame n is the song's frame n
  ASSERT_TRUE(PlayMusic(t.p, false));
  EXPECT_NEAR(t.platform.Ticks() - start, m.Duration * 1000, 15);
  EXPECT_EQ(MusicPosition(t.p), m.Duration);
  EXPECT_FALSE(m.Song.GetStatus() & StatusPlaying);
  EXPECT_EQ(m.Song.SizeBytes(), RingBytes);
  EXPECT_TRUE(t.Trace().ends_with(" music end\n")) << t.Trace().substr(t.Trace().size() - 300);

  // The first ring, the song's middle (many refills later) and its last half second.
  for (int i = 0; i < 50; ++i) Yield(t.p);  // the stopped voice fades out; silence follows
  const std::vector<float>& out = t.platform.Rendered();
  const int rate = 44100;
  ASSERT_GE(out.size(), 2 * static_cast<size_t>(frames + rate / 100));
  for (int from : {rate / 2, 17 * rate, frames - rate / 2}) {
    SCOPED_TRACE(from);
    EXPECT_LT(Mismatch(out, song, from, rate / 2), 1e-6);
  }
  float after = 0;
  for (size_t i = 2 * static_cast<size_t>(frames + rate / 100); i < out.size(); ++i)
    after = std::max(after, std::abs(out[i]));
  EXPECT_EQ(after, 0.0f) << "the ring sounded on past the song's end";
}

// The game thread stalls for 5 s, longer than the ring, while the output plays on: meanwhile the
// ring sounds its old frames again, and afterwards the song goes on from the end of what the
// decoder had delivered, so the stall costs at most its own length.
TEST(MusicSong, AStallLongerThanTheRingCostsAtMostTheStall) {
  platform::HeadlessOptions options;
  options.keepRender = true;
  test::TestProgram t(options);
  ASSERT_TRUE(t.StartSoundEngine());
  ASSERT_TRUE(OpenMusic(t.p, LongSong));
  const MusicState& m = t.p.Music;
  const std::vector<int16_t> song =
      DecodeWholeSong(test::ProgramDir() / "sounds/Menu/Background/qmtbr.mp3");
  ASSERT_TRUE(PlayMusic(t.p, true));
  for (int i = 0; i < 1000; ++i) Yield(t.p);
  const double before = MusicPosition(t.p);
  EXPECT_NEAR(before, 1.0, 0.01);
  const int64_t delivered = m.WrittenFrames;
  EXPECT_GE(delivered, 44100 + 3 * 44100 / 2);  // at least three quarters of the ring ahead

  for (int i = 0; i < 5000; ++i) t.platform.Yield();  // the output plays, nothing pumps
  const double after = MusicPosition(t.p);
  EXPECT_DOUBLE_EQ(after, static_cast<double>(delivered) / 44100);
  EXPECT_GE(after, before + 1.5);

  // From here the ring plays the song on from the delivered frames.
  const size_t resumed = t.platform.Rendered().size() / 2;
  for (int i = 0; i < 500; ++i) Yield(t.p);
  const std::vector<float>& out = t.platform.Rendered();
  const int skip = 441;  // the first 10 ms may still hold old frames the cursor was playing
  std::vector<float> heard(out.begin() + 2 * static_cast<long>(resumed + skip), out.end());
  std::vector<int16_t> expected(song.begin() + 2 * (delivered + skip),
                                song.begin() + 2 * (delivered + skip) + static_cast<long>(heard.size()));
  EXPECT_LT(Mismatch(heard, expected, 0, 44100 / 4), 1e-6);

  // The song ends late by the stall less what the decoder had delivered.
  const uint32_t ends = t.platform.Ticks();
  WaitForMusic(t.p);
  EXPECT_NEAR(t.platform.Ticks() - ends + 1000 + 5000 + 500,
              m.Duration * 1000 + 5000 - (static_cast<double>(delivered) / 44.1 - 1000), 15);
}

TEST(MusicSong, TheWaitForTheSongEndsWhenTheDeviceStopsPullingFrames) {
  platform::HeadlessOptions options;
  options.untilMs = 120000;  // ends a wait that would never end
  options.messagesToStderr = false;
  test::TestProgram t(options);
  ASSERT_TRUE(t.StartSoundEngine());
  ASSERT_TRUE(OpenMusic(t.p, LongSong));
  t.platform.StopPullingAudio(true);
  const uint32_t start = t.platform.Ticks();
  ASSERT_EQ(t.ExitCodeOf([&] { PlayMusic(t.p, false); }), -1);
  EXPECT_NEAR(t.platform.Ticks() - start, t.p.Music.Duration * 1000, platform::AudioWatch::StallMs + 20);
  EXPECT_EQ(t.platform.Messages().size(), 1u);
}

TEST(MusicSong, AtTwiceItsRateTheSongEndsInHalfItsTime) {
  test::TestProgram t;
  ASSERT_TRUE(t.StartSoundEngine());
  ASSERT_TRUE(OpenMusic(t.p, LongSong));
  ASSERT_EQ(t.p.Music.Song.SetFrequency(2 * 44100), DsOk);
  const uint32_t start = t.platform.Ticks();
  ASSERT_TRUE(PlayMusic(t.p, false));
  EXPECT_NEAR(t.platform.Ticks() - start, t.p.Music.Duration * 500, 15);
  EXPECT_EQ(MusicPosition(t.p), t.p.Music.Duration);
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

  const size_t released = Trace().find("release " + test::BufferNamed(Trace(), "music/short.mp3") + "\n");
  const size_t closed = Trace().find("music close\n");
  const size_t created = Trace().find("create " + test::BufferNamed(Trace(), "music/again.mp3") + "\n");
  ASSERT_NE(released, std::string::npos) << Trace();
  ASSERT_NE(created, std::string::npos) << Trace();
  EXPECT_LT(released, closed);
  EXPECT_LT(closed, created);
  EXPECT_EQ(MusicPosition(p()), 0.0);

  // A failed open still closes the song that was open.
  EXPECT_FALSE(OpenMusic(p(), "music/missing.mp3"));
  EXPECT_TRUE(p().Music.Song.Empty());
  EXPECT_NE(Trace().find("release " + test::BufferNamed(Trace(), "music/again.mp3") + "\n"), std::string::npos);
}

}  // namespace
}  // namespace zem
