// The mixer, listened to offline: level, pan and pitch of a rendered tone, ramps and fade-out
// tails, the end of one-shot and looping buffers, the soft clip of loud sums, and the game thread
// meeting a running mixer.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cfloat>
#include <limits>
#include <thread>

#include "engine_fixture.h"
#include "sound/Mixer.h"
#include "support/TraceBuffers.h"

namespace zem::test {
namespace {

constexpr uint32_t AllControls = CapsFrequency | CapsPan | CapsVolume;
constexpr double OutRate = 44100;
const WavLayout Mono16{};

// 1 s of a 441 Hz sine at 22,050 Hz: 441 whole periods, so it loops without a seam.
SoundHandle ToneBuffer(SoundEngine& e) {
  return SharedBuffer(e, Mono16, AllControls, SampleData(Mono16, 22050, Sine(441, 22050)));
}

// A constant level of 0.5, frames long: every gain change shows as it is.
SoundHandle LevelBuffer(SoundEngine& e, uint32_t frames) {
  return SharedBuffer(e, Mono16, AllControls, SampleData(Mono16, frames, [](uint32_t, int) { return 0.5; }));
}

double Gain(int32_t hundredthsDb) { return hundredthsDb <= -10000 ? 0.0 : std::pow(10.0, hundredthsDb / 2000.0); }

int32_t PlayCursor(const SoundHandle& h) {
  int32_t play = -1, write = -1;
  h.GetCurrentPosition(play, write);
  return play;
}

TEST(EngineMixer, RendersAToneAtItsVolumePanAndFrequency) {
  struct Case {
    int32_t volume, pan, frequency;
    double left, right;  // expected gains
    double pitch;        // Hz of the output tone
  };
  const Case cases[] = {
      {0, 0, 22050, 1, 1, 441},
      {-600, 0, 22050, Gain(-600), Gain(-600), 441},
      {0, 2000, 22050, Gain(-2000), 1, 441},
      {0, -1500, 44100, 1, Gain(-1500), 882},
      {-1000, 10000, 11025, 0, Gain(-1000), 220.5},
      {0, 0, 47050, 1, 1, 941},
      {-300, 700, 100000, Gain(-1000), Gain(-300), 2000},
      {-10000, 0, 22050, 0, 0, 441},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("volume " + std::to_string(c.volume) + " pan " + std::to_string(c.pan) + " freq " +
                 std::to_string(c.frequency));
    FakePlatform platform;
    SoundEngine engine(platform);
    SoundHandle h = ToneBuffer(engine);
    ASSERT_EQ(h.SetVolume(c.volume), DsOk);
    ASSERT_EQ(h.SetPan(c.pan), DsOk);
    ASSERT_EQ(h.SetFrequency(c.frequency), DsOk);
    ASSERT_EQ(h.Play(PlayLooping), DsOk);
    Render(engine, 441);
    std::vector<float> out = Render(engine, 17640);
    const double expected[2] = {0.5 * c.left, 0.5 * c.right};
    for (int ch = 0; ch < 2; ++ch) {
      std::vector<float> x = Channel(out, ch);
      double tolerance = 0.002 + 0.01 * expected[ch];
      EXPECT_NEAR(ToneAmplitude(x, c.pitch, OutRate), expected[ch], tolerance) << "channel " << ch;
      // All the energy is in that one tone.
      EXPECT_NEAR(Rms(x) * std::numbers::sqrt2, expected[ch], tolerance) << "channel " << ch;
      if (expected[ch] > 0.01) {
        EXPECT_NEAR(CrossingFrequency(x, OutRate), c.pitch, c.pitch * 0.002);
      }
    }
  }
}

TEST(EngineMixer, ResamplingKeepsAHighToneAndLeavesLittleOfItsImage) {
  // A 5 kHz tone doubled to 44,100 Hz: two-point interpolation would keep about 57 % of it and
  // leave a 43 % image at 17,050 Hz; four points keep it within 5 % and the image under 5 %.
  FakePlatform platform;
  SoundEngine engine(platform);
  SoundHandle h = SharedBuffer(engine, Mono16, AllControls, SampleData(Mono16, 22050, Sine(5000, 22050)));
  h.Play(PlayLooping);
  std::vector<float> left = Channel(Render(engine, 17640), 0);
  EXPECT_NEAR(ToneAmplitude(left, 5000, OutRate), 0.5, 0.025);
  EXPECT_LT(ToneAmplitude(left, 22050 - 5000, OutRate), 0.025);
}

TEST(EngineMixer, StereoSourcesKeepTheirChannelsAndPanAttenuatesTheFarSide) {
  FakePlatform platform;
  SoundEngine engine(platform);
  WavLayout stereo = Mono16;
  stereo.channels = 2;
  auto leftOnly = [](uint32_t i, int c) { return c == 0 ? 0.5 * std::sin(2.0 * std::numbers::pi * 441 * i / 22050) : 0.0; };
  SoundHandle h = SharedBuffer(engine, stereo, AllControls, SampleData(stereo, 22050, leftOnly));
  ASSERT_EQ(h.SetPan(2000), DsOk);
  ASSERT_EQ(h.Play(PlayLooping), DsOk);
  std::vector<float> out = Render(engine, 8820);
  EXPECT_NEAR(ToneAmplitude(Channel(out, 0), 441, OutRate), 0.5 * Gain(-2000), 0.003);
  EXPECT_LT(Rms(Channel(out, 1)), 1e-6);
}

TEST(EngineMixer, GainChangesAreRampedWhileTheCallerSeesTheNewValueAtOnce) {
  FakePlatform platform;
  SoundEngine engine(platform);
  SoundHandle h = LevelBuffer(engine, 22050);
  h.Play(PlayLooping);
  Render(engine, 100);
  ASSERT_EQ(h.SetVolume(-10000), DsOk);
  EXPECT_EQ(h.GetVolume(), -10000);
  std::vector<float> left = Channel(Render(engine, 200), 0);
  EXPECT_GT(left[0], 0.45f);  // no step
  EXPECT_GT(left[30], 0.1f);
  EXPECT_LT(left[30], 0.4f);
  for (int i = 1; i < 66; ++i) EXPECT_LT(left[i], left[i - 1]) << i;
  for (int i = 70; i < 200; ++i) ASSERT_EQ(left[i], 0.0f) << i;

  // Pan moves the same way, on the far side only.
  ASSERT_EQ(h.SetVolume(0), DsOk);
  Render(engine, 200);
  ASSERT_EQ(h.SetPan(10000), DsOk);
  std::vector<float> out = Render(engine, 200);
  EXPECT_GT(out[0], 0.45f);
  EXPECT_EQ(out[2 * 150], 0.0f);
  EXPECT_NEAR(out[2 * 150 + 1], 0.5f, 1e-4);
}

TEST(EngineMixer, StopFadesOutButStatusAndCursorChangeAtOnce) {
  FakePlatform platform;
  SoundEngine engine(platform);
  SoundHandle h = LevelBuffer(engine, 22050);
  h.Play(0);
  Render(engine, 1000);  // 500 source frames at half the output rate
  ASSERT_EQ(PlayCursor(h), 1000);
  ASSERT_EQ(h.Stop(), DsOk);
  EXPECT_EQ(h.GetStatus(), 0u);
  EXPECT_EQ(PlayCursor(h), 1000);
  std::vector<float> left = Channel(Render(engine, 200), 0);
  EXPECT_GT(left[0], 0.45f);
  for (int i = 70; i < 200; ++i) ASSERT_EQ(left[i], 0.0f) << i;
  EXPECT_EQ(PlayCursor(h), 1000);

  // Play resumes from the cursor.
  h.Play(0);
  left = Channel(Render(engine, 100), 0);
  EXPECT_GT(left[0], 0.45f);
  EXPECT_EQ(PlayCursor(h), 1100);
}

TEST(EngineMixer, PlayRightAfterStopCrossfadesWithoutABump) {
  // The stop's fade-out tail and the resumed cursor stand on the same frames: together they must
  // not play louder than the sound itself. A jump before Play crossfades the same way.
  for (bool jump : {false, true}) {
    SCOPED_TRACE(jump ? "stop, jump, play" : "stop, play");
    FakePlatform platform;
    SoundEngine engine(platform);
    SoundHandle h = LevelBuffer(engine, 22050);
    h.Play(PlayLooping);
    Render(engine, 100);
    h.Stop();
    if (jump) h.SetCurrentPosition(0);
    h.Play(PlayLooping);
    std::vector<float> left = Channel(Render(engine, 200), 0);
    for (int i = 0; i < 200; ++i) {
      ASSERT_LT(left[i], 0.5f + 1e-4f) << i;
      ASSERT_GT(left[i], 0.45f) << i;
    }
  }
}

TEST(EngineMixer, ReleasingTheLastHandleStopsAtOnceLeavingOnlyTheFadeTail) {
  FakePlatform platform;
  SoundEngine engine(platform);
  SoundHandle h = LevelBuffer(engine, 22050);
  SoundHandle copy = h;
  h.Play(PlayLooping);
  Render(engine, 100);
  h.Reset();  // another handle still holds the buffer: it plays on
  std::vector<float> left = Channel(Render(engine, 100), 0);
  EXPECT_NEAR(left[99], 0.5f, 1e-4);

  copy.Reset();
  left = Channel(Render(engine, 200), 0);
  EXPECT_GT(left[0], 0.45f);
  for (int i = 1; i < 66; ++i) EXPECT_LT(left[i], left[i - 1]) << i;
  for (int i = 70; i < 200; ++i) ASSERT_EQ(left[i], 0.0f) << i;
  for (float v : Render(engine, 200)) ASSERT_EQ(v, 0.0f);
  EXPECT_NE(platform.TraceLog().Text().find("0 release " + test::BufferNamed(platform.TraceLog().Text(), "test") + "\n"), std::string::npos);
}

TEST(EngineMixer, AOneShotStopsAtItsEndAndRewinds) {
  FakePlatform platform;
  SoundEngine engine(platform);
  SoundHandle h = LevelBuffer(engine, 1000);  // 2000 output frames long
  h.Play(0);
  EXPECT_EQ(h.GetStatus(), StatusPlaying);
  Render(engine, 1000);
  EXPECT_EQ(h.GetStatus(), StatusPlaying);
  std::vector<float> left = Channel(Render(engine, 1100), 0);
  EXPECT_EQ(h.GetStatus(), 0u);  // the mixer passed the end
  EXPECT_EQ(PlayCursor(h), 0);
  for (int i = 0; i < 990; ++i) ASSERT_GT(left[i], 0.45f) << i;
  for (int i = 1000; i < 1100; ++i) ASSERT_EQ(left[i], 0.0f) << i;

  h.Play(0);  // and plays again from the start
  EXPECT_GT(Channel(Render(engine, 10), 0)[0], 0.45f);
  EXPECT_EQ(PlayCursor(h), 10);
}

TEST(EngineMixer, ALoopWrapsWithoutASeamAndPlayOnAPlayingBufferOnlySetsLooping) {
  FakePlatform platform;
  SoundEngine engine(platform);
  SoundHandle h = LevelBuffer(engine, 1000);
  h.Play(PlayLooping);
  EXPECT_EQ(h.GetStatus(), StatusPlaying | StatusLooping);
  std::vector<float> left = Channel(Render(engine, 5000), 0);
  for (size_t i = 1; i < left.size(); ++i) ASSERT_NEAR(left[i], 0.5f, 1e-4) << i;
  EXPECT_EQ(h.GetStatus(), 5u);
  EXPECT_EQ(PlayCursor(h), 1000);  // 2,500 frames into a 1,000-frame loop

  h.Play(0);
  EXPECT_EQ(h.GetStatus(), StatusPlaying);
  EXPECT_EQ(PlayCursor(h), 1000);
  Render(engine, 1100);
  EXPECT_EQ(h.GetStatus(), 0u);

  // A loop stopped through another handle of the same buffer has stopped for both.
  h.Play(PlayLooping);
  SoundHandle same = h;
  same.Stop();
  EXPECT_EQ(h.GetStatus(), 0u);
  EXPECT_EQ(same.GetStatus(), 0u);
}

TEST(EngineMixer, AJumpWhilePlayingCrossfadesAndMovesTheCursorAtOnce) {
  FakePlatform platform;
  SoundEngine engine(platform);
  WavLayout l = Mono16;
  // First half at 0.5, second half at -0.5.
  SoundHandle h = SharedBuffer(engine, l, AllControls,
                               SampleData(l, 2000, [](uint32_t i, int) { return i < 1000 ? 0.5 : -0.5; }));
  h.Play(0);
  Render(engine, 100);
  ASSERT_EQ(h.SetCurrentPosition(3000), DsOk);  // frame 1,500
  EXPECT_EQ(PlayCursor(h), 3000);
  std::vector<float> left = Channel(Render(engine, 200), 0);
  EXPECT_GT(left[0], 0.4f);  // the old place fades out...
  EXPECT_NEAR(left[150], -0.5f, 1e-4);  // ...into the new one
  for (int i = 1; i < 66; ++i) EXPECT_LT(left[i], left[i - 1]) << i;
}

// An output sample as the headless render writes it to 16 bits.
long Sample16(float v) { return std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f); }

TEST(SoftClip, IsTheIdentityBitForBitAtAndBelowTheThreshold) {
  const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), FLT_MIN, 1e-30f, 0.25f, 0.5f,
                            0.89f, std::nextafter(ClipThreshold, 0.0f), ClipThreshold};
  for (float x : specials) {
    for (float v : {x, -x}) ASSERT_EQ(std::bit_cast<uint32_t>(SoftClip(v)), std::bit_cast<uint32_t>(v)) << v;
  }
  // A sweep through the floats up to the threshold, both signs.
  for (uint32_t bits = 0; bits <= std::bit_cast<uint32_t>(ClipThreshold); bits += 4099) {
    const float x = std::bit_cast<float>(bits);
    ASSERT_EQ(std::bit_cast<uint32_t>(SoftClip(x)), bits) << x;
    ASSERT_EQ(std::bit_cast<uint32_t>(SoftClip(-x)), std::bit_cast<uint32_t>(-x)) << x;
  }
  EXPECT_NEAR(20 * std::log10(ClipThreshold), -1.0, 0.01);  // dBFS
  EXPECT_EQ(Sample16(ClipThreshold), 29182);
}

