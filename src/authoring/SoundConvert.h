// A WAV file's samples in the form a table stores its sounds: 16-bit signed mono PCM at 22,050 Hz.
// Any format the WAV reader takes is converted: channels are mixed down to one, other sample
// widths scaled, other rates resampled (libsoxr, high quality).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sound/SoundBuffer.h"

namespace zem {

inline constexpr uint32_t TableSampleRate = 22050;

struct TableSamples {
  std::vector<uint8_t> bytes;  // little-endian 16-bit mono at 22,050 Hz
  WaveFormat from;             // the file's own format
  bool converted = false;      // false: the file's sample bytes as they were
};

// "44100 Hz stereo 16-bit", "22050 Hz mono 32-bit float".
std::string DescribeFormat(const WaveFormat& format);

// The samples of a whole WAV file; false with the reason in error when it is no WAV the program
// reads.
bool TableSamplesOfWav(std::span<const uint8_t> wavFile, TableSamples& out, std::string& error);

// 16-bit mono 22,050 Hz samples as a WAV file's bytes.
std::vector<uint8_t> WavOfTableSamples(std::span<const uint8_t> samples);

}  // namespace zem
