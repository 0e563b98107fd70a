// Keeps the sounds' time going when the audio output stops pulling frames: a sound device that
// was unplugged, a sound server that restarted. The output counts its pulls (Pulled, from its own
// thread); the platform calls Keep at every Yield, which finds an output that pulled nothing for
// StallMs (or was declared Lost) and from then on mixes the frames due by the tick count itself,
// into nothing, until the output pulls again. The sounds are silent meanwhile but end on time, so
// no wait on a sound freezes the game.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/Platform.h"

namespace platform {

// The message the player is shown, once a run, when the output is first lost.
inline constexpr const char* AudioLostMessage =
    "The sound device was lost. The game goes on, silent until a sound device is available again.";

class AudioWatch {
 public:
  // An output that pulls nothing for this long counts as lost, in milliseconds.
  // Long enough that a loaded machine's late callback is no loss.
  static constexpr uint32_t StallMs = 1000;

  // Watches an output that pulls from source at rate frames a second, from tick count now.
  void Start(AudioSource& source, int rate, uint32_t now);
  // Stops watching: the source is no longer called.
  void Stop();
  // The output's thread, after each pull (also when it output silence while Standing).
  void Pulled() { pulls_.fetch_add(1, std::memory_order_release); }
  // The output is gone (its device was removed): the clock stands in for it from now on.
  void Lose(uint32_t now);
  // The game thread, at every Yield: looks for a stalled output and, while the clock stands in,
  // mixes the frames due by now. True at the call that first found the output lost this run
  // (the platform tells the player then).
  bool Keep(uint32_t now);
  // True while the clock stands in: the output must not call the source then (it outputs silence).
  bool Standing() const { return standing_.load(std::memory_order_acquire); }

 private:
  void StandIn(uint32_t from);

  AudioSource* source_ = nullptr;
  int rate_ = 44100;
  std::atomic<uint64_t> pulls_{0};
  std::atomic<bool> standing_{false};
  uint64_t seenPulls_ = 0;      // pulls counted at the last Keep
  uint32_t lastPullMs_ = 0;     // tick count when Keep last saw the pulls move
  uint32_t standingFromMs_ = 0; // tick count from which the clock stands in
  uint64_t framesMixed_ = 0;    // frames mixed by the clock since standingFromMs_
  bool newlyLost_ = false;      // the clock began standing in since the last Keep
  bool told_ = false;           // the player was told this run
  std::vector<float> scratch_;
};

}  // namespace platform
