// The loudness plan: every sound the build makes lies within 1 LU of its category's loudness and
// none clips (true peak at or below -1 dBTP); the normaliser that puts them there.
#include "Loudness.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using soundgen::Sound;

constexpr double Ceiling = -1.0;  // dBTP

// A song of the build decoded as the game hears it.
Sound DecodeMp3(const fs::path& file) {
  mpg123_init();
  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> decoder(mpg123_new(nullptr, &error), &mpg123_delete);
  if (!decoder) throw std::runtime_error("mpg123_new failed");
  mpg123_param(decoder.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (mpg123_open_fixed(decoder.get(), file.c_str(), MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
    throw std::runtime_error(file.string() + ": cannot be opened");
  long rate = 0;
  int channels = 0, encoding = 0;
  mpg123_getformat(decoder.get(), &rate, &channels, &encoding);
  Sound sound;
  sound.rate = static_cast<int>(rate);
  sound.channels = 2;
  std::vector<float> chunk(1 << 15);
  for (;;) {
    size_t done = 0;
    const int result = mpg123_read(decoder.get(), chunk.data(), chunk.size() * sizeof(float), &done);
    sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + static_cast<long>(done / sizeof(float)));
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
  }
  return sound;
}

struct Planned {
  fs::path file;
  std::string category;
  double target = 0;
};

std::vector<Planned> ReadPlan() {
  std::ifstream in(ZEM_LOUDNESS_LIST);
  std::vector<Planned> plan;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::stringstream fields(line);
    Planned p;
    std::string file, target;
    std::getline(fields, file, '\t');
    std::getline(fields, p.category, '\t');
    std::getline(fields, target);
    p.file = file;
    p.target = std::stod(target);
    plan.push_back(p);
  }
  return plan;
}

TEST(LoudnessPlan, EveryGeneratedSoundMeetsItsCategory) {
  const std::vector<Planned> plan = ReadPlan();
  ASSERT_FALSE(plan.empty()) << ZEM_LOUDNESS_LIST;
  std::set<fs::path> planned;
  for (const Planned& p : plan) {
    planned.insert(p.file);
    SCOPED_TRACE(p.file.string() + " (" + p.category + ")");
    const Sound sound = p.file.extension() == ".mp3" ? DecodeMp3(p.file) : soundgen::ReadWav(p.file);
    const loudness::Level level = loudness::Measure(sound);
    EXPECT_NEAR(level.lufs, p.target, 1.0);
    EXPECT_LE(level.truePeakDb, Ceiling);
  }
  // Nothing the game plays escapes the plan.
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZEM_PROGRAM_DIR) / "sounds")) {
    if (entry.is_regular_file()) {
      EXPECT_TRUE(planned.count(entry.path())) << entry.path() << " has no loudness category";
    }
  }
}

Sound Tone(double seconds, double amplitude, double hz = 1000, int rate = 22050) {
  Sound s;
  s.rate = rate;
  s.samples.resize(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < s.samples.size(); ++i)
    s.samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
  return s;
}

TEST(Loudness, MeasuresFullScaleToneAndShortSoundsAlike) {
  // A full-scale 1 kHz sine is -3.01 LUFS by the definition of the scale.
  const loudness::Level full = loudness::Measure(Tone(2.0, 1.0, 1000, 48000));
  EXPECT_TRUE(full.integrated);
  EXPECT_NEAR(full.lufs, -3.01, 0.05);
  // A beep too short to gate is measured over its own length: as loud as a long one.
  const loudness::Level longBeep = loudness::Measure(Tone(2.0, 0.1, 1320));
  const loudness::Level shortBeep = loudness::Measure(Tone(0.08, 0.1, 1320));
  EXPECT_FALSE(shortBeep.integrated);
  EXPECT_NEAR(shortBeep.lufs, longBeep.lufs, 0.3);
}

struct NormalizeCase {
  const char* name;
  Sound sound;
  double target;
};

// A steady tone with a few sharp spikes far above it: the gain that brings the tone to its
// loudness would push the spikes over the ceiling, so the limiter has to take them down.
Sound SpikedTone() {
  Sound s = Tone(1.0, 0.05);
  for (size_t at = 1000; at < s.samples.size(); at += 5000) s.samples[at] = 0.9f, s.samples[at + 1] = -0.9f;
  return s;
}

// Clicks a few samples long, four times a second: their loudness cannot come near -10 LUFS
// with the peaks held under the ceiling.
Sound Clicks() {
  Sound s;
  s.samples.assign(22050, 0.0f);
  for (size_t at = 0; at < s.samples.size(); at += 22050 / 4) s.samples[at] = 0.5f;
  return s;
}

Sound StereoNoise() {
  Sound s;
  s.rate = 44100;
  s.channels = 2;
  uint32_t seed = 1;
  s.samples.resize(2 * 44100 * 2);
  for (float& v : s.samples) v = static_cast<float>(((seed = seed * 1664525u + 1013904223u) >> 8) / double(1 << 24) - 0.5);
  return s;
}

TEST(Loudness, NormalizeReachesTheTargetUnderTheCeiling) {
  const NormalizeCase cases[] = {
      {"quiet tone made louder", Tone(1.0, 0.01), -18},
      {"loud tone made quieter", Tone(1.0, 0.99), -26},
      {"short beep", Tone(0.08, 0.3, 1320), -22},
      {"spikes limited", SpikedTone(), -18},
      {"stereo noise", StereoNoise(), -26},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Sound out = loudness::Normalize(c.sound, c.target, Ceiling);
    EXPECT_EQ(out.samples.size(), c.sound.samples.size());
    EXPECT_EQ(out.channels, c.sound.channels);
    const loudness::Level level = loudness::Measure(out);
    EXPECT_NEAR(level.lufs, c.target, 0.5);
    EXPECT_LE(level.truePeakDb, Ceiling);
  }
}

TEST(Loudness, NormalizeRefusesWhatItCannotReach) {
  try {
    loudness::Normalize(Clicks(), -10, Ceiling);
    ADD_FAILURE() << "clicks normalised to -10 LUFS";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot reach -10.0 LUFS"), std::string::npos) << e.what();
  }

  EXPECT_THROW(loudness::Normalize(Tone(1.0, 0.0), -18, Ceiling), std::runtime_error);  // silence
  EXPECT_THROW(loudness::Normalize(Sound{}, -18, Ceiling), std::runtime_error);
}

}  // namespace
