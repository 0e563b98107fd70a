// Volumes by kind of sound and the output stage: a buffer of each kind mixed together, each
// kind's gain reaching its own buffers only, loud gains bent by the soft clip, mono and balance
// on the sum, and the defaults leaving the mix exactly as it was.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "engine_fixture.h"
#include "sound/Mixer.h"

namespace zem::test {
namespace {

constexpr uint32_t AllControls = CapsFrequency | CapsPan | CapsVolume;
constexpr double OutRate = 44100;
const WavLayout Mono16{};
constexpr double Level = 0.1;  // each kind's tone; five of them never reach the clip threshold

// Each kind's tone (whole periods in 1 s, so each loops without a seam).
constexpr std::array<double, SoundKindCount> KindHz = {300, 500, 700, 900, 1100};
constexpr SoundKind Kinds[] = {SoundKind::Speech, SoundKind::Effects, SoundKind::Ambience, SoundKind::Music,
                               SoundKind::Menus};
const char* const KindNames[] = {"speech", "effects", "ambience", "music", "menus"};

double Db(double db) { return std::pow(10.0, db / 20.0); }

std::array<float, SoundKindCount> GainsDb(const std::array<int, SoundKindCount>& db) {
  std::array<float, SoundKindCount> gains;
  for (size_t k = 0; k < gains.size(); ++k) gains[k] = GainOfDecibels(db[k]);
  return gains;
}

// One looping buffer of each kind; the effects one panned hard left, so mono and balance show.
struct KindScene {
  FakePlatform platform;
  SoundEngine engine{platform};
  std::vector<SoundHandle> buffers;
  KindScene() {
    for (size_t k = 0; k < SoundKindCount; ++k) {
      SoundHandle h = SharedBuffer(engine, Mono16, AllControls, SampleData(Mono16, 22050, Sine(KindHz[k], 22050, Level)));
      h.SetKind(Kinds[k]);
      buffers.push_back(h);
    }
    buffers[1].SetPan(PanLeft);
  }
  void PlayAll() {
    for (SoundHandle& h : buffers) h.Play(PlayLooping);
  }
};

TEST(KindGains, EachKindsGainReachesItsOwnBuffersAndTheOutputStageTheSum) {
  struct Case {
    const char* name;
    std::array<int, SoundKindCount> db;  // speech, effects, ambience, music, menus
    bool mono;
    int balance;
    // Expected amplitude of each kind's tone, left and right.
    std::array<double, SoundKindCount> left, right;
  };
  const double L = Level, H = Level / 2;  // H: the effects tone, hard left, folded to mono
  const Case cases[] = {
      {"defaults", {0, 0, 0, 0, 0}, false, 0, {L, L, L, L, L}, {L, 0, L, L, L}},
      {"speech down", {-12, 0, 0, 0, 0}, false, 0, {L * Db(-12), L, L, L, L}, {L * Db(-12), 0, L, L, L}},
      {"effects up", {0, 6, 0, 0, 0}, false, 0, {L, L * Db(6), L, L, L}, {L, 0, L, L, L}},
      {"ambience quietest", {0, 0, -30, 0, 0}, false, 0, {L, L, L * Db(-30), L, L}, {L, 0, L * Db(-30), L, L}},
      {"music and menus", {0, 0, 0, -2, 4}, false, 0, {L, L, L, L * Db(-2), L * Db(4)}, {L, 0, L, L * Db(-2), L * Db(4)}},
      {"mono", {0, 0, 0, 0, 0}, true, 0, {L, H, L, L, L}, {L, H, L, L, L}},
      {"balance right 3", {0, 0, 0, 0, 0}, false, 3, {.7 * L, .7 * L, .7 * L, .7 * L, .7 * L}, {L, 0, L, L, L}},
      {"balance all left", {0, 0, 0, 0, 0}, false, -10, {L, L, L, L, L}, {0, 0, 0, 0, 0}},
      {"mono, balance left 5, speech down", {-6, 0, 0, 0, 0}, true, -5,
       {L * Db(-6), H, L, L, L}, {.5 * L * Db(-6), .5 * H, .5 * L, .5 * L, .5 * L}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KindScene scene;
    scene.engine.SetKindGains(GainsDb(c.db));
    scene.engine.SetOutputStage(OutputStageOf(c.mono, c.balance));
    scene.PlayAll();
    Render(scene.engine, 441);
    const std::vector<float> out = Render(scene.engine, 17640);
    for (size_t k = 0; k < SoundKindCount; ++k) {
      SCOPED_TRACE(KindNames[k]);
      EXPECT_NEAR(ToneAmplitude(Channel(out, 0), KindHz[k], OutRate), c.left[k], 0.002 + 0.01 * c.left[k]);
      EXPECT_NEAR(ToneAmplitude(Channel(out, 1), KindHz[k], OutRate), c.right[k], 0.002 + 0.01 * c.right[k]);
    }
  }
}

TEST(KindGains, ABufferKeepsItsOwnVolumeUnderItsKindsGain) {
  // The ambience keys step the sources' own volume and read it back: the kind's gain comes on top
  // and never shows in the value.
  FakePlatform platform;
  SoundEngine engine(platform);
  SoundHandle ambience = SharedBuffer(engine, Mono16, AllControls, SampleData(Mono16, 22050, Sine(441, 22050)));
  ambience.SetKind(SoundKind::Ambience);
  std::array<int, SoundKindCount> db{};
  db[static_cast<size_t>(SoundKind::Ambience)] = -12;
  engine.SetKindGains(GainsDb(db));
  for (int32_t volume : {-500, -1000, -9500, -500}) {  // F2 twice, F1, F4
    SCOPED_TRACE(volume);
    ASSERT_EQ(ambience.SetVolume(volume), DsOk);
    EXPECT_EQ(ambience.GetVolume(), volume);
    ambience.Play(PlayLooping);
    Render(engine, 441);
    const std::vector<float> out = Render(engine, 17640);
    const double expected = 0.5 * std::pow(10.0, volume / 2000.0) * Db(-12);
    EXPECT_NEAR(ToneAmplitude(Channel(out, 0), 441, OutRate), expected, 0.0005 + 0.01 * expected);
  }
}

TEST(KindGains, APlayingBufferRampsToANewGainAndAStillOneTakesItWhenItPlays) {
  FakePlatform platform;
  SoundEngine engine(platform);
  auto level = [&] {
    return SharedBuffer(engine, Mono16, AllControls, SampleData(Mono16, 22050, [](uint32_t, int) { return 0.5; }));
  };
  SoundHandle playing = level(), still = level();
  playing.SetKind(SoundKind::Music);
  still.SetKind(SoundKind::Menus);
  playing.Play(PlayLooping);
  Render(engine, 441);
  std::array<int, SoundKindCount> db{};
  db[static_cast<size_t>(SoundKind::Music)] = -6;
  db[static_cast<size_t>(SoundKind::Menus)] = -20;
  engine.SetKindGains(GainsDb(db));
  std::vector<float> ramp = Channel(Render(engine, 200), 0);
  EXPECT_NEAR(ramp.front(), 0.5, 0.02);  // no jump: the level moves over the ramp
  for (size_t i = 1; i < ramp.size(); ++i) EXPECT_LE(std::fabs(ramp[i] - ramp[i - 1]), 0.01f) << i;
  EXPECT_NEAR(ramp.back(), 0.5 * Db(-6), 1e-4);

  playing.Stop();
  Render(engine, 441);
  still.Play(PlayLooping);
  EXPECT_NEAR(Channel(Render(engine, 64), 0)[0], 0.5 * Db(-20), 1e-4);  // at its level from the first frame
  // A copy is of its original's kind.
  SoundHandle copy;
  ASSERT_EQ(engine.Duplicate(still, Describe(Mono16, AllControls), copy), DsOk);
  EXPECT_EQ(copy.Kind(), SoundKind::Menus);
}

TEST(KindGains, AGainAboveFullPushesALoudSoundIntoTheSoftClipNotPastFullScale) {
  FakePlatform platform;
  SoundEngine engine(platform);
  SoundHandle loud = SharedBuffer(engine, Mono16, AllControls, SampleData(Mono16, 22050, [](uint32_t, int) { return 0.8; }));
  std::array<int, SoundKindCount> db{};
  db[static_cast<size_t>(SoundKind::Effects)] = 6;
  engine.SetKindGains(GainsDb(db));
  loud.Play(PlayLooping);
  Render(engine, 441);
  const std::vector<float> out = Render(engine, 441);
  const float sum = static_cast<float>(0.8 * Db(6));  // 1.6: past full scale before the clip
  for (float v : out) {
    EXPECT_NEAR(v, SoftClip(sum), 1e-4);
    EXPECT_GT(v, ClipThreshold);
    EXPECT_LT(v, ClipCeiling);
  }
}

TEST(KindGains, DefaultsLeaveTheMixBitForBitAsItWas) {
  // A mix of every kind, at assorted volumes, pans and rates, with a stop and a jump in it.
  auto render = [](const std::function<void(SoundEngine&)>& before, const std::function<void(SoundEngine&)>& during) {
    KindScene scene;
    before(scene.engine);
    scene.buffers[0].SetVolume(-700);
    scene.buffers[2].SetPan(2500);
    scene.buffers[3].SetFrequency(30000);
    scene.PlayAll();
    std::vector<float> out = Render(scene.engine, 1000);
    during(scene.engine);
    scene.buffers[4].Stop();
    scene.buffers[3].SetCurrentPosition(1000);
    const std::vector<float> more = Render(scene.engine, 3000);
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  auto nothing = [](SoundEngine&) {};
  const std::vector<float> plain = render(nothing, nothing);
  auto defaults = [](SoundEngine& e) {
    e.SetKindGains(GainsDb({0, 0, 0, 0, 0}));
    e.SetOutputStage(OutputStageOf(false, 0));
  };
  // Set and set back before anything plays, or while it plays (once the ramp has passed).
  auto away = [](SoundEngine& e) {
    e.SetKindGains(GainsDb({-30, 6, -8, 2, -2}));
    e.SetOutputStage(OutputStageOf(true, 4));
  };
  auto awayAndBack = [&](SoundEngine& e) {
    away(e);
    defaults(e);
  };
  EXPECT_TRUE(OutputStageOf(false, 0).Neutral());
  for (const auto& [name, before, during] :
       {std::tuple<const char*, std::function<void(SoundEngine&)>, std::function<void(SoundEngine&)>>{
            "set to the defaults", defaults, defaults},
        {"set away and back before playing", awayAndBack, nothing}}) {
    SCOPED_TRACE(name);
    const std::vector<float> out = render(before, during);
    ASSERT_EQ(out.size(), plain.size());
    EXPECT_EQ(std::memcmp(out.data(), plain.data(), out.size() * sizeof(float)), 0);
  }
}

TEST(OutputStage, MonoIsTheAverageOnBothSidesAndBalanceScalesTheOtherSideLinearly) {
  struct Case {
    bool mono;
    int balance;
    float left, right;  // of the frame (0.6, -0.2)
  };
  const Case cases[] = {
      {false, 0, 0.6f, -0.2f}, {true, 0, 0.2f, 0.2f},          {false, 1, 0.54f, -0.2f},
      {false, -7, 0.6f, -0.06f}, {false, 10, 0.0f, -0.2f},     {true, -10, 0.2f, 0.0f},
      {false, 25, 0.0f, -0.2f},  // past the last step: the last step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mono) + " " + std::to_string(c.balance));
    // Five frames: the four-wide path and the one after it.
    std::vector<float> frames;
    for (int i = 0; i < 5; ++i) frames.insert(frames.end(), {0.6f, -0.2f});
    ApplyOutputStage(OutputStageOf(c.mono, c.balance), frames.data(), 5);
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(frames[2 * i], c.left, 1e-6) << i;
      EXPECT_NEAR(frames[2 * i + 1], c.right, 1e-6) << i;
    }
  }
}

}  // namespace
}  // namespace zem::test
