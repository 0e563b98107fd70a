/*
 * Makes test material on disk: a sine tone written as a WAV file, and a folder that lasts as long
 * as its object.
 */
#include "support/TestWav.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#include <unistd.h>

#include "platform/Wav.h"

namespace zem::test {

void WriteToneWav(const std::filesystem::path& path, uint32_t milliseconds, double hz, uint32_t rate,
                  double amplitude) {
  // Multiplying in 64 bits keeps long tones right: at 22050 Hz a 32-bit product would wrap after
  // about 194 seconds.
  const uint32_t frames = static_cast<uint32_t>(static_cast<uint64_t>(rate) * milliseconds / 1000);
  std::vector<uint8_t> samples(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double s = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate);
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767.0)));
    samples[2 * i] = static_cast<uint8_t>(v);
    samples[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  std::filesystem::create_directories(path.parent_path());
  platform::WriteWavFile(path, platform::PcmFormat(1, rate, 16), samples);
}

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  // The process id separates test programs running at once, the counter separates folders within
  // one.
  path_ = std::filesystem::temp_directory_path() /
          ("zem-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // With an error code, remove_all reports failure without throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zem::test
