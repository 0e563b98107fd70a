// WAV files, read and written. The reader takes a RIFF "WAVE" file into its wave format and the
// place of its sample bytes.
// It reads integer PCM of 8, 16, 24 and 32 bits, 32-bit float, mono or stereo, at any rate, plain
// or WAVE_FORMAT_EXTENSIBLE (reduced to the plain tag of its sub-format). A malformed file is
// refused with a reason; the reader never reads outside the bytes it was given. The writer gives the
// plain 44-byte layout every file the programs and tools write has: RIFF, a 16-byte fmt chunk and
// the data chunk.
#pragma once

#include <cstddef>
#include <array>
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

// The format of integer PCM with the given channels, rate and bits per sample.
WaveFormat PcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample);

// The bytes of the written header, and the most sample bytes its data chunk can declare: the RIFF
// size (36 + data and its pad byte) is 32-bit.
inline constexpr size_t WavHeaderBytes = 44;
inline constexpr uint64_t WavDataMaxBytes = (uint64_t{0xFFFFFFFF} - 36) & ~uint64_t{1};

// The header of a file of format holding dataBytes of samples (an odd count is followed by the pad
// byte of its chunk, which the RIFF size counts). A file written as it goes takes the header with
// 0 first and writes it again over its start once the size is known.
std::array<uint8_t, WavHeaderBytes> WavHeader(const WaveFormat& format, uint32_t dataBytes);

// A whole file: the header, the sample bytes (at most WavDataMaxBytes) and a pad byte after an odd
// count.
std::vector<uint8_t> WavBytes(const WaveFormat& format, std::span<const uint8_t> samples);

// Writes a whole file (as WavBytes has it); false when it cannot be written.
bool WriteWavFile(const std::filesystem::path& path, const WaveFormat& format,
                  std::span<const uint8_t> samples);

}  // namespace platform
