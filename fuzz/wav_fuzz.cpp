// Fuzzes the WAV reader: every input is either refused with a reason or read into a playable
// format whose sample bytes lie inside the input.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/Wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::WavInfo info;
  std::string error;
  if (!platform::ParseWav(std::span<const uint8_t>(data, size), info, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (!platform::PlayableFormat(info.format)) std::abort();
  if (info.dataOffset > size || info.dataLength > size - info.dataOffset) std::abort();
  return 0;
}
