/*
 * Converts between 16-bit PCM files and interleaved float samples, leaving the container format to
 * the platform unit. Both directions handle samples as little-endian byte pairs and report failure
 * by throwing.
 */
#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "platform/Wav.h"

namespace soundgen {

Sound ReadWav(const std::filesystem::path& file) {
  auto fail = [&](const std::string& why) -> Sound {
    throw std::runtime_error(file.string() + ": " + why);
  };
  const platform::WavFile wav = platform::ReadWavFile(file);
  if (wav.fileMissing) return fail("cannot be read");
  if (!wav.Ok()) throw std::runtime_error(wav.error);  // the reason already names the file
  const platform::WaveFormat& f = wav.info.format;
  if (f.formatTag != platform::WaveFormatPcm || f.bitsPerSample != 16)
    return fail("only 16-bit PCM mono or stereo is read");
  // This cap also keeps the later cast to int in range.
  if (f.samplesPerSec > 384000) return fail("bad sample rate");

  Sound sound;
  sound.channels = f.channels;
  sound.rate = static_cast<int>(f.samplesPerSec);
  const uint8_t* data = wav.bytes->data() + wav.info.dataOffset;
  const size_t length = wav.info.dataLength / 2;
  // Drops an incomplete last frame, so channels stay aligned: 7 stereo samples become 6.
  sound.samples.resize(length - length % static_cast<size_t>(sound.channels));
  // The int16_t cast restores the sign: bytes 00 80 form 0x8000, which is -32768 and gives -1.0.
  for (size_t i = 0; i < sound.samples.size(); ++i)
    sound.samples[i] = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8) / 32768.0f;
  return sound;
}

void WriteWav(const std::filesystem::path& file, const Sound& sound) {
  std::vector<uint8_t> data(sound.samples.size() * 2);
  for (size_t i = 0; i < sound.samples.size(); ++i) {
    // Clamping first keeps the rounded value within int16_t. The unsigned copy keeps the bit
    // pattern for byte splitting: -1.0 becomes -32767, or 0x8001, stored as 01 80.
    const auto v = static_cast<uint16_t>(
        static_cast<int16_t>(std::lround(std::clamp(sound.samples[i], -1.0f, 1.0f) * 32767.0f)));
    data[2 * i] = static_cast<uint8_t>(v);
    data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  const auto format = platform::PcmFormat(static_cast<uint16_t>(sound.channels),
                                          static_cast<uint32_t>(sound.rate), 16);
  if (!platform::WriteWavFile(file, format, data))
    throw std::runtime_error(file.string() + ": cannot be written");
}

}  // namespace soundgen
