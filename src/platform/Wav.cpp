/*
 * Turns RIFF bytes into a wave format and a data range, and a format with samples back into RIFF
 * bytes. ReadWavFile loads a file whole and hands it to ParseWav, which walks the chunks and
 * leaves the format chunk to ParseFmt, where PlayableFormat has the last word. Samples are not
 * copied out: WavInfo gives their offset and length. WavBytes and WriteWavFile both put the header
 * from WavHeader before the samples. Numbers are read and written byte by byte, so the machine's
 * own byte order does not matter.
 */
#include "platform/Wav.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

constexpr uint16_t WaveFormatExtensible = 0xFFFE;

// The fixed tail of every KSDATAFORMAT_SUBTYPE GUID after its leading 16-bit format tag:
// {xxxx0000-0000-0010-8000-00aa00389b71} as stored in a file.
constexpr uint8_t SubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void PutLe16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The fields are filled in before they are judged, so after a false return format can hold refused
// values.
bool ParseFmt(std::span<const uint8_t> chunk, WaveFormat& format, std::string& error) {
  if (chunk.size() < 16) {
    error = "fmt chunk shorter than 16 bytes";
    return false;
  }
  const uint8_t* p = chunk.data();
  format.formatTag = Le16(p);
  format.channels = Le16(p + 2);
  format.samplesPerSec = Le32(p + 4);
  format.avgBytesPerSec = Le32(p + 8);
  format.blockAlign = Le16(p + 12);
  format.bitsPerSample = Le16(p + 14);
  format.extraSize = 0;
  if (format.formatTag == WaveFormatExtensible) {
    // The extension follows the 16 plain bytes as a 2-byte length and at least 22 more, 40 in all.
    // The sub-format's 16 bytes are the last of these, at 24 to 39.
    if (chunk.size() < 40 || Le16(p + 16) < 22) {
      error = "extensible fmt chunk too short";
      return false;
    }
    // p + 18: valid bits per sample, p + 20: channel mask; the container size decides the layout.
    const uint8_t* subFormat = p + 24;
    if (std::memcmp(subFormat + 2, SubFormatTail, sizeof SubFormatTail) != 0) {
      error = "unknown extensible sub-format";
      return false;
    }
    // From here on the file counts as its plain tag, so the checks below and PlayableFormat need
    // no case for extensible files.
    format.formatTag = Le16(subFormat);
  }
  if (format.formatTag != WaveFormatPcm && format.formatTag != WaveFormatFloat) {
    error = "format tag " + std::to_string(format.formatTag) + " is not PCM or float";
    return false;
  }
  if (!PlayableFormat(format)) {
    error = "unsupported format: " + std::to_string(format.channels) + " channels, " +
            std::to_string(format.bitsPerSample) + " bits, " + std::to_string(format.samplesPerSec) +
            " Hz, block " + std::to_string(format.blockAlign);
    return false;
  }
  return true;
}

}  // namespace

// Two channels of 24 bits need a block of 2 * 24 / 8 = 6. An accepted format has a block of at
// least 1, so dividing by blockAlign is defined.
bool PlayableFormat(const WaveFormat& f) {
  bool bitsOk = f.formatTag == WaveFormatFloat
                    ? f.bitsPerSample == 32
                    : f.formatTag == WaveFormatPcm &&
                          (f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 ||
                           f.bitsPerSample == 32);
  return bitsOk && (f.channels == 1 || f.channels == 2) && f.samplesPerSec >= 1 &&
         f.samplesPerSec <= 1000000 && f.blockAlign == f.channels * f.bitsPerSample / 8;
}

bool ParseWav(std::span<const uint8_t> file, WavInfo& info, std::string& error) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    error = "not a RIFF WAVE file";
    return false;
  }
  // The RIFF size is often wrong in either direction, so the file's own end bounds the chunks.
  const size_t end = file.size();

  bool haveFmt = false;
  bool haveData = false;
  size_t at = 12;
  // The walk keeps at within end, so the unsigned subtraction cannot wrap. In the plain layout it
  // goes from 12 (fmt header, body at 20) to 36 (data header, samples at 44).
  while (end - at >= 8) {
    const uint8_t* header = file.data() + at;
    size_t size = Le32(header + 4);
    size_t body = at + 8;
    size_t available = end - body;
    // The first chunk of each kind counts; a later one is stepped over like an unknown chunk.
    if (std::memcmp(header, "fmt ", 4) == 0 && !haveFmt) {
      if (size > available) {
        error = "fmt chunk is truncated";
        return false;
      }
      if (!ParseFmt(file.subspan(body, size), info.format, error)) return false;
      haveFmt = true;
    } else if (std::memcmp(header, "data", 4) == 0 && !haveData) {
      if (size > available) {
        error = "data chunk is truncated (" + std::to_string(size) + " bytes declared, " +
                std::to_string(available) + " present)";
        return false;
      }
      info.dataOffset = body;
      info.dataLength = size;
      haveData = true;
    }
    // The two chunks may come in either order. Nothing after the second is looked at, so damage
    // there does not refuse the file.
    if (haveFmt && haveData) break;
    // Chunks are padded to an even size; a size past the end simply ends the walk.
    size_t padded = size + (size & 1);
    if (padded >= available) break;
    at = body + padded;
  }
  if (!haveFmt) {
    error = "fmt chunk missing";
    return false;
  }
  if (!haveData) {
    error = "data chunk missing";
    return false;
  }
  // Less than one whole frame counts as none: 3 bytes with a block of 4 are refused.
  if (info.dataLength < info.format.blockAlign) {
    error = "no sample data";
    return false;
  }
  // A file from ReadWavFile cannot get here, since its headers count towards the same limit; this
  // bounds spans handed straight to ParseWav.
  if (info.dataLength >= WavMaxFileBytes) {
    error = "sample data too large";
    return false;
  }
  return true;
}

