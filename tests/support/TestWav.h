// Small WAV files written by tests: a sine tone of 16-bit PCM.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zem::test {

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
