#include "sound/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace zem {

namespace {

// How one sample of a layout is read, as a float in -1..1.
template <SampleKind K>
struct Layout;

template <>
struct Layout<SampleKind::U8> {
  static constexpr int Bytes = 1;
  static float Load(const uint8_t* p) { return static_cast<float>(int(p[0]) - 128) * (1.0f / 128); }
};
template <>
struct Layout<SampleKind::S16> {
  static constexpr int Bytes = 2;
  static float Load(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<float>(v) * (1.0f / 32768);
  }
};
template <>
struct Layout<SampleKind::S24> {
  static constexpr int Bytes = 3;
  static float Load(const uint8_t* p) {
    uint32_t u = (uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 24);
    return static_cast<float>(static_cast<int32_t>(u)) * (1.0f / 2147483648.0f);
  }
};
template <>
struct Layout<SampleKind::S32> {
  static constexpr int Bytes = 4;
  static float Load(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<float>(v) * (1.0f / 2147483648.0f);
  }
};
template <>
struct Layout<SampleKind::F32> {
  static constexpr int Bytes = 4;
  static float Load(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
};

// Catmull-Rom cubic Hermite through s1 (t = 0) and s2 (t = 1).
inline float Hermite(float s0, float s1, float s2, float s3, float t) {
  float c1 = 0.5f * (s2 - s0);
  float c2 = s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3;
  float c3 = 0.5f * (s3 - s0) + 1.5f * (s1 - s2);
  return ((c3 * t + c2) * t + c1) * t + s1;
}

// Output frames mixed per pass, and source frames the pass's float copy of the source may hold.
constexpr int ChunkFrames = 256;
constexpr int SpanFrames = 2048;
constexpr float FractionUnit = 1.0f / 16777216.0f;  // the top 24 bits of a 32.32 fraction

// One cursor's walk through a voice's bytes.
struct Walk {
  const uint8_t* data;
  uint32_t frames;
  bool looping;
  uint64_t step;  // source frames per output frame, 32.32 fixed point
  uint64_t End() const { return uint64_t{frames} << 32; }
};

// Converts count whole frames at src into floats, one plane per channel, from index at.
template <SampleKind K, int C>
void Convert(const uint8_t* src, int count, float* const* planes, int at) {
  constexpr int Bytes = Layout<K>::Bytes;
  int k = 0;
#if defined(__SSE2__)
  if constexpr (K == SampleKind::S16 && C == 1) {
    const __m128 scale = _mm_set1_ps(1.0f / 32768);
    for (; k + 8 <= count; k += 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k));
      __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
      __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
      _mm_storeu_ps(planes[0] + at + k, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
      _mm_storeu_ps(planes[0] + at + k + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
    }
  }
#endif
  for (; k < count; ++k) {
    for (int c = 0; c < C; ++c) planes[c][at + k] = Layout<K>::Load(src + (k * C + c) * Bytes);
  }
}

// Fills the planes with the source frames first .. first + count - 1: frames outside the buffer
// wrap around a looping one and are silent around a one-shot.
template <SampleKind K, int C>
void FillSpan(const Walk& w, int64_t first, int count, float* const* planes) {
  constexpr int Stride = Layout<K>::Bytes * C;
  const int64_t frames = w.frames;
  int j = 0;
  while (j < count) {
    int64_t frame = first + j;
    if (frame < 0 || frame >= frames) {
      if (!w.looping) {
        int n = frame < 0 ? static_cast<int>(std::min<int64_t>(-frame, count - j)) : count - j;
        for (int c = 0; c < C; ++c) std::fill(planes[c] + j, planes[c] + j + n, 0.0f);
        j += n;
        continue;
      }
      frame = ((frame % frames) + frames) % frames;
    }
    int n = static_cast<int>(std::min<int64_t>(frames - frame, count - j));
    Convert<K, C>(w.data + frame * Stride, n, planes, j);
    j += n;
  }
}

inline float HermiteAt(const float* span, uint64_t position) {
  const float* p = span + (position >> 32);
  float t = static_cast<float>(static_cast<uint32_t>(position) >> 8) * FractionUnit;
  return Hermite(p[0], p[1], p[2], p[3], t);
}

// count frames resampled from span, whose frame 0 is the point before position's frame.
void Resample(const float* span, uint64_t position, uint64_t step, int count, float* out) {
  int k = 0;
#if defined(__SSE2__)
  const __m128i step4 = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(4 * step)));
  __m128i fraction = _mm_setr_epi32(static_cast<int>(static_cast<uint32_t>(position)),
                                    static_cast<int>(static_cast<uint32_t>(position + step)),
                                    static_cast<int>(static_cast<uint32_t>(position + 2 * step)),
                                    static_cast<int>(static_cast<uint32_t>(position + 3 * step)));
  const __m128 half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f), twoHalf = _mm_set1_ps(2.5f),
               oneHalf = _mm_set1_ps(1.5f), unit = _mm_set1_ps(FractionUnit);
  for (; k + 4 <= count; k += 4) {
    __m128 s0 = _mm_loadu_ps(span + (position >> 32));
    __m128 s1 = _mm_loadu_ps(span + ((position + step) >> 32));
    __m128 s2 = _mm_loadu_ps(span + ((position + 2 * step) >> 32));
    __m128 s3 = _mm_loadu_ps(span + ((position + 3 * step) >> 32));
    _MM_TRANSPOSE4_PS(s0, s1, s2, s3);  // now s0..s3 are the four points of four frames
    __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fraction, 8)), unit);
    __m128 c1 = _mm_mul_ps(half, _mm_sub_ps(s2, s0));
    __m128 c2 = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(s0, _mm_mul_ps(twoHalf, s1)), _mm_mul_ps(two, s2)),
                           _mm_mul_ps(half, s3));
    __m128 c3 = _mm_add_ps(_mm_mul_ps(half, _mm_sub_ps(s3, s0)), _mm_mul_ps(oneHalf, _mm_sub_ps(s1, s2)));
    __m128 r = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, t), c2), t), c1), t), s1);
    _mm_storeu_ps(out + k, r);
    position += 4 * step;
    fraction = _mm_add_epi32(fraction, step4);
  }
