// Inside the sound engine: the state its buffers and its mixer share, and the one lock between
// the game thread and the audio callback. Only SoundEngine.cpp and SoundBuffer.cpp include this
// (and a test that holds the lock).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/NoYield.h"
#include "platform/Platform.h"
#include "sound/Mixer.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundEngine.h"

namespace zem {

// Reset: made with the engine; lives until the engine and its last buffer are gone.
struct SoundEngine::Core {
  Core() = default;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core();  // frees the retired voices still held (no mixer runs by then)

  // Guards every Voice field and the two lists below.
  std::mutex mutex;
#ifndef NDEBUG
  std::atomic<std::thread::id> owner{};  // the thread holding mutex (debug builds check it)
#endif
  Voice* voices = nullptr;     // voices the mixer visits: playing, or fading out
  Voice* graveyard = nullptr;  // retired voices the mixer is done with (chained by next)
  uint32_t outputRate = DefaultOutputRate;  // frames per second of the output
  uint32_t rampFrames = RampFramesAt(DefaultOutputRate);  // output frames of a ramp
  OutputStage output;  // mono and balance; the mixer takes a copy under the lock

  // Linear gain of each kind of sound, by SoundKind; 1: as the buffers set it. Written and read
  // only by the game thread (it folds them into the voices' targets; the mixer never reads them).
  std::array<float, SoundKindCount> kindGains = [] {
    std::array<float, SoundKindCount> ones;
    ones.fill(1.0f);
    return ones;
  }();

  // The journal's count of the game thread's takings of the lock and of the mixer's pulls; none
  // when the run is not journalled. Set with the engine, before any mixer runs.
  platform::EngineLockOrder* order = nullptr;

  // Game thread only.
  platform::Platform* platform = nullptr;  // for the trace; null once the engine is gone
  uint32_t created = 0;                    // buffers created so far (b<N>)
  std::string lastError;                   // why the last creation failed
  uint64_t oneShotPlays = 0;               // Play calls without PlayLooping so far
};

// One buffer, shared by the handles that refer to it. Reset: made by a creation, gone with its
// last handle (which releases the voice: it stops at once and fades out in the mixer).
struct BufferState {
  BufferState() = default;
  BufferState(const BufferState&) = delete;
  BufferState& operator=(const BufferState&) = delete;
  ~BufferState();

  std::shared_ptr<SoundEngine::Core> core;
  Voice* voice = nullptr;  // owned; handed to the mixer when released while still sounding
  uint32_t id = 0;         // N of b<N>
  std::string source;      // the trace source
  WaveFormat format;       // as declared
  uint32_t flags = 0;      // creation flags (Caps...)
  uint32_t sizeBytes = 0;
  bool writableStore = false;  // voice->store was allocated writable by the engine
  int32_t volume = 0;          // hundredths of a decibel
  int32_t pan = 0;             // -10,000 .. 10,000
  // The game's last word was Play with PlayLooping, and no Stop since. Only the game thread ends
  // a loop (the mixer ends one-shots only), so the status is known without the engine lock: the
  // ambience loops are asked for theirs on every pass of the game.
  bool looping = false;
};

// Holds the engine lock (the mixer holds it while it mixes). Nothing yields while it is held.
class EngineLock {
 public:
  explicit EngineLock(SoundEngine::Core& core);
  ~EngineLock();
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

 private:
  [[no_unique_address]] platform::NoYieldScope noYield_{"the sound engine's lock is held"};
  SoundEngine::Core& core_;
};

// The game thread's hold of the engine lock: on leaving, after unlocking, it frees the voices
// the mixer has retired since.
class GameLock {
 public:
  explicit GameLock(SoundEngine::Core& core) : core_(core) {
    if (core.order != nullptr) core.order->BeforeGameLock();
    lock_.emplace(core);
    if (core.order != nullptr) core.order->GameLocked();
  }
  ~GameLock();
  GameLock(const GameLock&) = delete;
  GameLock& operator=(const GameLock&) = delete;

 private:
  SoundEngine::Core& core_;
  std::optional<EngineLock> lock_;
};

// Debug builds: aborts unless the calling thread holds the engine lock.
void AssertLocked(const SoundEngine::Core& core);

// Adds a voice to the mixer's list / takes it out. Lock held.
void LinkLocked(SoundEngine::Core& core, Voice& voice);
void UnlinkLocked(SoundEngine::Core& core, Voice& voice);
// Sets a voice's own gains (its buffer's volume and pan) and the targets they give with its
// kind's gain: ramped while it plays, at once while it is still. Lock held.
void SetBaseGainsLocked(SoundEngine::Core& core, Voice& voice, float left, float right);
// Moves a voice's targets to its own gains times its kind's gain now. Lock held.
void RetargetLocked(SoundEngine::Core& core, Voice& voice);
// Starts the fade-out tail of a playing voice from where its cursor is. Lock held.
void StartTailLocked(SoundEngine::Core& core, Voice& voice);

// "b<N> <source>", the buffer's name in the trace.
std::string TraceNameOf(const BufferState& buffer);
// Writes one trace line through the engine's platform (nothing once the engine is gone).
void TraceBuffer(SoundEngine::Core& core, std::string_view verb, const BufferState& buffer,
                 std::string_view extra = {});

}  // namespace zem
