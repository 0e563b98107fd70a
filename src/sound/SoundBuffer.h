// Sound buffers and their handles: the project's own software mixer with the semantics of
// DirectSound secondary buffers. A buffer keeps its bytes and the format it was declared with;
// buffers holding the same bytes share one immutable sample store (copy on write). The game talks
// to buffers only through SoundHandle; the mixer runs in the audio callback (or, headless, inside
// the platform's Yield) and meets the game thread under one short lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Wav.h"
#include "settings/Preferences.h"

namespace platform {
class Platform;
}

namespace zem {

// Results of buffer operations, DirectSound's values: 0 is success, anything else an error.
using DsResult = int32_t;
inline constexpr DsResult DsOk = 0;
inline constexpr DsResult DsErrInvalidParam = static_cast<DsResult>(0x80070057);
inline constexpr DsResult DsErrControlUnavail = static_cast<DsResult>(0x8878001E);
inline constexpr DsResult DsErrInvalidCall = static_cast<DsResult>(0x88780032);
inline constexpr DsResult DsErrBadFormat = static_cast<DsResult>(0x88780064);
inline constexpr DsResult DsErrOutOfMemory = static_cast<DsResult>(0x8007000E);
inline constexpr DsResult DsErrFileNotFound = static_cast<DsResult>(0x80070002);

// Buffer capability flags (DirectSound's DSBCAPS values).
inline constexpr uint32_t CapsPrimaryBuffer = 0x01;
inline constexpr uint32_t CapsStatic = 0x02;
inline constexpr uint32_t Caps3D = 0x10;
inline constexpr uint32_t CapsFrequency = 0x20;
inline constexpr uint32_t CapsPan = 0x40;
inline constexpr uint32_t CapsVolume = 0x80;

// Play flags and status bits.
inline constexpr uint32_t PlayLooping = 1;
inline constexpr uint32_t StatusPlaying = 1;
inline constexpr uint32_t StatusLooping = 4;

// Ranges of the controls.
inline constexpr int32_t VolumeMin = -10000;  // hundredths of a decibel: silence
inline constexpr int32_t VolumeMax = 0;       // full
inline constexpr int32_t PanLeft = -10000;
inline constexpr int32_t PanRight = 10000;
inline constexpr int32_t FrequencyMin = 100;  // Hz
inline constexpr int32_t FrequencyMax = 100000;

// The wave format (platform/Wav.h) as the engine names it.
using platform::WaveFormat;
using platform::WaveFormatFloat;
using platform::WaveFormatPcm;

// The one description shared by every buffer creation in the program. Reset: never; each
// creator writes what it needs into it just before it creates.
struct BufferDescription {
  uint32_t flags = 0;        // creation flags (Caps...)
  uint32_t bufferBytes = 0;  // size of a buffer created empty, in bytes
  WaveFormat format;         // format of a buffer created empty
  std::string algorithm = "DS3DALG_DEFAULT";  // the 3D algorithm's name (no buffer uses 3D)
};

class SoundEngine;
struct BufferState;

// A reference to one buffer, or empty. Copies refer to the same buffer; emptying the last handle
// to a buffer stops it at once and releases it. Operations on an empty handle fail with
// DsErrInvalidCall (getters answer 0).
class SoundHandle {
 public:
  SoundHandle() = default;
  bool Empty() const { return !buffer_; }
  explicit operator bool() const { return !Empty(); }
  // Empties this handle (the buffer is released when no other handle refers to it).
  void Reset() { buffer_.reset(); }
  bool SameBuffer(const SoundHandle& other) const { return buffer_ == other.buffer_; }

  // Attenuation in hundredths of a decibel, VolumeMin..VolumeMax (needs CapsVolume); ramped.
  DsResult SetVolume(int32_t hundredthsDb);
  // The attenuation last set (0 until set).
  int32_t GetVolume() const;
  // PanLeft..PanRight, the far side attenuated by |pan|/100 dB (needs CapsPan); ramped.
  DsResult SetPan(int32_t pan);
  // The pan last set (0 until set).
  int32_t GetPan() const;
  // Playback rate in Hz, FrequencyMin..FrequencyMax (needs CapsFrequency).
  DsResult SetFrequency(int32_t hz);
  // The playback rate: the format's own rate until set.
  int32_t GetFrequency() const;
  // Moves the play cursor to byteOffset (rounded down to a whole frame; below the buffer's size).
  DsResult SetCurrentPosition(int32_t byteOffset);
  // Play and write cursors as byte offsets.
  DsResult GetCurrentPosition(int32_t& play, int32_t& write) const;
  // Starts playing from the cursor, once or looping (PlayLooping); on a playing buffer only
  // changes whether it loops.
  DsResult Play(uint32_t flags);
  // Halts at once for the caller (the sound fades out over a ramp); the cursor stays.
  DsResult Stop();
  // StatusPlaying and StatusLooping bits; 0 once stopped or past a one-shot's end.
  uint32_t GetStatus() const;
  // Writes bytes at offset (copying a shared sample store first); fails past the buffer's end.
  DsResult WriteBuffer(uint32_t offset, std::span<const uint8_t> bytes);
  // Copies length bytes from offset out; fails past the buffer's end.
  DsResult ReadBuffer(uint32_t offset, uint32_t length, std::vector<uint8_t>& out) const;
  // The kind of sound the buffer is (Effects until set): its volume is the buffer's own times
  // the engine's gain for the kind (SoundEngine::SetKindGains), ramped while it plays.
  void SetKind(SoundKind kind);
  SoundKind Kind() const;
  // The buffer's size in bytes.
  uint32_t SizeBytes() const;
  // The format the buffer was declared with.
  const WaveFormat& Format() const;
  // The creation flags the buffer was made with.
  uint32_t Flags() const;
  // The trace name of the buffer, "b<N> <source>".
  std::string TraceName() const;

 private:
  friend class SoundEngine;
  std::shared_ptr<BufferState> buffer_;
};

}  // namespace zem
