#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace soundgen {

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

Sound ReadWav(const std::filesystem::path& file) {
  auto fail = [&](const std::string& why) -> Sound {
    throw std::runtime_error(file.string() + ": " + why);
  };
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot be read");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(&bytes[8], "WAVE", 4))
    return fail("not a WAV file");

  Sound sound;
  bool haveFormat = false;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    uint32_t size = Le32(&bytes[pos + 4]);
    const uint8_t* body = &bytes[pos + 8];
    size_t available = bytes.size() - pos - 8;
    if (!std::memcmp(&bytes[pos], "fmt ", 4)) {
      if (size < 16 || size > available) return fail("bad fmt chunk");
      uint16_t tag = Le16(body), channels = Le16(body + 2), bits = Le16(body + 14);
      if (tag != 1 || bits != 16 || (channels != 1 && channels != 2))
        return fail("only 16-bit PCM mono or stereo is read");
      sound.channels = channels;
      uint32_t rate = Le32(body + 4);
      if (rate == 0 || rate > 384000) return fail("bad sample rate");
      sound.rate = static_cast<int>(rate);
      haveFormat = true;
    } else if (!std::memcmp(&bytes[pos], "data", 4)) {
      if (!haveFormat) return fail("data before fmt");
      size_t length = std::min<size_t>(size, available) / 2;
      sound.samples.resize(length - length % static_cast<size_t>(sound.channels));
      for (size_t i = 0; i < sound.samples.size(); ++i)
        sound.samples[i] = static_cast<int16_t>(Le16(body + 2 * i)) / 32768.0f;
      return sound;
    }
    pos += 8 + size + (size & 1);
  }
  return fail("no data chunk");
}

void WriteWav(const std::filesystem::path& file, const Sound& sound) {
  uint32_t dataBytes = static_cast<uint32_t>(sound.samples.size() * 2);
  uint16_t blockAlign = static_cast<uint16_t>(sound.channels * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  Put32(out, 36 + dataBytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(sound.channels));
  Put32(out, static_cast<uint32_t>(sound.rate));
  Put32(out, static_cast<uint32_t>(sound.rate) * blockAlign);
  Put16(out, blockAlign);
  Put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, dataBytes);
  for (float s : sound.samples) {
    long v = std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
    Put16(out, static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!f) throw std::runtime_error(file.string() + ": cannot be written");
}

}  // namespace soundgen
