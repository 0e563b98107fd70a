// The 16-bit PCM WAV files the generator takes in and gives out, as samples in -1 .. 1; read and
// written by the program's WAV unit (platform/Wav.h).
#pragma once

#include <filesystem>
#include <vector>

namespace soundgen {

struct Sound {
  int rate = 22050;            // Hz
  int channels = 1;            // 1 or 2
  std::vector<float> samples;  // interleaved, -1 .. 1
  size_t Frames() const { return samples.size() / static_cast<size_t>(channels); }
};

// Reads a 16-bit PCM WAV (mono or stereo); throws std::runtime_error naming the file otherwise.
Sound ReadWav(const std::filesystem::path& file);
// Writes the sound as 16-bit PCM, clipping to full scale; throws std::runtime_error on failure.
void WriteWav(const std::filesystem::path& file, const Sound& sound);

}  // namespace soundgen
