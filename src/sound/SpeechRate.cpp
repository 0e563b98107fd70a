/*
 * Stretches spoken clips in time with sonic and keeps the results in memory and on disk.
 * SpeechAtRate holds a clip in the shared SpeechState and passes it to Restretch when its rate is
 * out of date; Restretch tries ReadCached, then StretchSpeech, and saves a new result with
 * WriteCached. SetSpeechRate sends the held clips down the same path. Nothing here locks the
 * SpeechState, so calls that share one must not overlap.
 */
#include "sound/SpeechRate.h"

#include <openssl/evp.h>
#include <sonic.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

namespace zem {

const char SonicVersion[] = ZEM_SONIC_VERSION;

namespace {

// Feeds every frame of samples (of type T, as sonic takes them) through a stream at the speed and
// reads all it gives back once flushed.
template <class T, class Write, class Read>
std::vector<uint8_t> RunStream(const WaveFormat& format, std::span<const uint8_t> samples, float speed,
                               Write write, Read read) {
  // The division drops a trailing part of a frame: 4003 bytes at a blockAlign of 4 give 1000
  // frames, and 3 bytes are left out. T must be the width of one sample, or the copy and the frame
  // count disagree.
  const int channels = format.channels;
  const size_t frames = samples.size() / format.blockAlign;
  std::vector<T> in(frames * static_cast<size_t>(channels));
  std::memcpy(in.data(), samples.data(), in.size() * sizeof(T));

  sonicStream stream = sonicCreateStream(static_cast<int>(format.samplesPerSec), channels);
  if (stream == nullptr) return {samples.begin(), samples.end()};
  sonicSetSpeed(stream, speed);
  std::vector<T> out;
  std::vector<T> chunk(4096 * static_cast<size_t>(channels));
  auto drain = [&] {
    // sonic counts in frames, not values, so got is multiplied by the channels before it measures
    // the chunk.
    for (int got; (got = read(stream, chunk.data(), 4096)) > 0;) {
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(got) * channels);
    }
  };
  // Written a few thousand frames at a time, so the stream's own buffers stay small.
  constexpr size_t Step = 8192;
  for (size_t done = 0; done < frames; done += Step) {
    const size_t n = std::min(Step, frames - done);
    write(stream, in.data() + done * static_cast<size_t>(channels), static_cast<int>(n));
    drain();
  }
  // sonic holds back input until it has enough to process; without the flush and the second drain
  // the end of the phrase would be lost.
  sonicFlushStream(stream);
  drain();
  sonicDestroyStream(stream);

  std::vector<uint8_t> bytes(out.size() * sizeof(T));
  std::memcpy(bytes.data(), out.data(), bytes.size());
  return bytes;
}

// The cache file: a header that names the format and the length, the digest of the samples, then
// the samples. Anything that does not match to the byte is no entry.
constexpr char CacheMagic[8] = {'Z', 'E', 'M', 'S', 'P', 'C', 'H', '1'};
constexpr size_t DigestBytes = 32;
// 8 bytes of magic, 12 of format fields, 4 of length and 32 of digest: the samples start at byte
// 56. The 16 must change along with FormatBytes.
constexpr size_t CacheHeaderBytes = sizeof(CacheMagic) + 16 + DigestBytes;

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The format's fields as the digest and the cache file hold them.
std::vector<uint8_t> FormatBytes(const WaveFormat& format) {
  std::vector<uint8_t> out;
  Put16(out, format.formatTag);
  Put16(out, format.channels);
  Put32(out, format.samplesPerSec);
  Put16(out, format.blockAlign);
  Put16(out, format.bitsPerSample);
  return out;
}

std::array<uint8_t, DigestBytes> Sha256(std::span<const uint8_t> head, std::span<const uint8_t> body) {
  std::array<uint8_t, DigestBytes> digest{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int length = 0;
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx, head.data(), head.size()) != 1 ||
      EVP_DigestUpdate(ctx, body.data(), body.size()) != 1 ||
      EVP_DigestFinal_ex(ctx, digest.data(), &length) != 1) {
    digest.fill(0);
  }
  EVP_MD_CTX_free(ctx);
  return digest;
}

