#include "sound/SoundBuffer.h"

#include <cstring>
#include <new>

#include "sound/EngineCore.h"

namespace zem {

namespace {

const WaveFormat NoFormat{};  // what an empty handle answers for its format

uint8_t SilenceByte(const WaveFormat& format) {
  return format.formatTag == WaveFormatPcm && format.bitsPerSample == 8 ? 0x80 : 0x00;
}

// Turns the buffer's volume and pan into the voice's own gains.
void ApplyGains(BufferState& b) {
  float volume = GainOfVolume(b.volume);
  float left, right;
  GainsOfPan(b.pan, left, right);
  GameLock lock(*b.core);
  SetBaseGainsLocked(*b.core, *b.voice, volume * left, volume * right);
}

bool InRange(uint32_t offset, size_t length, uint32_t size) {
  return offset <= size && length <= size - offset;
}

}  // namespace

DsResult SoundHandle::SetVolume(int32_t hundredthsDb) {
  if (!buffer_) return DsErrInvalidCall;
  BufferState& b = *buffer_;
  if ((b.flags & CapsVolume) == 0) return DsErrControlUnavail;
  if (hundredthsDb < VolumeMin || hundredthsDb > VolumeMax) return DsErrInvalidParam;
  b.volume = hundredthsDb;
  ApplyGains(b);
  TraceBuffer(*b.core, "vol", b, std::to_string(hundredthsDb));
  return DsOk;
}

int32_t SoundHandle::GetVolume() const { return buffer_ ? buffer_->volume : 0; }

DsResult SoundHandle::SetPan(int32_t pan) {
  if (!buffer_) return DsErrInvalidCall;
  BufferState& b = *buffer_;
  if ((b.flags & CapsPan) == 0) return DsErrControlUnavail;
  if (pan < PanLeft || pan > PanRight) return DsErrInvalidParam;
  b.pan = pan;
  ApplyGains(b);
  TraceBuffer(*b.core, "pan", b, std::to_string(pan));
  return DsOk;
}

int32_t SoundHandle::GetPan() const { return buffer_ ? buffer_->pan : 0; }

DsResult SoundHandle::SetFrequency(int32_t hz) {
  if (!buffer_) return DsErrInvalidCall;
  BufferState& b = *buffer_;
  if ((b.flags & CapsFrequency) == 0) return DsErrControlUnavail;
  if (hz < FrequencyMin || hz > FrequencyMax) return DsErrInvalidParam;
  {
    GameLock lock(*b.core);
    b.voice->frequency = static_cast<uint32_t>(hz);
  }
  TraceBuffer(*b.core, "freq", b, std::to_string(hz));
  return DsOk;
}

// Only the game thread writes the frequency, so it reads it without the lock.
int32_t SoundHandle::GetFrequency() const {
  return buffer_ ? static_cast<int32_t>(buffer_->voice->frequency) : 0;
}

DsResult SoundHandle::SetCurrentPosition(int32_t byteOffset) {
  if (!buffer_) return DsErrInvalidCall;
  BufferState& b = *buffer_;
  if (byteOffset < 0 || static_cast<uint32_t>(byteOffset) >= b.sizeBytes) return DsErrInvalidParam;
  uint64_t frame = static_cast<uint32_t>(byteOffset) / b.format.blockAlign;
  {
    GameLock lock(*b.core);
    Voice& v = *b.voice;
    if (v.playing) {  // the old place fades out while the new one fades in
      StartTailLocked(*b.core, v);
      v.gainLeft = v.gainRight = 0.0f;
      v.rampFrames = b.core->rampFrames;
    }
    v.position = frame << 32;
  }
  TraceBuffer(*b.core, "pos", b, std::to_string(byteOffset));
  return DsOk;
}

DsResult SoundHandle::GetCurrentPosition(int32_t& play, int32_t& write) const {
  if (!buffer_) return DsErrInvalidCall;
  const BufferState& b = *buffer_;
  uint64_t frame;
  {
    GameLock lock(*b.core);
    frame = b.voice->position >> 32;
  }
  // The mixer reads the bytes as it mixes them, so writing may start right at the play cursor.
  play = write = static_cast<int32_t>(frame * b.format.blockAlign);
  return DsOk;
}

DsResult SoundHandle::Play(uint32_t flags) {
  if (!buffer_) return DsErrInvalidCall;
  BufferState& b = *buffer_;
  bool looping = (flags & PlayLooping) != 0;
  {
    GameLock lock(*b.core);
    Voice& v = *b.voice;
    if (!v.playing) {
      RetargetLocked(*b.core, v);  // the kind's gain may have changed while it was still
      v.playing = true;
      if (v.tailFrames > 0) {  // a stop is still fading out: fade in over it, not on top of it
        v.gainLeft = v.gainRight = 0.0f;
        v.rampFrames = b.core->rampFrames;
      } else {
        v.gainLeft = v.targetLeft;
        v.gainRight = v.targetRight;
        v.rampFrames = 0;
      }
      LinkLocked(*b.core, v);
    }
    v.looping = looping;
  }
  b.looping = looping;
  if (!looping) ++b.core->oneShotPlays;
  TraceBuffer(*b.core, "play", b,
              "loop=" + std::to_string(looping ? 1 : 0) + " vol=" + std::to_string(b.volume) +
                  " pan=" + std::to_string(b.pan) + " freq=" + std::to_string(GetFrequency()));
  return DsOk;
}

DsResult SoundHandle::Stop() {
  if (!buffer_) return DsErrInvalidCall;
  BufferState& b = *buffer_;
  {
    GameLock lock(*b.core);
    StartTailLocked(*b.core, *b.voice);
    b.voice->playing = false;
  }
  b.looping = false;
  TraceBuffer(*b.core, "stop", b);
  return DsOk;
}

uint32_t SoundHandle::GetStatus() const {
  if (!buffer_) return 0;
  if (buffer_->looping) return StatusPlaying | StatusLooping;
  GameLock lock(*buffer_->core);
  const Voice& v = *buffer_->voice;
  if (!v.playing) return 0;
  return StatusPlaying | (v.looping ? StatusLooping : 0);
}

DsResult SoundHandle::WriteBuffer(uint32_t offset, std::span<const uint8_t> bytes) {
  if (!buffer_) return DsErrInvalidCall;
  BufferState& b = *buffer_;
  if (!InRange(offset, bytes.size(), b.sizeBytes)) return DsErrInvalidParam;
  if (bytes.empty()) return DsOk;
  Voice& v = *b.voice;
  bool heard;
  {
    GameLock lock(*b.core);
    heard = v.linked;
  }
  // Only the game thread links a voice, so one the mixer does not visit stays unvisited here.
  if (!heard && b.writableStore && v.store.owner && v.store.owner.use_count() == 1) {
    auto* store = const_cast<std::vector<uint8_t>*>(v.store.owner.get());
    std::memcpy(store->data() + v.store.offset + offset, bytes.data(), bytes.size());
    return DsOk;
  }
  // Copy on write: the new store is made and filled outside the lock, then swapped in.
  std::shared_ptr<std::vector<uint8_t>> fresh;
  try {
    fresh = std::make_shared<std::vector<uint8_t>>(b.sizeBytes, SilenceByte(b.format));
  } catch (const std::bad_alloc&) {
    return DsErrOutOfMemory;
  }
  if (v.data != nullptr) std::memcpy(fresh->data(), v.data, b.sizeBytes);
  std::memcpy(fresh->data() + offset, bytes.data(), bytes.size());
  SampleBytes old;
  {
    GameLock lock(*b.core);
    old = std::move(v.store);
    v.data = fresh->data();
    v.store = SampleBytes{fresh, 0, fresh->size()};
  }
  b.writableStore = true;
  return DsOk;  // old goes here, outside the lock
}

DsResult SoundHandle::ReadBuffer(uint32_t offset, uint32_t length, std::vector<uint8_t>& out) const {
  if (!buffer_) return DsErrInvalidCall;
  const BufferState& b = *buffer_;
  if (!InRange(offset, length, b.sizeBytes)) return DsErrInvalidParam;
  const uint8_t* data = b.voice->data;  // written only by the game thread
  if (data == nullptr) out.assign(length, SilenceByte(b.format));
  else out.assign(data + offset, data + offset + length);
  return DsOk;
}

void SoundHandle::SetKind(SoundKind kind) {
  if (!buffer_) return;
  GameLock lock(*buffer_->core);
  buffer_->voice->soundKind = kind;
  RetargetLocked(*buffer_->core, *buffer_->voice);
}

SoundKind SoundHandle::Kind() const { return buffer_ ? buffer_->voice->soundKind : SoundKind::Effects; }

uint32_t SoundHandle::SizeBytes() const { return buffer_ ? buffer_->sizeBytes : 0; }

const WaveFormat& SoundHandle::Format() const { return buffer_ ? buffer_->format : NoFormat; }

uint32_t SoundHandle::Flags() const { return buffer_ ? buffer_->flags : 0; }

std::string SoundHandle::TraceName() const {
  return buffer_ ? TraceNameOf(*buffer_) : std::string();
}

}  // namespace zem
