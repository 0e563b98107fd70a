#include "support/TestWav.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

#include <unistd.h>

namespace zem::test {

namespace {
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
}  // namespace

void WriteToneWav(const std::filesystem::path& path, uint32_t milliseconds, double hz, uint32_t rate,
                  double amplitude) {
  const uint32_t frames = static_cast<uint32_t>(static_cast<uint64_t>(rate) * milliseconds / 1000);
  std::vector<uint8_t> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  Put32(out, 36 + frames * 2);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(out, 16);
  Put16(out, 1);         // PCM
  Put16(out, 1);         // mono
  Put32(out, rate);
  Put32(out, rate * 2);  // bytes per second
  Put16(out, 2);         // block alignment
  Put16(out, 16);        // bits per sample
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double s = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate);
    Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767.0))));
  }
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                              static_cast<std::streamsize>(out.size()));
}

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("zem-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zem::test
