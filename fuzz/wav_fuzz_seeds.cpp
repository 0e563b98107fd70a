// Writes the WAV fuzzer's seed corpus: one short file of every layout the reader takes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Layout {
  const char* name;
  uint16_t tag;       // 1 PCM, 3 float
  uint16_t channels;
  uint16_t bits;
  bool extensible;
};

// Writes the low `bytes` bytes of v, least significant first, as RIFF wants: 22050 (0x5622) in 4
// bytes becomes 22 56 00 00. `bytes` must not exceed 4, as v has only 32 bits to shift.
void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Wav(const Layout& l, uint32_t rate, uint32_t frames) {
  const uint16_t block = static_cast<uint16_t>(l.channels * l.bits / 8);
  // The extensible form adds 24 bytes to the plain 16: the 2-byte extra size and the 22 bytes it
  // announces.
  const uint32_t fmtSize = l.extensible ? 40 : 16;
  const uint32_t dataSize = frames * block;
  std::vector<uint8_t> out;
  for (char c : std::string("RIFF")) out.push_back(static_cast<uint8_t>(c));
  // The RIFF size leaves out its own 8-byte header. For s16-stereo with 64 frames, block is 4 and
  // dataSize 256, so it is 4 + 8 + 16 + 8 + 256 = 292 in a file of 300 bytes.
  Put(out, 4 + 8 + fmtSize + 8 + dataSize, 4);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
  Put(out, fmtSize, 4);
  Put(out, l.extensible ? 0xFFFE : l.tag, 2);
  Put(out, l.channels, 2);
  Put(out, rate, 4);
  Put(out, rate * block, 4);
  Put(out, block, 2);
  Put(out, l.bits, 2);
  if (l.extensible) {
    Put(out, 22, 2);                  // extra size
    Put(out, l.bits, 2);              // valid bits
    // Front left and front right for stereo, front centre for mono.
    Put(out, l.channels == 2 ? 3 : 4, 4);  // channel mask
    Put(out, l.tag, 4);               // sub-format GUID: the tag, then the fixed tail
    const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), tail, tail + 12);
  }
  for (char c : std::string("data")) out.push_back(static_cast<uint8_t>(c));
  Put(out, dataSize, 4);
  for (uint32_t i = 0; i < dataSize; ++i) out.push_back(static_cast<uint8_t>(i * 37));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const Layout layouts[] = {
      {"u8-mono", 1, 1, 8, false},   {"s16-mono", 1, 1, 16, false}, {"s16-stereo", 1, 2, 16, false},
      {"s24-mono", 1, 1, 24, false}, {"s32-stereo", 1, 2, 32, false}, {"f32-mono", 3, 1, 32, false},
      {"ext-s16-stereo", 1, 2, 16, true}, {"ext-f32-mono", 3, 1, 32, true},
  };
  for (const Layout& l : layouts) {
    // With 64 frames every layout has an even data size, so no chunk needs the pad byte that RIFF
    // puts after an odd one.
    const auto bytes = Wav(l, 22050, 64);
    std::ofstream(folder / (std::string(l.name) + ".wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