std::span<const uint8_t> BytesOf(const SampleBytes& s) {
  if (!s.owner) return {};
  return {s.owner->data() + s.offset, s.length};
}

// The samples of the cache file when it holds a clip of format whole and undamaged.
bool ReadCached(const std::filesystem::path& file, const WaveFormat& format, SampleBytes& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A failed tellg gives -1 and falls under the lower bound. Checking before the allocation keeps
  // an oversized file from being read into memory.
  if (size < static_cast<std::streamoff>(CacheHeaderBytes) || size > static_cast<std::streamoff>(platform::WavMaxFileBytes)) {
    return false;
  }
  auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) return false;
  const uint8_t* b = bytes->data();
  if (std::memcmp(b, CacheMagic, sizeof(CacheMagic)) != 0) return false;
  const std::vector<uint8_t> expected = FormatBytes(format);
  if (std::memcmp(b + sizeof(CacheMagic), expected.data(), expected.size()) != 0) return false;
  const uint8_t* l = b + sizeof(CacheMagic) + expected.size();
  const uint32_t length = l[0] | (l[1] << 8) | (l[2] << 16) | (static_cast<uint32_t>(l[3]) << 24);
  // The sum is made in 64 bits so a length near the 32-bit limit cannot wrap round and match. 4000
  // bytes of samples need a file of exactly 4056.
  if (static_cast<uint64_t>(length) + CacheHeaderBytes != static_cast<uint64_t>(size) ||
      length < format.blockAlign || length % format.blockAlign != 0) {
    return false;
  }
  std::span<const uint8_t> samples(b + CacheHeaderBytes, length);
  const auto digest = Sha256({}, samples);
  if (std::memcmp(digest.data(), b + CacheHeaderBytes - DigestBytes, DigestBytes) != 0) return false;
  // out is assigned only here, after the last check, so a rejected file leaves it as it was. It
  // keeps the whole file's buffer and skips the header by offset, which saves a copy.
  out = SampleBytes{std::move(bytes), CacheHeaderBytes, length};
  return true;
}

// Writes the entry beside its place and renames it there, so a reader never sees half of one.
void WriteCached(const std::filesystem::path& file, const WaveFormat& format, std::span<const uint8_t> samples) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return;
  std::vector<uint8_t> head(CacheMagic, CacheMagic + sizeof(CacheMagic));
  const std::vector<uint8_t> fields = FormatBytes(format);
  head.insert(head.end(), fields.begin(), fields.end());
  Put32(head, static_cast<uint32_t>(samples.size()));
  const auto digest = Sha256({}, samples);
  head.insert(head.end(), digest.begin(), digest.end());

  std::filesystem::path temp = file;
  // The process id keeps two games running at once from writing the same temporary file.
  temp += ".tmp-" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
    // Closing flushes the last buffered bytes, so a full disk may show only now; the check has to
    // follow it.
    out.close();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return;
    }
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) std::filesystem::remove(temp, ec);
}

// Brings one held clip to the state's rate: the recorded samples at 1x, else the cache's or new.
void Restretch(SpeechState& speech, SpeechClip& clip) {
  // Set before any of the returns, so a clip that falls back to its recorded samples also counts
  // as done and is not retried at this rate.
  clip.rateTenths = speech.RateTenths;
  if (speech.RateTenths == NormalSpeechRate) {
    clip.stretched = clip.source;
    return;
  }
  const std::filesystem::path file =
      speech.CacheFolder.empty() ? std::filesystem::path{}
                                 : SpeechCacheFile(speech.CacheFolder, clip.digest, speech.RateTenths);
  if (!file.empty() && ReadCached(file, clip.format, clip.stretched)) {
    ++speech.CacheReads;
    return;
  }
  auto bytes = std::make_shared<std::vector<uint8_t>>(
      StretchSpeech(clip.format, BytesOf(clip.source), speech.RateTenths));
  ++speech.Stretches;
  // A clip too short to stretch into one whole frame plays as recorded.
  if (bytes->size() < clip.format.blockAlign) {
    clip.stretched = clip.source;
    return;
  }
  if (!file.empty()) WriteCached(file, clip.format, *bytes);
  // Taken before bytes is moved from, after which it is null.
  const size_t length = bytes->size();
  clip.stretched = SampleBytes{std::move(bytes), 0, length};
}

}  // namespace

