#include "platform/AudioWatch.h"

#include <algorithm>
#include <utility>

#include "platform/NoYield.h"

namespace platform {

namespace {
constexpr int ChunkFrames = 1024;  // frames the clock mixes at a time
}

void AudioWatch::Start(AudioSource& source, int rate, uint32_t now) {
  source_ = &source;
  rate_ = rate > 0 ? rate : 44100;
  owner_.store(Output, std::memory_order_release);  // a new output: the clock starts afresh
  Opened(now);
}

// The device is not started yet, so its thread does not pull: the fields are the game thread's.
void AudioWatch::Opened(uint32_t now) {
  seenPulls_ = pulls_.load(std::memory_order_acquire);
  lastPullMs_ = now;
  openedMs_ = now;
  pulledSinceOpen_ = false;
  lost_ = false;
  // Until its first pull the clock keeps the time; a clock already standing in goes on.
  if (owner_.load(std::memory_order_acquire) == Output) StandIn(now);
}

void AudioWatch::Stop() {
  source_ = nullptr;
  owner_.store(Output, std::memory_order_release);
}

bool AudioWatch::Pull() {
  // Counted first: a Keep that sees the output owning the source sees its pull as well.
  pulls_.fetch_add(1, std::memory_order_acq_rel);
  int owner = owner_.load(std::memory_order_acquire);
  if (owner == Output) return true;
  return owner == Clock && owner_.compare_exchange_strong(owner, Output, std::memory_order_acq_rel);
}

void AudioWatch::StandIn(uint32_t from) {
  standingFromMs_ = from;
  framesMixed_ = 0;
  owner_.store(Clock, std::memory_order_release);
}

void AudioWatch::JudgeLost() {
  lost_ = true;
  if (!told_) tellPending_ = true;
  told_ = true;
}

void AudioWatch::Lose(uint32_t now) {
  if (source_ == nullptr) return;
  if (!Standing()) StandIn(now);
  JudgeLost();
}

bool AudioWatch::Keep(uint32_t now) {
  if (source_ == nullptr) return false;
  // The owner before the pulls: an output that took the source back has counted that pull.
  const int owner = owner_.load(std::memory_order_acquire);
  const uint64_t pulls = pulls_.load(std::memory_order_acquire);
  if (pulls != seenPulls_) {
    seenPulls_ = pulls;
    lastPullMs_ = now;
    pulledSinceOpen_ = true;
  }
  if (owner == Output) {
    if (now - lastPullMs_ < StallMs) {
      lost_ = false;
      return std::exchange(tellPending_, false);
    }
    StandIn(lastPullMs_);  // nothing was mixed since the last pull
    JudgeLost();
  } else if (!lost_ && (pulledSinceOpen_ ? now - lastPullMs_ >= StallMs
                                         : now - openedMs_ >= FirstPullMs)) {
    JudgeLost();
  }
  // The clock mixes unless the output has just taken the source back.
  int idle = Clock;
  if (owner_.compare_exchange_strong(idle, ClockMixing, std::memory_order_acq_rel)) {
    const uint64_t due = uint64_t(now - standingFromMs_) * uint64_t(rate_) / 1000;
    NoYieldScope mixing("the mixer");
    while (framesMixed_ < due) {
      const int frames = static_cast<int>(std::min<uint64_t>(due - framesMixed_, ChunkFrames));
      scratch_.resize(static_cast<size_t>(frames) * 2);
      source_->Mix(scratch_.data(), frames);
      framesMixed_ += static_cast<uint64_t>(frames);
    }
    owner_.store(Clock, std::memory_order_release);
  }
  return std::exchange(tellPending_, false);
}

}  // namespace platform