#endif
  for (; k < count; ++k) {
    out[k] = HermiteAt(span, position);
    position += step;
  }
}

// Adds left and right (the same run for a mono source) into interleaved out, with gains that
// start at gainLeft/gainRight and move by dLeft/dRight a frame.
void AddWithGains(float* out, const float* left, const float* right, int count, float gainLeft,
                  float gainRight, float dLeft, float dRight) {
  int k = 0;
#if defined(__SSE2__)
  const __m128 ramp = _mm_setr_ps(0, 1, 2, 3);
  for (; k + 4 <= count; k += 4) {
    __m128 kk = _mm_add_ps(_mm_set1_ps(static_cast<float>(k)), ramp);
    __m128 gl = _mm_add_ps(_mm_set1_ps(gainLeft), _mm_mul_ps(_mm_set1_ps(dLeft), kk));
    __m128 gr = _mm_add_ps(_mm_set1_ps(gainRight), _mm_mul_ps(_mm_set1_ps(dRight), kk));
    __m128 l = _mm_mul_ps(_mm_loadu_ps(left + k), gl);
    __m128 r = _mm_mul_ps(_mm_loadu_ps(right + k), gr);
    float* o = out + 2 * k;
    _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_unpacklo_ps(l, r)));
    _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_unpackhi_ps(l, r)));
  }
#endif
  for (; k < count; ++k) {
    float kk = static_cast<float>(k);
    out[2 * k] += left[k] * (gainLeft + dLeft * kk);
    out[2 * k + 1] += right[k] * (gainRight + dRight * kk);
  }
}

// Mixes up to count frames of one cursor with gains moving by dLeft/dRight a frame, a pass of at
// most ChunkFrames at a time: the source frames a pass reads are turned into floats once, then
// resampled. A one-shot cursor stops at its end. Answers the frames mixed.
template <SampleKind K, int C>
int MixCursor(const Walk& w, uint64_t& position, int count, float* out, float left, float right,
              float dLeft, float dRight) {
  alignas(16) float span[C][SpanFrames];
  alignas(16) float resampled[C][ChunkFrames];
  float* planes[C];
  for (int c = 0; c < C; ++c) planes[c] = span[c];
  const uint64_t end = w.End();
  // Frames of one pass whose four points fit the span.
  const uint64_t fit = std::max<uint64_t>(1, (uint64_t{SpanFrames - 5} << 32) / w.step);
  int done = 0;
  while (done < count) {
    if (position >= end) {
      if (!w.looping) break;
      position %= end;
    }
    uint64_t n = std::min<uint64_t>({static_cast<uint64_t>(count - done), ChunkFrames, fit});
    if (!w.looping) n = std::min<uint64_t>(n, (end - position + w.step - 1) / w.step);
    const uint64_t local = static_cast<uint32_t>(position);  // the fraction: span[1] is frame 0
    const int spanCount = static_cast<int>(((local + (n - 1) * w.step) >> 32) + 4);
    FillSpan<K, C>(w, static_cast<int64_t>(position >> 32) - 1, spanCount, planes);
    for (int c = 0; c < C; ++c) Resample(span[c], local, w.step, static_cast<int>(n), resampled[c]);
    float l = left + dLeft * static_cast<float>(done);
    float r = right + dRight * static_cast<float>(done);
    AddWithGains(out + 2 * done, resampled[0], resampled[C - 1], static_cast<int>(n), l, r, dLeft, dRight);
    position += n * w.step;
    done += static_cast<int>(n);
  }
  return done;
}

