// The keyboard poll with the player's keys: PollKeyboard with every command on its own key (the
// device's snapshot read straight into KeyState) beside the same poll with some commands moved
// (the snapshot read aside and mapped), in one process. Every loop of the game polls once a pass.
//
//   build/bin/zem_keys_bench
//
// Counter: ratio, the moved poll's time over the plain one's.
#include <benchmark/benchmark.h>

#include <chrono>

#include "input/GameInput.h"
#include "input/KeyCommands.h"
#include "platform/Headless.h"
#include "program/Program.h"
#include "settings/Preferences.h"

namespace {

// Nanoseconds per poll over n polls, with the map of keys.
double NsPerPoll(const zem::KeyAssignment& keys, int n) {
  platform::HeadlessPlatform platform(std::filesystem::temp_directory_path(), {});
  zem::Program p(platform);
  zem::InitKeyboard(p);
  zem::SetKeyMap(p, zem::KeyMapOf(keys));
  platform.SetKey(30, true);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    zem::PollKeyboard(p);
    benchmark::DoNotOptimize(p.Keys.KeyState);
  }
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / n;
}

void BM_PollWithMovedKeys(benchmark::State& state) {
  zem::KeyAssignment moved = zem::DefaultAssignment();
  moved[4] = 30;  // launch on A
  moved[0] = 44;  // the left flipper on Z
  double plain = 0, mapped = 0;
  for (auto _ : state) {
    plain += NsPerPoll(zem::DefaultAssignment(), 200000);
    mapped += NsPerPoll(moved, 200000);
  }
  state.counters["plain_ns"] = plain / static_cast<double>(state.iterations());
  state.counters["moved_ns"] = mapped / static_cast<double>(state.iterations());
  state.counters["ratio"] = mapped / plain;
}

}  // namespace

BENCHMARK(BM_PollWithMovedKeys)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
