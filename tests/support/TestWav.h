// Small WAV files and sample bytes written by tests: a sine tone of 16-bit PCM, a byte pattern.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zem::test {

// n bytes of the pattern of seed: byte i is 31 × seed + 7 × i + 1.
inline std::vector<uint8_t> PatternBytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
  return bytes;
}

// Writes a mono 16-bit PCM sine tone of the given length to path (folders are created).
void WriteToneWav(const std::filesystem::path& path, uint32_t milliseconds, double hz = 440.0,
                  uint32_t rate = 22050, double amplitude = 0.5);

// A fresh, empty folder under the system's temporary folder, removed when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zem::test
