/*
 * Turns a WAV file into 16-bit mono samples at TableSampleRate, and wraps such samples in a WAV
 * again. A file already in that form has its samples copied byte for byte; any other readable one
 * goes through floats: mixed down to mono, resampled when the rate differs, then rounded to 16
 * bits. Failures come back as false with a text in error.
 */
#include "authoring/SoundConvert.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Wav.h"

namespace zem {

namespace {

// One sample of frame data as a float in -1..1.
float SampleAt(const uint8_t* p, const WaveFormat& f) {
  if (f.formatTag == WaveFormatFloat) {
    float v;
    std::memcpy(&v, p, 4);
    // NaN and infinity become silence, so one such sample cannot spread through the resampler's
    // filter.
    return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
  }
  switch (f.bitsPerSample) {
    // 8-bit WAV samples are unsigned with silence at 128; the wider integer ones are signed.
    case 8: return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16: return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))) / 32768.0f;
    case 24: {
      // The three bytes fill the top of the word, so the sign bit of the 24-bit value lands on
      // that of the int32_t: bytes 00 00 80 give -1.0.
      const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                             static_cast<uint32_t>(p[1]) << 16 |
                                             static_cast<uint32_t>(p[2]) << 24);
      return static_cast<float>(v / 2147483648.0);
    }
    default: {
      const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                             static_cast<uint32_t>(p[2]) << 16 |
                                             static_cast<uint32_t>(p[3]) << 24);
      return static_cast<float>(v / 2147483648.0);
    }
  }
}

void PutLe16(std::vector<uint8_t>& out, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  out.push_back(static_cast<uint8_t>(u));
  out.push_back(static_cast<uint8_t>(u >> 8));
}

}  // namespace

std::string DescribeFormat(const WaveFormat& f) {
  return std::to_string(f.samplesPerSec) + " Hz " + (f.channels == 1 ? "mono" : "stereo") + " " +
         std::to_string(f.bitsPerSample) + "-bit" + (f.formatTag == WaveFormatFloat ? " float" : "");
}

bool TableSamplesOfWav(std::span<const uint8_t> file, TableSamples& out, std::string& error) {
  platform::WavInfo info;
  if (!platform::ParseWav(file, info, error)) return false;
  const WaveFormat& f = info.format;
  if (!platform::PlayableFormat(f)) {
    error = "a WAV format the program does not read (" + DescribeFormat(f) + ", format tag " +
            std::to_string(f.formatTag) + ")";
    return false;
  }
  out.from = f;
  // The division drops an incomplete frame at the end.
  const size_t frames = info.dataLength / f.blockAlign;
  const uint8_t* data = file.data() + info.dataOffset;
  out.bytes.clear();
  if (f.formatTag == WaveFormatPcm && f.bitsPerSample == 16 && f.channels == 1 &&
      f.samplesPerSec == TableSampleRate) {
    out.bytes.assign(data, data + frames * 2);
    out.converted = false;
    return true;
  }
  out.converted = true;

  // Mixed down to mono floats.
  const size_t width = f.bitsPerSample / 8;
  std::vector<float> mono(frames);
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* frame = data + i * f.blockAlign;
    float sum = 0.0f;
    for (uint16_t ch = 0; ch < f.channels; ++ch) sum += SampleAt(frame + ch * width, f);
    // Averaging keeps the mix within -1..1: 0.5 left and -0.1 right give 0.2.
    mono[i] = sum / static_cast<float>(f.channels);
  }

  std::vector<float> resampled;
  const std::vector<float>* samples = &mono;
  if (f.samplesPerSec != TableSampleRate && frames > 0) {
    const double ratio = static_cast<double>(TableSampleRate) / f.samplesPerSec;
    const size_t want = static_cast<size_t>(std::llround(static_cast<double>(frames) * ratio));
    // Leaves a little spare room; the two resizes after the call make the length exactly want,
    // cutting extra samples or adding silence. 1000 frames at twice the table rate want 500, and
    // if 498 come out, two zeros follow.
    resampled.resize(want + 16);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t e = soxr_oneshot(f.samplesPerSec, TableSampleRate, 1, mono.data(), frames, nullptr,
                                  resampled.data(), resampled.size(), &done, &io, &quality, nullptr);
    if (e != nullptr) {
      error = std::string("resampling failed: ") + e;
      return false;
    }
    resampled.resize(std::min(done, want));
    resampled.resize(want, 0.0f);
    samples = &resampled;
  }
  out.bytes.reserve(samples->size() * 2);
  for (float v : *samples) {
    // Scaling by 32768 exactly undoes SampleAt's division for 16-bit mono input. A value of 1.0
    // gives 32768, which the clamp brings to 32767; resampling can also overshoot the range.
    const long s = std::lround(static_cast<double>(v) * 32768.0);
    PutLe16(out.bytes, static_cast<int16_t>(std::clamp<long>(s, -32768, 32767)));
  }
  return true;
}

std::vector<uint8_t> WavOfTableSamples(std::span<const uint8_t> samples) {
  return platform::WavBytes(platform::PcmFormat(1, TableSampleRate, 16), samples);
}

}  // namespace zem
