#include "platform/AudioWatch.h"

#include <algorithm>

namespace platform {

namespace {
constexpr int ChunkFrames = 1024;  // frames the clock mixes at a time
}

void AudioWatch::Start(AudioSource& source, int rate, uint32_t now) {
  source_ = &source;
  rate_ = rate > 0 ? rate : 44100;
  seenPulls_ = pulls_.load(std::memory_order_acquire);
  lastPullMs_ = now;
  standing_.store(false, std::memory_order_release);
}

void AudioWatch::Stop() {
  source_ = nullptr;
  standing_.store(false, std::memory_order_release);
}

void AudioWatch::StandIn(uint32_t from) {
  standingFromMs_ = from;
  framesMixed_ = 0;
  newlyLost_ = true;
  standing_.store(true, std::memory_order_release);
}

void AudioWatch::Lose(uint32_t now) {
  if (source_ != nullptr && !Standing()) StandIn(now);
}

bool AudioWatch::Keep(uint32_t now) {
  if (source_ == nullptr) return false;
  const uint64_t pulls = pulls_.load(std::memory_order_acquire);
  if (pulls != seenPulls_) {
    seenPulls_ = pulls;
    lastPullMs_ = now;
    // The output pulls again: it takes the source back at its next pull.
    if (Standing()) standing_.store(false, std::memory_order_release);
    return false;
  }
  if (!Standing()) {
    if (now - lastPullMs_ < StallMs) return false;
    StandIn(lastPullMs_);  // nothing was mixed since the last pull
  }
  bool lostNow = false;
  if (newlyLost_) {
    newlyLost_ = false;
    lostNow = !told_;
    told_ = true;
  }
  const uint64_t due = uint64_t(now - standingFromMs_) * uint64_t(rate_) / 1000;
  while (framesMixed_ < due) {
    const int frames = static_cast<int>(std::min<uint64_t>(due - framesMixed_, ChunkFrames));
    scratch_.resize(static_cast<size_t>(frames) * 2);
    source_->Mix(scratch_.data(), frames);
    framesMixed_ += static_cast<uint64_t>(frames);
  }
  return lostNow;
}

}  // namespace platform
