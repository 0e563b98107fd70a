// The sound engine: creates buffers and mixes every playing one into the platform's audio output.
// The mixer runs in the audio callback (SDL) or inside Yield (headless); the game thread meets it
// under one lock held only for a few field writes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "settings/Preferences.h"
#include "sound/SoundBuffer.h"

namespace zem {

// A read-only run of sample bytes that several buffers may share: owner keeps them alive.
struct SampleBytes {
  std::shared_ptr<const std::vector<uint8_t>> owner;
  size_t offset = 0;  // bytes into *owner where the run starts
  size_t length = 0;  // bytes
};

// The output's arrangement of its two channels: with mono both channels become their average,
// then each side is scaled by its gain (the balance). Neutral, the stage is skipped altogether.
struct OutputStage {
  bool mono = false;
  float left = 1.0f;   // linear, 0..1
  float right = 1.0f;
  bool Neutral() const { return !mono && left == 1.0f && right == 1.0f; }
};
// The balance's steps, each side: at the last step the other side is silent.
inline constexpr int BalanceSteps = 10;

class SoundEngine final : public platform::AudioSource {
 public:
  explicit SoundEngine(platform::Platform& platform);
  ~SoundEngine() override;  // stops the platform's audio output first
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  // Opens the platform's audio output (44,100 Hz stereo, a short device period); false on failure,
  // with the platform's reason in error.
  bool Start(std::string& error);
  // Frames per second the mixer renders at (44,100 until Start learns the device's rate).
  int OutputRate() const;
  // True while the platform's audio output runs for this engine (Start succeeded).
  bool Started() const { return started_; }

  // A buffer from a WAV file, with the file's own format and desc's flags. traceSource names it in
  // the trace (the path relative to the program folder, "/" separators).
  DsResult CreateFromFile(const std::filesystem::path& file, const std::string& traceSource,
                          const BufferDescription& desc, SoundHandle& out);
  // A silent buffer of desc.bufferBytes bytes in desc.format ("empty" in the trace).
  DsResult CreateEmpty(const BufferDescription& desc, SoundHandle& out);
  // A buffer declared as desc over shared bytes, without copying them.
  DsResult CreateShared(const BufferDescription& desc, SampleBytes bytes,
                        const std::string& traceSource, SoundHandle& out);
  // A new buffer holding the same bytes as source (shared until either is written), declared
  // with desc's format and flags; the trace names it after source's origin.
  DsResult Duplicate(const SoundHandle& source, const BufferDescription& desc, SoundHandle& out);
  // How many times a buffer was told to play once (Play without PlayLooping) so far.
  uint64_t OneShotPlays() const;
  // Why the last failed creation failed ("...: data chunk missing"); empty after a success.
  const std::string& LastError() const;

  // The gain of each kind of sound (linear, by SoundKind; 1 leaves a kind as its buffers set it),
  // on top of every buffer's own volume: a playing buffer ramps to its new level. Game thread.
  void SetKindGains(const std::array<float, SoundKindCount>& gains);
  const std::array<float, SoundKindCount>& KindGains() const;
  // Mono and balance of the output, from the next mix on (after the sum, before the soft clip).
  void SetOutputStage(const OutputStage& stage);
  const OutputStage& Output() const;  // the stage last set (game thread)

  // platform::AudioSource: mixes every playing buffer into interleaved stereo frames, a sum past
  // the clip threshold bent below full scale (SoftClip); allocates nothing.
  void Mix(float* stereoFrames, int frameCount) override;
  // platform::AudioSource: moves every playing buffer's cursors on without rendering.
  void Advance(int frameCount) override;

  // Internal state, shared with the buffers (defined in the engine's .cpp).
  struct Core;

 private:
  // Mixes every voice into stereoFrames (or only advances them when it is null), unlinking the
  // voices that have gone silent; answers the output stage as it stood under the same lock.
  OutputStage MixVoices(float* stereoFrames, int frameCount);

  platform::Platform& platform_;
  std::shared_ptr<Core> core_;
  bool started_ = false;  // the platform's audio output pulls from this engine
};

}  // namespace zem
