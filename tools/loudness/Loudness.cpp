#include "Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace loudness {
namespace {

struct StateDeleter {
  void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};

void Check(int result, const char* what) {
  if (result != EBUR128_SUCCESS) throw std::runtime_error(std::string("libebur128: ") + what + " failed");
}

double ToDb(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -INFINITY; }

// Rounds every sample to the 16-bit grid of the WAV writer (clipping at full scale).
void Quantize(soundgen::Sound& sound) {
  for (float& s : sound.samples) s = static_cast<float>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)) / 32767.0f;
}

// Lowers the peaks above ceiling: the gain each frame needs, spread by a minimum over +-w frames
// and smoothed by a centred mean over w frames, so that it never rises above what any peak
// within reach needs and changes over a few milliseconds instead of clicking.
void Limit(soundgen::Sound& sound, double ceiling) {
  const size_t frames = sound.Frames();
  const auto channels = static_cast<size_t>(sound.channels);
  const size_t w = std::max<size_t>(1, static_cast<size_t>(sound.rate) / 200);  // 5 ms
  std::vector<double> need(frames, 1.0);
  for (size_t i = 0; i < frames; ++i) {
    double peak = 0;
    for (size_t c = 0; c < channels; ++c) peak = std::max(peak, std::fabs(double(sound.samples[i * channels + c])));
    if (peak > ceiling) need[i] = ceiling / peak;
  }
  std::vector<double> spread(frames, 1.0);
  for (size_t i = 0; i < frames; ++i) {
    if (need[i] >= 1.0) continue;
    const size_t from = i >= w ? i - w : 0, to = std::min(frames, i + w + 1);
    for (size_t j = from; j < to; ++j) spread[j] = std::min(spread[j], need[i]);
  }
  const size_t half = w / 2;
  std::vector<double> prefix(frames + 1, 0.0);
  for (size_t i = 0; i < frames; ++i) prefix[i + 1] = prefix[i] + spread[i];
  for (size_t i = 0; i < frames; ++i) {
    const size_t from = i >= half ? i - half : 0, to = std::min(frames, i + half + 1);
    const double gain = (prefix[to] - prefix[from]) / double(to - from);
    for (size_t c = 0; c < channels; ++c) sound.samples[i * channels + c] *= static_cast<float>(gain);
  }
}

}  // namespace

Level Measure(const soundgen::Sound& sound) {
  const auto channels = static_cast<unsigned>(sound.channels);
  const auto rate = static_cast<unsigned long>(sound.rate);
  std::unique_ptr<ebur128_state, StateDeleter> st(
      ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
  if (!st) throw std::runtime_error("libebur128: init failed");
  const size_t frames = sound.Frames();
  const double seconds = double(frames) / double(rate);
  Level level;
  level.integrated = seconds >= GatingBlockSeconds;
  const auto lengthMs = static_cast<unsigned long>(std::floor(seconds * 1000.0));
  if (frames > 0) Check(ebur128_add_frames_float(st.get(), sound.samples.data(), frames), "add_frames");
  if (level.integrated) {
    Check(ebur128_loudness_global(st.get(), &level.lufs), "loudness_global");
  } else if (lengthMs == 0) {
    level.lufs = -INFINITY;
  } else {
    Check(ebur128_loudness_window(st.get(), lengthMs, &level.lufs), "loudness_window");
  }
  double peak = 0;
  for (unsigned c = 0; c < channels; ++c) {
    double p = 0;
    Check(ebur128_true_peak(st.get(), c, &p), "true_peak");
    peak = std::max(peak, p);
  }
  level.truePeakDb = ToDb(peak);
  return level;
}

soundgen::Sound Normalize(const soundgen::Sound& sound, double targetLufs, double ceilingDbtp) {
  const Level start = Measure(sound);
  if (!std::isfinite(start.lufs)) throw std::runtime_error("the sound is silent: it has no loudness to normalise");
  double gainDb = targetLufs - start.lufs;
  double limitDb = ceilingDbtp - 0.3;  // sample peaks below the ceiling, leaving room for true peaks between samples
  // Each attempt corrects the gain by what the last one missed and lowers the limiter by what
  // the true peak overshot. Limiting takes loudness away, so sparse, sharp sounds may settle a
  // little under the target; the closest result within Tolerance is kept.
  constexpr double Exact = 0.1, Tolerance = 0.5;  // LU
  soundgen::Sound best;
  double bestMiss = INFINITY;
  Level level;
  for (int attempt = 0; attempt < 24; ++attempt) {
    soundgen::Sound out = sound;
    const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    for (float& s : out.samples) s *= gain;
    Limit(out, std::pow(10.0, limitDb / 20.0));
    Quantize(out);
    level = Measure(out);
    const double miss = std::fabs(level.lufs - targetLufs);
    const bool peakOk = level.truePeakDb <= ceilingDbtp;
    if (peakOk && miss <= Exact) return out;
    if (peakOk && miss < bestMiss) best = std::move(out), bestMiss = miss;
    if (miss > Exact) gainDb += targetLufs - level.lufs;
    if (!peakOk) limitDb -= level.truePeakDb - ceilingDbtp + 0.05;
  }
  if (bestMiss <= Tolerance) return best;
  char text[160];
  std::snprintf(text, sizeof text, "cannot reach %.1f LUFS with true peaks at or below %.1f dBTP (got %.2f LUFS, %.2f dBTP)",
                targetLufs, ceilingDbtp, level.lufs, level.truePeakDb);
  throw std::runtime_error(text);
}

}  // namespace loudness
