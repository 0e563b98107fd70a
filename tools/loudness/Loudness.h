// The loudness of the program's sounds (EBU R128, through libebur128) and the normaliser that
// brings each sound to the loudness of its category at build time.
#pragma once

#include "WavFile.h"

namespace loudness {

// Sounds shorter than one gating block of the integrated measure (0.4 s) have no integrated
// loudness; their loudness is the K-weighted mean square over their whole length instead.
constexpr double GatingBlockSeconds = 0.4;

struct Level {
  double lufs = 0;        // loudness, LUFS (-inf for silence)
  double truePeakDb = 0;  // highest true peak of all channels, dBTP
  bool integrated = true;  // false when the short-sound substitute was used
};

// Measures the sound. Throws std::runtime_error when libebur128 fails.
Level Measure(const soundgen::Sound& sound);

// Returns the sound scaled to targetLufs with its true peaks at or below ceilingDbtp, lowering
// the peaks that the gain would push above the ceiling with a short look-ahead limiter; within
// 0.1 LU of the target, or 0.5 LU where limiting takes loudness away (sparse, sharp sounds).
// Samples are on the 16-bit grid the WAV file keeps. Throws std::runtime_error for a silent
// sound or one that cannot come within 0.5 LU of the target under the ceiling.
soundgen::Sound Normalize(const soundgen::Sound& sound, double targetLufs, double ceilingDbtp);

}  // namespace loudness