std::vector<uint8_t> StretchSpeech(const WaveFormat& format, std::span<const uint8_t> samples,
                                   int rateTenths) {
  const bool stretchable = platform::PlayableFormat(format) &&
                           ((format.formatTag == WaveFormatPcm &&
                             (format.bitsPerSample == 8 || format.bitsPerSample == 16)) ||
                            (format.formatTag == WaveFormatFloat && format.bitsPerSample == 32));
  if (rateTenths == NormalSpeechRate || rateTenths <= 0 || !stretchable || samples.size() < format.blockAlign) {
    return {samples.begin(), samples.end()};
  }
  // 15 tenths give 1.5, so 3000 frames become about 2000. The cast keeps the division from
  // dropping the fraction.
  const float speed = static_cast<float>(rateTenths) / NormalSpeechRate;
  if (format.formatTag == WaveFormatFloat) {
    return RunStream<float>(format, samples, speed, sonicWriteFloatToStream, sonicReadFloatFromStream);
  }
  if (format.bitsPerSample == 8) {
    return RunStream<unsigned char>(format, samples, speed, sonicWriteUnsignedCharToStream,
                                    sonicReadUnsignedCharFromStream);
  }
  return RunStream<short>(format, samples, speed, sonicWriteShortToStream, sonicReadShortFromStream);
}

std::filesystem::path DefaultSpeechCacheFolder() {
  // A relative path is passed over, as it would depend on the working directory. An empty result
  // used as CacheFolder turns the disk cache off.
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
    return std::filesystem::path(xdg) / "zem-pinball";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && std::filesystem::path(home).is_absolute()) {
    return std::filesystem::path(home) / ".cache" / "zem-pinball";
  }
  return {};
}

std::string SpeechDigest(const WaveFormat& format, std::span<const uint8_t> samples) {
  const auto digest = Sha256(FormatBytes(format), samples);
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    text += Hex[byte >> 4];
    text += Hex[byte & 15];
  }
  return text;
}

std::filesystem::path SpeechCacheFile(const std::filesystem::path& folder, const std::string& digest,
                                      int rateTenths) {
  // The file's header records neither the rate nor the sonic version, so the name alone keeps
  // those entries apart.
  return folder / (digest + "-r" + std::to_string(rateTenths) + "-sonic" + SonicVersion + ".clip");
}

SampleBytes SpeechAtRate(SpeechState& speech, const std::string& key, const WaveFormat& format,
                         SampleBytes source) {
  // At 1x the clip is not put in Clips, so a later SetSpeechRate does not prepare it; it is
  // stretched when next asked for.
  if (speech.RateTenths == NormalSpeechRate) return source;
  std::string digest;
  std::string name = key;
  if (name.empty()) {
    digest = SpeechDigest(format, BytesOf(source));
    name = "table:" + digest;
  }
  // Once a name is held, its first source is used and the one passed in is ignored, so a key must
  // stand for the same samples all run.
  auto held = speech.Clips.find(name);
  if (held == speech.Clips.end()) {
    SpeechClip clip;
    clip.format = format;
    clip.digest = digest.empty() ? SpeechDigest(format, BytesOf(source)) : digest;
    clip.source = std::move(source);
    clip.rateTenths = 0;  // not stretched yet
    held = speech.Clips.emplace(name, std::move(clip)).first;
  }
  // A new clip's 0 matches no rate from 8 to 30, so it is brought to the rate here.
  if (held->second.rateTenths != speech.RateTenths) Restretch(speech, held->second);
  return held->second.stretched;
}

// Works through the held clips on the calling thread. SampleBytes returned earlier are separate
// values still at the old rate, so callers must ask SpeechAtRate again to get the new one.
void SetSpeechRate(SpeechState& speech, int rateTenths) {
  if (rateTenths == speech.RateTenths) return;
  speech.RateTenths = rateTenths;
  for (auto& [name, clip] : speech.Clips) Restretch(speech, clip);
}

}  // namespace zem
