// The sounds' load at start-up with the speech rate: today's load (the engine, the game's and the
// menus' slots) against the same with every spoken phrase brought to a rate, with an empty cache
// (each clip stretched and written) and with the cache the first start filled (each clip read and
// checked). Counters: the milliseconds of each, their ratios to today's, and the cache's bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "game/Startup.h"
#include "platform/Headless.h"
#include "program/Program.h"
#include "sound/Audio.h"

namespace {

namespace fs = std::filesystem;

// One start's sound load in milliseconds: rate 0 is today's (no speech step at all).
double LoadMs(int rate, const fs::path& cache) {
  platform::HeadlessOptions options;
  options.messagesToStderr = false;
  options.silent = true;
  platform::HeadlessPlatform platform(ZEM_PROGRAM_DIR, options);
  zem::Program p(platform);
  p.Sound.Speech.CacheFolder = cache;
  const auto start = std::chrono::steady_clock::now();
  zem::InitSound(p);
  zem::LoadMenuSounds(p);
  if (rate != 0) zem::ApplySpeechRate(p, rate);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

uintmax_t FolderBytes(const fs::path& folder) {
  uintmax_t total = 0;
  for (const auto& e : fs::directory_iterator(folder)) total += e.file_size();
  return total;
}

void BM_SpeechLoad(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const fs::path cache = fs::temp_directory_path() / ("zem-speech-bench-" + std::to_string(::getpid()));
  double today = 0, cold = 0, warm = 0;
  uintmax_t cacheBytes = 0;
  LoadMs(0, cache);  // the files in the page cache for every run alike
  for (auto _ : state) {
    fs::remove_all(cache);
    today += LoadMs(0, cache);
    cold += LoadMs(rate, cache);
    warm += LoadMs(rate, cache);
    if (fs::exists(cache)) cacheBytes = FolderBytes(cache);
  }
  fs::remove_all(cache);
  const double n = static_cast<double>(state.iterations());
  state.counters["today_ms"] = today / n;
  state.counters["cold_ms"] = cold / n;
  state.counters["warm_ms"] = warm / n;
  state.counters["cold_ratio"] = cold / today;
  state.counters["warm_ratio"] = warm / today;
  state.counters["cache_bytes"] = static_cast<double>(cacheBytes);
}
BENCHMARK(BM_SpeechLoad)->Arg(10)->Arg(16)->Arg(20)->Arg(30)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
