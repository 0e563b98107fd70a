// The WAV reader: a RIFF "WAVE" file into its wave format and the place of its sample bytes.
// It reads integer PCM of 8, 16, 24 and 32 bits, 32-bit float, mono or stereo, at any rate, plain
// or WAVE_FORMAT_EXTENSIBLE (reduced to the plain tag of its sub-format). A malformed file is
// refused with a reason; the reader never reads outside the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Wave format tags.
inline constexpr uint16_t WaveFormatPcm = 1;
inline constexpr uint16_t WaveFormatFloat = 3;

// A wave format as a WAV file or a buffer description declares it. Extensible files are reduced to
// the plain tag of their sub-format when read.
struct WaveFormat {
  uint16_t formatTag = WaveFormatPcm;  // WaveFormatPcm or WaveFormatFloat
  uint16_t channels = 1;
  uint32_t samplesPerSec = 22050;      // frames per second
  uint32_t avgBytesPerSec = 44100;     // bytes per second
  uint16_t blockAlign = 2;             // bytes per frame
  uint16_t bitsPerSample = 16;
  uint16_t extraSize = 0;              // bytes of format extension
};

// The largest file the reader takes, in bytes (a buffer holds at most 0x0FFFFFFF bytes).
inline constexpr size_t WavMaxFileBytes = 0x10000000;

// What a WAV file holds: its format and where the sample bytes lie within the file's bytes.
struct WavInfo {
  WaveFormat format;
  size_t dataOffset = 0;  // bytes from the start of the file
  size_t dataLength = 0;  // bytes of sample data
};

// A whole WAV file read into memory, with its reading result.
struct WavFile {
  std::shared_ptr<std::vector<uint8_t>> bytes;  // the file as read; null when it could not be read
  WavInfo info;
  std::string error;  // empty on success, else the reason ("fmt chunk missing", ...)
  bool fileMissing = false;  // the file could not be opened at all
  bool Ok() const { return error.empty(); }
};

// True when a format is one the mixer can play: PCM 8/16/24/32-bit or float 32-bit, 1 or 2
// channels, a rate of 1..1,000,000 Hz and a block alignment of channels × bits ÷ 8.
bool PlayableFormat(const WaveFormat& format);

// Parses the bytes of a WAV file; on failure returns false with the reason in error.
bool ParseWav(std::span<const uint8_t> file, WavInfo& info, std::string& error);

// Reads and parses a WAV file (at most WavMaxFileBytes).
WavFile ReadWavFile(const std::filesystem::path& path);

}  // namespace platform