WavFile ReadWavFile(const std::filesystem::path& path) {
  WavFile result;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    result.error = "cannot open " + path.string();
    result.fileMissing = true;
    return result;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    result.error = "cannot read " + path.string();
    return result;
  }
  // Checked before the allocation, so an oversized file costs no memory.
  if (static_cast<unsigned long>(size) > WavMaxFileBytes) {
    std::fclose(f);
    result.error = "file too large: " + path.string();
    return result;
  }
  auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
  // An empty file skips fread and is then refused by ParseWav for lack of a RIFF header.
  size_t read = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), f);
  std::fclose(f);
  if (read != bytes->size()) {
    result.error = "cannot read " + path.string();
    return result;
  }
  result.bytes = std::move(bytes);
  // bytes stays set when only the parsing fails, so ask Ok before using info; a non-null bytes is
  // not enough.
  if (!ParseWav(*result.bytes, result.info, result.error)) result.error = path.string() + ": " + result.error;
  return result;
}

WaveFormat PcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
  WaveFormat f;
  f.formatTag = WaveFormatPcm;
  f.channels = channels;
  f.samplesPerSec = samplesPerSec;
  // 16-bit stereo gives 2 * 16 / 8 = 4 bytes a frame, and at 44,100 Hz 176,400 bytes a second.
  f.blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
  f.avgBytesPerSec = samplesPerSec * f.blockAlign;
  f.bitsPerSample = bitsPerSample;
  return f;
}

std::array<uint8_t, WavHeaderBytes> WavHeader(const WaveFormat& f, uint32_t dataBytes) {
  std::array<uint8_t, WavHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file, hence 36 of the 44. With 5 sample
  // bytes it is 36 + 5 + 1 = 42, in a file of 50.
  PutLe32(h.data() + 4, 36 + dataBytes + (dataBytes & 1));
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  PutLe32(h.data() + 16, 16);
  PutLe16(h.data() + 20, f.formatTag);
  PutLe16(h.data() + 22, f.channels);
  PutLe32(h.data() + 24, f.samplesPerSec);
  PutLe32(h.data() + 28, f.avgBytesPerSec);
  PutLe16(h.data() + 32, f.blockAlign);
  PutLe16(h.data() + 34, f.bitsPerSample);
  std::memcpy(h.data() + 36, "data", 4);
  PutLe32(h.data() + 40, dataBytes);
  return h;
}

std::vector<uint8_t> WavBytes(const WaveFormat& format, std::span<const uint8_t> samples) {
  const auto header = WavHeader(format, static_cast<uint32_t>(samples.size()));
  // The vector starts out zeroed, so the pad byte after an odd count is already in place.
  std::vector<uint8_t> out(header.size() + samples.size() + (samples.size() & 1));
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(samples.begin(), samples.end(), out.begin() + static_cast<std::ptrdiff_t>(header.size()));
  return out;
}

bool WriteWavFile(const std::filesystem::path& path, const WaveFormat& format,
                  std::span<const uint8_t> samples) {
  // Tested before fopen, because mode "wb" would already have emptied an existing file.
  if (samples.size() > WavDataMaxBytes) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const auto header = WavHeader(format, static_cast<uint32_t>(samples.size()));
  const uint8_t pad = 0;
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
            (samples.empty() || std::fwrite(samples.data(), 1, samples.size(), file) == samples.size()) &&
            (samples.size() % 2 == 0 || std::fwrite(&pad, 1, 1, file) == 1);
  // fclose is called first so that the file is closed even after a failed write; its result also
  // shows buffered bytes that could not be written.
  return std::fclose(file) == 0 && ok;
}

}  // namespace platform
