// Headless runs: the cost of the trace file and the memory of a long render.
//
//   build/bin/zem_headless_bench
//
// BM_TracedHour: an hour of virtual time (one looping voice, a trace line every 50 ms) with the
// trace kept only in memory (the reference) and written to a file, which is flushed at every
// message and within 100 ms of real time; counter traced_ratio = file / reference time.
// BM_RenderedHour: the same hour streamed to a WAV file; counter rss_growth_kb is how much the
// peak resident memory grew during the run (the render holds no frames, so about nothing) and
// per_virtual_second_bytes the same per second of sound rendered.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Headless.h"
#include "sound/SoundEngine.h"

namespace {

constexpr uint32_t HourMs = 3'600'000;

int64_t PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::filesystem::path TempFile(const char* name) {
  return std::filesystem::temp_directory_path() /
         (std::string("zem-headless-bench-") + name + "-" + std::to_string(::getpid()));
}

// Runs ms of virtual time with one looping voice whose volume changes (a trace line) every 50 ms.
// Answers the seconds it took.
double RunVirtual(platform::HeadlessPlatform& platform, uint32_t ms) {
  zem::SoundEngine engine(platform);
  std::string error;
  if (!engine.Start(error)) return -1;
  zem::BufferDescription desc;
  desc.flags = zem::CapsVolume | zem::CapsPan | zem::CapsFrequency;
  desc.format = {1, 1, 22050, 44100, 2, 16, 0};
  desc.bufferBytes = 44100;
  zem::SoundHandle voice;
  engine.CreateEmpty(desc, voice);
  std::vector<uint8_t> bytes(44100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  voice.WriteBuffer(0, bytes);
  voice.Play(zem::PlayLooping);
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t t = 1; t <= ms; ++t) {
    platform.Yield();
    if (t % 50 == 0) voice.SetVolume(-static_cast<int32_t>(t / 50 % 100));
  }
  platform.Log("end", "0");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RenderedHour(benchmark::State& state) {
  int64_t growth = 0;
  for (auto _ : state) {
    const int64_t before = PeakResidentKb();
    platform::HeadlessOptions options;
    options.messagesToStderr = false;
    platform::HeadlessPlatform platform(".", options);
    const auto file = TempFile("render.wav");
    if (!platform.StreamRender(file.string())) {
      state.SkipWithError("cannot write the render");
      return;
    }
    RunVirtual(platform, HourMs);
    if (!platform.FinishRender()) state.SkipWithError(platform.RenderError().c_str());
    std::filesystem::remove(file);
    growth = PeakResidentKb() - before;
  }
  state.counters["rss_growth_kb"] = static_cast<double>(growth);
  state.counters["per_virtual_second_bytes"] = static_cast<double>(growth) * 1024 / (HourMs / 1000);
}
BENCHMARK(BM_RenderedHour)->Iterations(1)->Unit(benchmark::kSecond);

double TracedRun(bool toFile) {
  platform::HeadlessOptions options;
  options.messagesToStderr = false;
  platform::HeadlessPlatform platform(".", options);
  const auto file = TempFile("trace");
  if (toFile) platform.TraceLog().OpenFile(file.string());
  else platform.TraceLog().KeepInMemory(true);
  const double seconds = RunVirtual(platform, HourMs);
  platform.TraceLog().Close();
  std::filesystem::remove(file);
  return seconds;
}

void BM_TracedHour(benchmark::State& state) {
  double reference = 0, traced = 0;
  for (auto _ : state) {
    reference += TracedRun(false);
    traced += TracedRun(true);
  }
  state.counters["reference_s"] = reference / static_cast<double>(state.iterations());
  state.counters["traced_s"] = traced / static_cast<double>(state.iterations());
  state.counters["traced_ratio"] = traced / reference;
}
BENCHMARK(BM_TracedHour)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
