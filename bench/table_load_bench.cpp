// Loading a large table: 20 MB of samples in 100 sounds and 300 sound sources, against reading
// the same file and copying its sample block once. The peak of live heap bytes during a load is
// reported against the file's size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <vector>

#include "platform/Headless.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "tables/FileOps.h"
#include "tables/Table.h"
#include "tables/TableWriter.h"

namespace {

// Live heap bytes of the whole program and their peak, counted by the allocation functions below.
std::atomic<int64_t> LiveBytes{0};
std::atomic<int64_t> PeakBytes{0};

// Adds delta to the live count and raises the peak if needed. fetch_add returns the value before
// the addition, so delta is added again to get this thread's own total. A failed
// compare_exchange_weak reloads peak, so the loop ends once the peak is stored or another thread
// has stored one at least as high.
void Count(int64_t delta) {
  const int64_t now = LiveBytes.fetch_add(delta) + delta;
  int64_t peak = PeakBytes.load();
  while (now > peak && !PeakBytes.compare_exchange_weak(peak, now)) {
  }
}

constexpr size_t SampleBytes = 20u << 20;
constexpr int SoundCount = 100;
constexpr int SourceCount = 300;

struct BigTable {
  std::filesystem::path folder;
  size_t fileBytes = 0;
  BigTable() {
    folder = std::filesystem::temp_directory_path() / ("zem-table-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "tables");
    zem::TableInfo info;
    info.BallsPerGame = 3;
    auto block = std::make_shared<std::vector<uint8_t>>(SampleBytes);
    for (size_t i = 0; i < block->size(); ++i) (*block)[i] = static_cast<uint8_t>(i * 7);
    // The division rounds down: 20971520 / 100 gives 209715, so the last 20 bytes of the block
    // belong to no sound.
    const int32_t each = static_cast<int32_t>(SampleBytes / SoundCount);
    for (int s = 0; s < SoundCount; ++s) {
      info.Sounds.push_back(zem::TableSound{(s < 2 ? "desc_" : "sound") + std::to_string(s),
                                            s * each, each, 0, 0});
    }
    info.SampleData = zem::SampleBytes{block, 0, block->size()};
    zem::Grid cells{};
    for (int n = 0; n < SourceCount; ++n) {
      // Every fourth cell gets a source, the last at index 299 * 4 = 1196, so the grid must hold
      // more cells than that.
      zem::Cell& c = cells[static_cast<size_t>(n * 4)];
      c.kind = static_cast<int16_t>(zem::CellKind::AmbientSound);
      c.sourceName = "src";
      // Skips the two desc_ sounds: n = 0 gives sound2, n = 97 gives sound99, and n = 98 starts
      // again at sound2.
      c.soundName = "sound" + std::to_string(2 + n % (SoundCount - 2));
    }
    zem::WriteTableFile(folder / "tables" / "big.qmt", info, cells);
    fileBytes = std::filesystem::file_size(folder / "tables" / "big.qmt");
  }
  ~BigTable() { std::filesystem::remove_all(folder); }
};

// The table is built on the first call and shared by both benchmarks; its folder goes when the
// static is destroyed at exit.
BigTable& Table() {
  static BigTable table;
  return table;
}

// The platform must stay declared before the program, which is constructed from it: members are
// built in this order and destroyed in reverse.
struct LoadedProgram {
  platform::HeadlessPlatform platform;
  zem::Program p;
  explicit LoadedProgram(const std::filesystem::path& folder)
      : platform(folder, platform::HeadlessOptions{}), p(platform) {
    p.Sound.Engine = std::make_unique<zem::SoundEngine>(p.Platform);
  }
};

void BM_LoadTable(benchmark::State& state) {
  BigTable& table = Table();
  LoadedProgram program(table.folder);
  for (auto _ : state) {
    zem::LoadTable(program.p, "big.qmt");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * table.fileBytes));

  // One load into a fresh program: the peak of live bytes it adds, against the file's size.
  LoadedProgram fresh(table.folder);
  // Taken after the fresh program is built, so its own allocations don't count. Resetting the peak
  // to this level discards what the timed loads above reached.
  const int64_t before = LiveBytes.load();
  PeakBytes.store(before);
  zem::LoadTable(fresh.p, "big.qmt");
  const double peak = static_cast<double>(PeakBytes.load() - before);
  const double after = static_cast<double>(LiveBytes.load() - before);
  state.counters["file_MB"] = static_cast<double>(table.fileBytes) / (1 << 20);
  state.counters["peak_over_file"] = peak / static_cast<double>(table.fileBytes);
  state.counters["kept_over_file"] = after / static_cast<double>(table.fileBytes);
  state.counters["sources"] = static_cast<double>(fresh.p.Sources.SoundSources.size() - 1);
  state.counters["sounds"] = static_cast<double>(fresh.p.Table.TableSounds.size());
}
BENCHMARK(BM_LoadTable)->Unit(benchmark::kMillisecond);

// The floor: read the same file and copy its sample block once.
void BM_ReadFileAndCopySamples(benchmark::State& state) {
  BigTable& table = Table();
  for (auto _ : state) {
    std::ifstream in(table.folder / "tables" / "big.qmt", std::ios::binary);
    std::vector<uint8_t> bytes(table.fileBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Takes the last SampleBytes bytes of the file as the sample block, so the file must be at
    // least that long.
    std::vector<uint8_t> samples(bytes.end() - static_cast<std::ptrdiff_t>(SampleBytes), bytes.end());
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * table.fileBytes));
}
BENCHMARK(BM_ReadFileAndCopySamples)->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(size_t n) {
  // malloc(0) may return null, which would look like a failure here, so an empty request asks for
  // one byte.
  void* ptr = std::malloc(n == 0 ? 1 : n);
  if (ptr == nullptr) throw std::bad_alloc();
  // Counts the block's usable size, not n, because operator delete can ask for the same figure
  // again and the two cancel exactly.
  Count(static_cast<int64_t>(malloc_usable_size(ptr)));
  return ptr;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* ptr) noexcept {
  if (ptr == nullptr) return;
  // The size must be read before free, while the block is still valid.
  Count(-static_cast<int64_t>(malloc_usable_size(ptr)));
  std::free(ptr);
}
void operator delete[](void* ptr) noexcept { operator delete(ptr); }
void operator delete(void* ptr, size_t) noexcept { operator delete(ptr); }
void operator delete[](void* ptr, size_t) noexcept { operator delete(ptr); }

BENCHMARK_MAIN();
