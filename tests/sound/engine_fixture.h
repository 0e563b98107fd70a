// What the engine tests share: a minimal platform that keeps the trace, WAV files of every layout
// made in code, offline rendering through SoundEngine::Mix and the measures the tests listen with.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/NullPlatform.h"
#include "platform/Wav.h"
#include "sound/SoundEngine.h"

namespace zem::test {

// A platform with no devices whose trace stays in memory.
class FakePlatform final : public platform::NullPlatform {
 public:
  FakePlatform() : NullPlatform("/nonexistent") { TraceLog().KeepInMemory(true); }
};

// The layout of a WAV file to write.
struct WavLayout {
  uint16_t tag = WaveFormatPcm;  // WaveFormatPcm or WaveFormatFloat
  uint16_t bits = 16;
  uint16_t channels = 1;
  uint32_t rate = 22050;
  bool extensible = false;
};

// A sample of channel c at frame i, in -1..1.
using SampleFn = std::function<double(uint32_t frame, int channel)>;

inline void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The sample bytes of frames frames in a layout.
inline std::vector<uint8_t> SampleData(const WavLayout& l, uint32_t frames, const SampleFn& sample) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < l.channels; ++c) {
      double s = std::clamp(sample(i, c), -1.0, 1.0);
      if (l.tag == WaveFormatFloat) {
        float f = static_cast<float>(s);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        PutLe(out, u, 4);
      } else {
        double full = std::ldexp(1.0, l.bits - 1);
        int64_t v = std::clamp<int64_t>(std::llround(s * full), static_cast<int64_t>(-full),
                                        static_cast<int64_t>(full) - 1);
        if (l.bits == 8) out.push_back(static_cast<uint8_t>(v + 128));
        else PutLe(out, static_cast<uint64_t>(v), l.bits / 8);
      }
    }
  }
  return out;
}

// The fmt chunk body of a layout (40 bytes when extensible).
inline std::vector<uint8_t> FmtBody(const WavLayout& l) {
  std::vector<uint8_t> fmt;
  uint16_t block = static_cast<uint16_t>(l.channels * l.bits / 8);
  PutLe(fmt, l.extensible ? 0xFFFE : l.tag, 2);
  PutLe(fmt, l.channels, 2);
  PutLe(fmt, l.rate, 4);
  PutLe(fmt, uint64_t{l.rate} * block, 4);
  PutLe(fmt, block, 2);
  PutLe(fmt, l.bits, 2);
  if (l.extensible) {
    PutLe(fmt, 22, 2);
    PutLe(fmt, l.bits, 2);                     // valid bits
    PutLe(fmt, l.channels == 2 ? 3 : 4, 4);    // channel mask
    PutLe(fmt, l.tag, 2);                      // the sub-format GUID
    const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), tail, tail + 14);
  }
  return fmt;
}

// One RIFF chunk: id, size, body, pad byte for an odd size.
inline void PutChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body) {
  out.insert(out.end(), id, id + 4);
  PutLe(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 == 1) out.push_back(0);
}

// A whole WAV file from its chunks (each already with its header).
inline std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  PutLe(out, 4 + chunks.size(), 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

// A whole WAV file of a layout: the program's writer, or the chunks by hand when extensible.
inline std::vector<uint8_t> MakeWav(const WavLayout& l, uint32_t frames, const SampleFn& sample) {
  const std::vector<uint8_t> data = SampleData(l, frames, sample);
  if (!l.extensible) {
    platform::WaveFormat format = platform::PcmFormat(l.channels, l.rate, l.bits);
    format.formatTag = l.tag;
    return platform::WavBytes(format, data);
  }
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", FmtBody(l));
  PutChunk(chunks, "data", data);
  return Riff(chunks);
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A sine of hz at rate, amplitude amp, the same on every channel.
inline SampleFn Sine(double hz, uint32_t rate, double amp = 0.5) {
  return [=](uint32_t i, int) { return amp * std::sin(2.0 * std::numbers::pi * hz * i / rate); };
}

// A description of a buffer in a layout, with flags.
inline BufferDescription Describe(const WavLayout& l, uint32_t flags, uint32_t bytes = 0) {
  BufferDescription d;
  d.flags = flags;
  d.bufferBytes = bytes;
  d.format.formatTag = l.tag;
  d.format.channels = l.channels;
  d.format.samplesPerSec = l.rate;
  d.format.bitsPerSample = l.bits;
  d.format.blockAlign = static_cast<uint16_t>(l.channels * l.bits / 8);
  d.format.avgBytesPerSec = l.rate * d.format.blockAlign;
  return d;
}

// A buffer over bytes made in memory.
inline SoundHandle SharedBuffer(SoundEngine& engine, const WavLayout& l, uint32_t flags,
                                std::vector<uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  SoundHandle h;
  SampleBytes sb{owner, 0, owner->size()};
  engine.CreateShared(Describe(l, flags), sb, "test", h);
  return h;
}

// frames output frames of the engine, interleaved stereo.
inline std::vector<float> Render(SoundEngine& engine, int frames) {
  std::vector<float> out(2 * static_cast<size_t>(frames));
  engine.Mix(out.data(), frames);
  return out;
}

inline std::vector<float> Channel(const std::vector<float>& stereo, int c) {
  std::vector<float> out;
  for (size_t i = static_cast<size_t>(c); i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

inline double Rms(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += double{v} * v;
  return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// The amplitude of the sinusoid at hz in x (Goertzel over a Hann window).
inline double ToneAmplitude(const std::vector<float>& x, double hz, double rate) {
  const size_t n = x.size();
  double w = 2.0 * std::numbers::pi * hz / rate;
  double re = 0, im = 0, windowSum = 0;
  for (size_t i = 0; i < n; ++i) {
    double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
    re += hann * x[i] * std::cos(w * static_cast<double>(i));
    im -= hann * x[i] * std::sin(w * static_cast<double>(i));
    windowSum += hann;
  }
  return 2.0 * std::hypot(re, im) / windowSum;
}

// The frequency of x from its upward zero crossings, in Hz.
inline double CrossingFrequency(const std::vector<float>& x, double rate) {
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / static_cast<double>(last - first);
}

}  // namespace zem::test
