// Engine latency on the real SDL path: from Play on the game thread to the end of the audio
// callback whose output first holds that voice's sound. SDL runs its dummy audio driver (and the
// dummy video driver for the window), so no sound card is needed.
//
//   xvfb-run -a env SDL_AUDIODRIVER=dummy build/bin/zem_latency_bench
//
// The platform's audio callback pulls from a probe that calls the engine's Mix and notes the time
// the first non-silent block leaves. Counters in milliseconds: mean, p50, p99 and max latency, the
// device period the platform opened, and the target (one period plus 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sdl.h"
#include "sound/SoundEngine.h"

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Between the platform's audio output and the engine: notes when sound first leaves a callback.
class Probe final : public platform::AudioSource {
 public:
  explicit Probe(zem::SoundEngine& engine) : engine_(engine) {}
  void Mix(float* stereoFrames, int frameCount) override {
    engine_.Mix(stereoFrames, frameCount);
    if (armed.load(std::memory_order_acquire)) {
      for (int i = 0; i < 2 * frameCount; ++i) {
        if (stereoFrames[i] != 0.0f) {
          heardAtNs.store(NowNs(), std::memory_order_release);
          armed.store(false, std::memory_order_release);
          break;
        }
      }
    }
    callbacks.fetch_add(1, std::memory_order_release);
  }
  std::atomic<bool> armed{false};
  std::atomic<int64_t> heardAtNs{0};
  std::atomic<uint64_t> callbacks{0};  // callbacks finished so far

 private:
  zem::SoundEngine& engine_;
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_PlayToFirstSample(benchmark::State& state) {
  std::string error;
  std::unique_ptr<platform::Platform> sdl = platform::CreateSdlPlatform(".", error);
  if (!sdl) {
    state.SkipWithError(("SDL platform: " + error).c_str());
    return;
  }
  zem::SoundEngine engine(*sdl);
  Probe probe(engine);
  platform::AudioFormat opened;
  std::string audioError;
  if (!sdl->StartAudio(probe, opened, audioError)) {
    state.SkipWithError(("no audio device: " + audioError).c_str());
    return;
  }
  // A constant level: its very first frame is loud.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(44100 * 2, uint8_t{0x40});
  zem::BufferDescription desc;
  desc.flags = zem::CapsFrequency | zem::CapsPan | zem::CapsVolume;
  zem::SoundHandle h;
  engine.CreateShared(desc, {bytes, 0, bytes->size()}, "latency", h);

  std::vector<double> latenciesMs;
  uint32_t seed = 12345;
  for (auto _ : state) {
    seed = seed * 1664525u + 1013904223u;  // start at assorted points of the device period
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + seed % 7000));
    probe.heardAtNs.store(0);
    probe.armed.store(true, std::memory_order_release);
    int64_t playedAt = NowNs();
    h.Play(0);
    while (probe.heardAtNs.load(std::memory_order_acquire) == 0) {
      if (NowNs() - playedAt > 1'000'000'000) {
        state.SkipWithError("the voice was never heard");
        return;
      }
      std::this_thread::yield();
    }
    double seconds = static_cast<double>(probe.heardAtNs.load() - playedAt) * 1e-9;
    state.SetIterationTime(seconds);
    latenciesMs.push_back(seconds * 1e3);
    h.Stop();
    h.SetCurrentPosition(0);
    // The stop's fade-out tail is mixed by the next callback; let one pass wholly after it, so
    // that the tail is never taken for the next Play's sound.
    const uint64_t seen = probe.callbacks.load(std::memory_order_acquire);
    while (probe.callbacks.load(std::memory_order_acquire) < seen + 2) std::this_thread::yield();
  }
  sdl->StopAudio();
  double periodMs = 1000.0 * opened.periodFrames / opened.sampleRate;
  double sum = 0;
  for (double l : latenciesMs) sum += l;
  state.counters["mean_ms"] = sum / static_cast<double>(latenciesMs.size());
  state.counters["p50_ms"] = Percentile(latenciesMs, 0.5);
  state.counters["p99_ms"] = Percentile(latenciesMs, 0.99);
  state.counters["max_ms"] = Percentile(latenciesMs, 1.0);
  state.counters["period_ms"] = periodMs;
  state.counters["target_ms"] = periodMs + 1.0;
  state.counters["period_frames"] = opened.periodFrames;
  state.counters["rate_hz"] = opened.sampleRate;
}
BENCHMARK(BM_PlayToFirstSample)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