// Moves a cursor on by count frames without sound, with the same end rule as MixCursor.
int AdvanceCursor(const Walk& w, uint64_t& position, int count) {
  const uint64_t end = w.End();
  if (w.looping) {
    // The same as (position % end + step × count) % end, dividing only when the loop wraps: a
    // silent loop is advanced at every millisecond of a simulation.
    if (position >= end) position %= end;
    position += w.step * static_cast<uint64_t>(count);
    if (position >= end) position %= end;
    return count;
  }
  if (position >= end) return 0;
  uint64_t untilEnd = (end - position + w.step - 1) / w.step;
  uint64_t n = std::min<uint64_t>(untilEnd, static_cast<uint64_t>(count));
  position += w.step * n;
  return static_cast<int>(n);
}

using CursorMixer = int (*)(const Walk&, uint64_t&, int, float*, float, float, float, float);

CursorMixer CursorMixerOf(SampleKind kind, int channels) {
  bool stereo = channels == 2;
  switch (kind) {
    case SampleKind::U8: return stereo ? MixCursor<SampleKind::U8, 2> : MixCursor<SampleKind::U8, 1>;
    case SampleKind::S16: return stereo ? MixCursor<SampleKind::S16, 2> : MixCursor<SampleKind::S16, 1>;
    case SampleKind::S24: return stereo ? MixCursor<SampleKind::S24, 2> : MixCursor<SampleKind::S24, 1>;
    case SampleKind::S32: return stereo ? MixCursor<SampleKind::S32, 2> : MixCursor<SampleKind::S32, 1>;
    case SampleKind::F32: return stereo ? MixCursor<SampleKind::F32, 2> : MixCursor<SampleKind::F32, 1>;
  }
  return MixCursor<SampleKind::S16, 1>;
}

// Mixes or, when nothing would be heard, only advances a cursor.
int MixOrAdvance(CursorMixer mix, const Walk& w, uint64_t& position, int count, float* out, float left,
                 float right, float dLeft, float dRight) {
  bool silent = out == nullptr || w.data == nullptr || (left == 0.0f && right == 0.0f && dLeft == 0.0f && dRight == 0.0f);
  if (silent) return AdvanceCursor(w, position, count);
  return mix(w, position, count, out, left, right, dLeft, dRight);
}

}  // namespace

SampleKind KindOf(const WaveFormat& format) {
  if (format.formatTag == WaveFormatFloat) return SampleKind::F32;
  switch (format.bitsPerSample) {
    case 8: return SampleKind::U8;
    case 24: return SampleKind::S24;
    case 32: return SampleKind::S32;
    default: return SampleKind::S16;
  }
}

float GainOfVolume(int32_t hundredthsDb) {
  if (hundredthsDb <= VolumeMin) return 0.0f;
  return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

void GainsOfPan(int32_t pan, float& left, float& right) {
  left = pan > 0 ? GainOfVolume(-pan) : 1.0f;
  right = pan < 0 ? GainOfVolume(pan) : 1.0f;
}

float GainOfDecibels(int decibels) { return static_cast<float>(std::pow(10.0, decibels / 20.0)); }

OutputStage OutputStageOf(bool mono, int balance) {
  OutputStage stage;
  stage.mono = mono;
  const int steps = std::clamp(balance, -BalanceSteps, BalanceSteps);
  const float kept = static_cast<float>(BalanceSteps - std::abs(steps)) / BalanceSteps;
  if (steps > 0) stage.left = kept;
  if (steps < 0) stage.right = kept;
  return stage;
}

void ApplyOutputStage(const OutputStage& stage, float* out, int frameCount) {
  if (stage.Neutral() || frameCount <= 0) return;
  // Mono folds the half into the gains: each side is (left + right) * (gain / 2).
  const float left = stage.mono ? 0.5f * stage.left : stage.left;
  const float right = stage.mono ? 0.5f * stage.right : stage.right;
  int k = 0;
#if defined(__SSE2__)
  const __m128 gains = _mm_setr_ps(left, right, left, right);
  for (; k + 2 <= frameCount; k += 2) {
    __m128 x = _mm_loadu_ps(out + 2 * k);
    if (stage.mono) x = _mm_add_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)));
    _mm_storeu_ps(out + 2 * k, _mm_mul_ps(x, gains));
  }
#endif
  for (; k < frameCount; ++k) {
    float l = out[2 * k], r = out[2 * k + 1];
    if (stage.mono) l = r = l + r;
    out[2 * k] = l * left;
    out[2 * k + 1] = r * right;
  }
}

uint32_t RampFramesAt(uint32_t outputRate) {
  return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(outputRate * RampMs / 1000.0)));
}

