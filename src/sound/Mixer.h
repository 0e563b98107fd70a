// The software mixer: one Voice per buffer, rendered into interleaved stereo float frames at the
// output rate with 4-point cubic Hermite resampling. Gain changes are ramped linearly over a few
// output frames, and a stop leaves a short fade-out tail, so nothing clicks. The voice record is
// shared by the game thread and the mixer; the engine guards it with its one lock (every field
// below is read or written with that lock held, except where a field says otherwise).
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/Preferences.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundEngine.h"

namespace zem {

// The sample layouts the mixer reads, decided once from a wave format.
enum class SampleKind : uint8_t { U8, S16, S24, S32, F32 };

// Frames per second the mixer renders at until the platform says otherwise.
inline constexpr uint32_t DefaultOutputRate = 44100;
// The length of every gain ramp and fade-out tail, in milliseconds.
inline constexpr double RampMs = 1.5;

// A buffer as the mixer sees it. Reset: created with its buffer, kept until the buffer is
// released and its fade-out tail has ended.
struct Voice {
  // The bytes, set at creation and when a write copies the store.
  SampleBytes store;              // keeps the bytes alive (touched only on the game thread)
  // First sample byte; null: all silent (an empty buffer unwritten). Written only by the game
  // thread, which may read it without the lock.
  const uint8_t* data = nullptr;
  uint32_t frames = 0;            // whole frames in the buffer
  SampleKind kind = SampleKind::S16;
  uint8_t channels = 1;           // 1 or 2
  uint16_t blockAlign = 2;        // bytes per frame

  // The main cursor: what the caller sees as status and position.
  bool playing = false;
  bool looping = false;
  uint32_t frequency = 22050;     // Hz, the playback rate (written only by the game thread)
  uint64_t position = 0;          // frames, 32.32 fixed point
  float targetLeft = 1.0f;        // gains the ramp moves towards (linear, 0..1)
  float targetRight = 1.0f;
  float gainLeft = 1.0f;          // gains now
  float gainRight = 1.0f;
  uint32_t rampFrames = 0;        // output frames until gainLeft/Right reach the targets
  // The buffer's own gains (volume and pan, linear) and its kind: the targets are these times
  // the engine's gain for the kind. Written only by the game thread, under the lock.
  float baseLeft = 1.0f;
  float baseRight = 1.0f;
  SoundKind soundKind = SoundKind::Effects;

  // The fade-out tail left by a stop or a jump: plays on from where the cursor was, to silence.
  uint64_t tailPosition = 0;      // frames, 32.32 fixed point
  float tailLeft = 0.0f;          // gains at the start of what is left of the tail
  float tailRight = 0.0f;
  uint32_t tailFrames = 0;        // output frames left in the tail; 0: no tail
  bool tailLooping = false;

  // The resampling step (source frames per output frame, 32.32) worked out for stepFrequency at
  // stepRate, kept so that a division is made only when either changes. The mixer's own.
  uint64_t step = 0;
  uint32_t stepFrequency = 0;
  uint32_t stepRate = 0;

  // The engine's list of voices the mixer visits.
  Voice* prev = nullptr;
  Voice* next = nullptr;
  bool linked = false;
  bool retired = false;  // its buffer was released: freed on the game thread once silent
};

// The layout of a playable format (see PlayableFormat).
SampleKind KindOf(const WaveFormat& format);
// Linear gain of an attenuation in hundredths of a decibel: 10^(v/2000); -10,000 and below is 0.
float GainOfVolume(int32_t hundredthsDb);
// Linear left and right gains of a pan: the far side is attenuated by |pan|/100 dB.
void GainsOfPan(int32_t pan, float& left, float& right);
// Linear gain of a whole number of decibels: 10^(dB/20).
float GainOfDecibels(int decibels);
// Output frames in one ramp at an output rate.
uint32_t RampFramesAt(uint32_t outputRate);

// The output stage. A sum of sounds past full scale is bent, sample by sample, onto a curve that
// approaches the ceiling but never reaches it; anything at or below the threshold passes as it is.
// The loudest output, 32,766/32,767: at most 32,766 as a 16-bit sample, never full scale.
inline constexpr float ClipCeiling = 32766.0f / 32767.0f;
// The width of the knee between the threshold and the ceiling (7/64: its square is exact, so the
// curve starts exactly at the threshold).
inline constexpr float ClipKnee = 0.109375f;
// The threshold: 0.890595 of full scale, -1.006 dBFS, 29,182 as a 16-bit sample.
inline constexpr float ClipThreshold = ClipCeiling - ClipKnee;

// x itself when |x| <= ClipThreshold; above it, with x's sign, ClipCeiling - k^2 / (|x| - T + k)
// (k the knee): continuous with slope 1 at the threshold, never falling, at most ClipCeiling for
// every input, infinity included. Stateless: no look-ahead, no latency.
float SoftClip(float x);
// SoftClip of each of count samples, in place.
void SoftClipSamples(float* samples, size_t count);

// The stage for mono and a balance of -BalanceSteps (all left) .. BalanceSteps (all right): the
// other side loses a tenth of its amplitude a step (linear), the favoured side keeps all of it.
OutputStage OutputStageOf(bool mono, int balance);
// Applies the stage to frameCount interleaved stereo frames in place (nothing when neutral).
void ApplyOutputStage(const OutputStage& stage, float* stereoFrames, int frameCount);

// Adds the voice's next frameCount output frames to out (interleaved stereo) and advances its
// cursors; a non-looping main cursor that passes the end stops and goes back to 0. Answers
// whether the voice still sounds (playing, or a tail left). A null out only advances the cursors.
// Called with the engine's lock held.
bool MixVoice(Voice& voice, float* out, int frameCount, uint32_t outputRate);

}  // namespace zem
