// Keeps the sounds' time going when the audio output pulls no frames: a device that has not begun
// pulling yet (a loaded machine starts its callback late), a device that was unplugged, a sound
// server that restarted. The output asks the watch at each of its pulls (Pull, from its own thread)
// whether the source is its to call; the platform calls Keep at every Yield. From the moment a
// device opens until its first pull, and from the moment an output is found stalled (nothing
// pulled for StallMs) or removed, the clock stands in: Keep mixes the frames due by the tick count
// itself, into nothing, until the output's next pull takes the source back. The sounds are silent
// meanwhile but end on time, so no wait on a sound freezes the game.
//
// The output is judged lost when it was removed, when it pulled nothing for StallMs after a pull,
// or when it pulled nothing at all in the FirstPullMs after its device opened; the player is told
// the first time in a run.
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
  // An output that pulls nothing for this long after a pull counts as lost, in milliseconds.
  // Long enough that a loaded machine's late callback is no loss.
  static constexpr uint32_t StallMs = 1000;
  // A device that has pulled nothing this long after it opened counts as lost, in milliseconds.
  // A loaded machine may take more than a second to start a new device's callback.
  static constexpr uint32_t FirstPullMs = 5000;

  // Watches an output that pulls from source at rate frames a second, its device opened at tick
  // count now.
  void Start(AudioSource& source, int rate, uint32_t now);
  // The output's device was opened again at tick count now: it has FirstPullMs for its first pull.
  void Opened(uint32_t now);
  // Stops watching: the source is no longer called.
  void Stop();
  // The output's thread, at each pull before it would call the source: counts the pull, and true
  // when the output is to call the source this time; false while the clock is mixing (the output
  // plays silence then). A pull while the clock stands in takes the source back.
  bool Pull();
  // The output is gone (its device was removed): the clock stands in for it from now on.
  void Lose(uint32_t now);
  // The game thread, at every Yield: judges the output and, while the clock stands in, mixes the
  // frames due by now. True at the call that first found the output lost this run (the platform
  // tells the player then).
  bool Keep(uint32_t now);
  // True while the clock stands in for the output.
  bool Standing() const { return owner_.load(std::memory_order_acquire) != Output; }
  // True from the judgement that the output is lost until it pulls again or its device is opened
  // again; as of the last Keep.
  bool Lost() const { return lost_; }

 private:
  // Who calls the source: the output, the clock (idle between Keeps), or the clock mixing now.
  enum Owner : int { Output, Clock, ClockMixing };

  void StandIn(uint32_t from);
  void JudgeLost();

  AudioSource* source_ = nullptr;
  int rate_ = 44100;
  std::atomic<uint64_t> pulls_{0};
  std::atomic<int> owner_{Output};
  uint64_t seenPulls_ = 0;        // pulls counted at the last Keep
  uint32_t lastPullMs_ = 0;       // tick count when Keep last saw the pulls move
  uint32_t openedMs_ = 0;         // tick count when the output's device opened
  bool pulledSinceOpen_ = false;  // Keep saw a pull since the device opened
  uint32_t standingFromMs_ = 0;   // tick count from which the clock stands in
  uint64_t framesMixed_ = 0;      // frames mixed by the clock since standingFromMs_
  bool lost_ = false;             // the output is judged lost (Lost)
  bool tellPending_ = false;      // the player is to be told at the next Keep
  bool told_ = false;             // the player was told this run
  std::vector<float> scratch_;
};

}  // namespace platform
