// `zem-table simulate` on every shipped table: virtual time played against wall time.
//
//   build/bin/zem_simulate_bench
//
// Each iteration plays 10 games of one table with the automatic player (seed 1, accessible mode,
// normal speed), silent as simulate runs. Counters: virtual_ms (virtual milliseconds of the 10
// games), wall_ms, x_real_time (virtual time over wall time; the target is at least 2,000 on the
// largest table) and cells (the table's element cells, to tell the largest one).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include "Simulate.h"

namespace {

void BM_SimulateTable(benchmark::State& state, const std::string& name) {
  zem::SimulateOptions o;
  o.programFolder = ZEM_PROGRAM_DIR;
  o.table = std::filesystem::path(ZEM_PROGRAM_DIR) / "tables" / (name + ".qmt");
  o.games = 10;
  double virtualMs = 0, wallMs = 0, cells = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto result = zem::Simulate(o);
    wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (const auto* f = std::get_if<zem::SimulationFailure>(&result)) {
      state.SkipWithError(f->message.c_str());
      return;
    }
    const auto& r = std::get<zem::SimulationReport>(result);
    virtualMs += static_cast<double>(r.virtualMs);
    cells = 0;
    for (const auto& c : r.cells) cells += c.kind != 1 ? 1 : 0;  // walls left out
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["virtual_ms"] = virtualMs / n;
  state.counters["wall_ms"] = wallMs / n;
  state.counters["x_real_time"] = virtualMs / wallMs;
  state.counters["cells"] = cells;
}

const bool registered = [] {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ZEM_PROGRAM_DIR) / "tables", ec)) {
    if (entry.path().extension() != ".qmt") continue;
    const std::string name = entry.path().stem().string();
    benchmark::RegisterBenchmark(("BM_SimulateTable/" + name).c_str(), BM_SimulateTable, name)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