float SoftClip(float x) {
  const float a = std::fabs(x);
  if (!(a > ClipThreshold)) return x;
  // Every operation rounds monotonically, and the knee's square divided by the knee is the knee
  // exactly, so the curve rises and starts at the threshold itself, not an ulp below it.
  const float y = ClipCeiling - (ClipKnee * ClipKnee) / ((a - ClipThreshold) + ClipKnee);
  return std::copysign(y, x);
}

void SoftClipSamples(float* samples, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  // Four at a time, the same operations as SoftClip; a group all at or below the threshold (the
  // usual case) is left as it is after one comparison.
  const __m128 sign = _mm_set1_ps(-0.0f), threshold = _mm_set1_ps(ClipThreshold),
               knee = _mm_set1_ps(ClipKnee), kneeSquared = _mm_set1_ps(ClipKnee * ClipKnee),
               ceiling = _mm_set1_ps(ClipCeiling);
  for (; i + 4 <= count; i += 4) {
    const __m128 x = _mm_loadu_ps(samples + i);
    const __m128 a = _mm_andnot_ps(sign, x);
    const __m128 over = _mm_cmpgt_ps(a, threshold);
    if (_mm_movemask_ps(over) == 0) continue;
    const __m128 y = _mm_sub_ps(ceiling, _mm_div_ps(kneeSquared, _mm_add_ps(_mm_sub_ps(a, threshold), knee)));
    const __m128 bent = _mm_or_ps(y, _mm_and_ps(sign, x));
    _mm_storeu_ps(samples + i, _mm_or_ps(_mm_and_ps(over, bent), _mm_andnot_ps(over, x)));
  }
#endif
  for (; i < count; ++i) samples[i] = SoftClip(samples[i]);
}

bool MixVoice(Voice& v, float* out, int frameCount, uint32_t outputRate) {
  if (frameCount <= 0) return v.playing || v.tailFrames > 0;
  if (v.frames == 0) {  // nothing to play: a one-shot ends at once, a loop stays silent
    v.tailFrames = 0;
    if (!v.looping) v.playing = false;
    return v.playing;
  }
  CursorMixer mix = CursorMixerOf(v.kind, v.channels);
  if (v.stepFrequency != v.frequency || v.stepRate != outputRate || v.stepRate == 0) {
    v.stepFrequency = v.frequency;
    v.stepRate = outputRate;
    v.step = (uint64_t{v.frequency} << 32) / outputRate;
  }
  const uint64_t step = v.step;

  if (v.tailFrames > 0) {
    Walk w{v.data, v.frames, v.tailLooping, step};
    int n = static_cast<int>(std::min<uint32_t>(v.tailFrames, static_cast<uint32_t>(frameCount)));
    float dLeft = -v.tailLeft / static_cast<float>(v.tailFrames);
    float dRight = -v.tailRight / static_cast<float>(v.tailFrames);
    MixOrAdvance(mix, w, v.tailPosition, n, out, v.tailLeft, v.tailRight, dLeft, dRight);
    bool ended = !w.looping && v.tailPosition >= w.End();
    v.tailFrames = ended ? 0 : v.tailFrames - static_cast<uint32_t>(n);
    v.tailLeft += dLeft * static_cast<float>(n);
    v.tailRight += dRight * static_cast<float>(n);
  }

  if (v.playing) {
    Walk w{v.data, v.frames, v.looping, step};
    int done = 0;
    bool ended = false;
    if (v.rampFrames > 0) {
      int n = static_cast<int>(std::min<uint32_t>(v.rampFrames, static_cast<uint32_t>(frameCount)));
      float dLeft = (v.targetLeft - v.gainLeft) / static_cast<float>(v.rampFrames);
      float dRight = (v.targetRight - v.gainRight) / static_cast<float>(v.rampFrames);
      done = MixOrAdvance(mix, w, v.position, n, out, v.gainLeft, v.gainRight, dLeft, dRight);
      ended = !w.looping && v.position >= w.End();
      v.rampFrames -= static_cast<uint32_t>(n);
      if (v.rampFrames == 0 || ended) {
        v.rampFrames = 0;
        v.gainLeft = v.targetLeft;
        v.gainRight = v.targetRight;
      } else {
        v.gainLeft += dLeft * static_cast<float>(n);
        v.gainRight += dRight * static_cast<float>(n);
      }
    }
    if (!ended && done < frameCount) {
      MixOrAdvance(mix, w, v.position, frameCount - done, out != nullptr ? out + 2 * done : nullptr, v.gainLeft, v.gainRight, 0, 0);
      ended = !w.looping && v.position >= w.End();
    }
    if (ended) {
      v.playing = false;
      v.position = 0;
    }
  }
  return v.playing || v.tailFrames > 0;
}

}  // namespace zem
