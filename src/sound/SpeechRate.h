// Speech at the player's rate: every spoken clip is stretched in time by libsonic, its pitch kept,
// once per rate when it loads (never in the mixer). At 1x nothing is stretched: the clips play as
// recorded. Stretched clips are held in memory for the run and kept on disk in the cache folder,
// one file per clip and rate, named by the digest of the clip's bytes, the rate and libsonic's
// version; a damaged or unreadable file is stretched again, and a folder that cannot be written
// costs only the time of stretching.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "sound/SoundEngine.h"

namespace zem {

// Speech rates in tenths: 1x is the clip as recorded.
inline constexpr int NormalSpeechRate = 10;
inline constexpr int SlowestSpeechRate = 8;
inline constexpr int FastestSpeechRate = 30;

// The libsonic release the clips are stretched with (a part of every cache file's name).
extern const char SonicVersion[];

// The samples of a clip sped up (or slowed down) to rateTenths / 10 times, the pitch kept: the
// same format, about frames × 10 / rateTenths frames. Integer PCM of 8 or 16 bits and 32-bit
// float are stretched; any other format, and rate 10, come back as they are.
std::vector<uint8_t> StretchSpeech(const WaveFormat& format, std::span<const uint8_t> samples,
                                   int rateTenths);

// One spoken clip as loaded: its recorded samples and those at the rate it was last stretched to.
struct SpeechClip {
  WaveFormat format;
  SampleBytes source;      // as recorded
  std::string digest;      // hex SHA-256 of the format and the recorded bytes
  int rateTenths = NormalSpeechRate;
  SampleBytes stretched;   // at rateTenths (the recorded bytes at 10)
};

// The speech rate and the clips stretched to it. Kept for the whole run.
struct SpeechState {
  int RateTenths = NormalSpeechRate;      // the rate every spoken clip plays at
  std::filesystem::path CacheFolder;      // where stretched clips are kept; empty: nowhere
  std::map<std::string, SpeechClip> Clips;  // by the clip's file, or "table:" and its digest
  uint64_t Stretches = 0;                 // clips stretched so far (neither held nor cached)
  uint64_t CacheReads = 0;                // clips taken from the cache folder so far
};

// $XDG_CACHE_HOME/zem-pinball, else ~/.cache/zem-pinball; empty when neither is an absolute path.
std::filesystem::path DefaultSpeechCacheFolder();

// The hex SHA-256 of a clip: its format's fields, then its sample bytes.
std::string SpeechDigest(const WaveFormat& format, std::span<const uint8_t> samples);

// The cache file of a clip at a rate: "<digest>-r<tenths>-sonic<version>.clip" in the folder.
std::filesystem::path SpeechCacheFile(const std::filesystem::path& folder, const std::string& digest,
                                      int rateTenths);

// The clip's samples at speech.RateTenths, held under key (its digest when key is empty): the
// held ones when they are at that rate, else the cache file's, else stretched now (and written to
// the cache). At rate 10 the recorded samples themselves.
SampleBytes SpeechAtRate(SpeechState& speech, const std::string& key, const WaveFormat& format,
                         SampleBytes source);

// Sets the rate and brings every held clip to it at once (from the cache or stretched).
void SetSpeechRate(SpeechState& speech, int rateTenths);

}  // namespace zem