TEST(SoftClip, BendsLoudSumsBelowFullScaleAndKeepsThemRising) {
  // From just past the threshold to sums of 64 sounds at full scale and beyond: each above the
  // last (16-bit levels too up to 64), below the ceiling, never full scale, symmetric.
  const float loud[] = {std::nextafter(ClipThreshold, 2.0f), 0.9f, 0.95f, 0.99f, 1.0f, 1.01f, 1.25f, 1.5f,
                        2.0f, 3.0f, 4.0f, 8.0f, 16.0f, 32.0f, 64.0f};
  float last = ClipThreshold;
  long last16 = Sample16(ClipThreshold);
  for (float x : loud) {
    SCOPED_TRACE(x);
    const float y = SoftClip(x);
    EXPECT_GT(y, last);
    EXPECT_LE(y, x);
    EXPECT_LE(y, ClipCeiling);
    EXPECT_LE(Sample16(y), 32766);
    if (x >= 1.0f) {
      EXPECT_GT(Sample16(y), last16);  // a louder sum is a louder sample: no flat top
    }
    EXPECT_EQ(SoftClip(-x), -y);
    last = y;
    last16 = Sample16(y);
  }
  for (float x : {1e4f, 1e30f, FLT_MAX, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(x);
    const float y = SoftClip(x);
    EXPECT_GE(y, last);
    EXPECT_LE(y, ClipCeiling);
    EXPECT_EQ(Sample16(y), 32766);
    EXPECT_EQ(Sample16(SoftClip(-x)), -32766);
    last = y;
  }
  // Every float from the threshold to 256 in a sweep: never falling, never at full scale.
  last = ClipThreshold;
  for (uint32_t bits = std::bit_cast<uint32_t>(ClipThreshold); bits <= std::bit_cast<uint32_t>(256.0f); bits += 257) {
    const float y = SoftClip(std::bit_cast<float>(bits));
    ASSERT_GE(y, last) << std::bit_cast<float>(bits);
    ASSERT_LE(y, ClipCeiling);
    last = y;
  }
}

TEST(SoftClip, JoinsTheIdentityWithTheSameValueAndSlope) {
  const float t = ClipThreshold;
  const float next = std::nextafter(t, 2.0f);
  EXPECT_EQ(SoftClip(next), next);  // no step at the threshold
  // The slope over a short step on either side: 1 below, within the step's own bend above.
  auto slope = [](float from, float to) { return (double{SoftClip(to)} - SoftClip(from)) / (double{to} - from); };
  for (float e : {1e-4f, 1e-3f}) {
    SCOPED_TRACE(e);
    EXPECT_NEAR(slope(t - e, t), 1.0, 1e-3);
    EXPECT_NEAR(slope(t, t + e), 1.0, 10 * e + 1e-3);
  }
  // Further up the curve flattens: half the slope about 0.045 past the threshold.
  EXPECT_NEAR(slope(t + 0.0445f, t + 0.0455f), 0.5, 0.01);
}

TEST(EngineMixer, TwoSoundsPastFullScaleMixBelowItAndQuieterSumsStayExact) {
  // The same full-scale tone twice: alone each is what it is, together the sum is bent sample by
  // sample. An odd frame count reaches the last samples one by one as well as four at a time.
  const int frames = 1001;
  auto render = [&](int32_t volume, int sounds) {
    FakePlatform platform;
    SoundEngine engine(platform);
    std::vector<SoundHandle> handles;
    for (int i = 0; i < sounds; ++i) {
      handles.push_back(SharedBuffer(engine, Mono16, AllControls, SampleData(Mono16, 22050, Sine(441, 22050, 1.0))));
      handles.back().SetVolume(volume);
      handles.back().Play(PlayLooping);
    }
    return Render(engine, frames);
  };
  struct Case {
    int32_t volume;
    bool eachBelowThreshold;
  };
  for (Case c : {Case{0, false}, Case{-300, true}}) {
    SCOPED_TRACE("volume " + std::to_string(c.volume));
    const std::vector<float> one = render(c.volume, 1);
    const std::vector<float> two = render(c.volume, 2);
    int bent = 0, exact = 0;
    for (size_t i = 0; i < two.size(); ++i) {
      ASSERT_LE(std::fabs(two[i]), ClipCeiling) << i;
      ASSERT_LE(std::labs(Sample16(two[i])), 32766) << i;
      if (!c.eachBelowThreshold) continue;
      // The sum the mixer made, then clipped: bit for bit where it stays at or below the threshold.
      const float sum = one[i] + one[i];
      ASSERT_EQ(std::bit_cast<uint32_t>(two[i]), std::bit_cast<uint32_t>(SoftClip(sum))) << i;
      (std::fabs(sum) > ClipThreshold ? bent : exact)++;
    }
    if (c.eachBelowThreshold) {
      EXPECT_GT(bent, 500);
      EXPECT_GT(exact, 500);
    } else {
      EXPECT_GT(*std::max_element(one.begin(), one.end()), ClipThreshold);  // one alone is bent too
    }
  }
}

TEST(EngineMixer, TheGameThreadAndARunningMixerMeetOnlyUnderTheLock) {
  FakePlatform platform;
  SoundEngine engine(platform);
  SoundHandle original = LevelBuffer(engine, 500);
  std::atomic<bool> done{false};
  std::thread mixer([&] {
    std::vector<float> out(512);
    while (!done.load()) engine.Mix(out.data(), 256);
  });
  BufferDescription desc = Describe(Mono16, AllControls);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  for (int i = 0; i < 3000; ++i) {
    SoundHandle copy;
    ASSERT_EQ(engine.Duplicate(original, desc, copy), DsOk);
    copy.SetVolume(-(i % 3000));
    copy.SetPan(i % 2 == 0 ? 3000 : -3000);
    copy.SetFrequency(11025 + i * 10);
    copy.Play(i % 2 == 0 ? PlayLooping : 0);
    if (i % 3 == 0) copy.WriteBuffer(static_cast<uint32_t>(i % 400) * 2, bytes);
    if (i % 5 == 0) copy.Stop();
    copy.GetStatus();
    if (i % 7 == 0) std::this_thread::yield();
  }  // every copy released while it may still sound
  done.store(true);
  mixer.join();
  Render(engine, 256);  // the last fade-out tails
  for (float v : Render(engine, 256)) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace zem::test
