// Whole games, headless, on a table with an element of nearly every kind (the scenarios' own
// tests/scenarios/tables/mixed.toml): virtual time played against wall time, with the mixer
// rendering every millisecond as a headless run does.
//
//   build/bin/zem_game_bench
//
// Each iteration plays one game from the start to its game over (Space pressed every 700 ms
// launches the balls, shoots from the flipper zone and answers the game-over wait). Counters:
// virtual_ms (virtual milliseconds of one game), wall_ms and x_real_time, virtual time over wall
// time (the target is at least 100).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Headless.h"
#include "program/Program.h"
#include "scenarios/ScenarioTables.h"
#include "settings/Registry.h"
#include "shell/Initialization.h"
#include "tables/TableWriter.h"

namespace {

std::vector<platform::KeyEvent> SpaceEvery700(uint32_t until) {
  std::vector<platform::KeyEvent> keys;
  for (uint32_t t = 500; t < until; t += 700) {
    keys.push_back({t, platform::KeyEvent::Kind::Down, 57});
    keys.push_back({t + 200, platform::KeyEvent::Kind::Up, 57});
  }
  return keys;
}

void BM_HeadlessGames(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "zem-game-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path table = std::filesystem::path(folder) / "mixed.qmt";
  try {
    const zem::TableBuild mixed = zem::test::BuildScenarioTable("mixed");
    if (!zem::WriteTableFile(table, mixed.Info, mixed.Cells)) {
      state.SkipWithError("cannot write the table");
      return;
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const zem::DirectGame game{table.string(), std::nullopt, std::nullopt};
  const std::vector<platform::KeyEvent> keys = SpaceEvery700(600000);
  double virtualMs = 0, wallMs = 0;
  int exitCode = 0;
  for (auto _ : state) {
    platform::HeadlessOptions options;
    options.keys = keys;
    options.untilMs = 600000;
    options.messagesToStderr = false;
    platform::HeadlessPlatform headless(ZEM_PROGRAM_DIR, std::move(options));
    zem::Program p(headless);
    p.Settings.StorePath = std::filesystem::path(folder) / "settings.toml";
    const auto start = std::chrono::steady_clock::now();
    exitCode |= zem::Main(p, &game);
    wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    virtualMs += headless.Ticks();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (exitCode != 0) state.SkipWithError("a game ended with a failure");
  const double n = static_cast<double>(state.iterations());
  state.counters["virtual_ms"] = virtualMs / n;
  state.counters["wall_ms"] = wallMs / n;
  state.counters["x_real_time"] = virtualMs / wallMs;
}
BENCHMARK(BM_HeadlessGames)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
