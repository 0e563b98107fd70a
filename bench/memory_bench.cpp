// Memory of copies: 300 buffers made from one 1 MB sound (the way tables copy their sounds) must
// add under 5 % of the 300 MB that 300 separate copies would take. Every operator new of this
// program is counted; resident memory growth is read from /proc as well. The same program checks
// that mixing 64 playing copies allocates nothing.
//
//   build/bin/zem_memory_bench
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/NullPlatform.h"
#include "sound/SoundEngine.h"

// The replacement operator delete frees what the replacement operator new took from malloc;
// GCC cannot see that pairing once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> allocations{0};
}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int Copies = 300;
constexpr uint32_t SoundBytes = 1 << 20;  // 1 MiB of 22,050 Hz mono 16-bit samples

int64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<int64_t>(resident) * 4096;
}

// Writes the sound to a new file of its own; empty when that fails.
std::filesystem::path WriteSound() {
  std::string path = (std::filesystem::temp_directory_path() / "zem-memory-bench-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  std::vector<uint8_t> file;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  put(36 + SoundBytes, 4);
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4), put(1, 2), put(1, 2), put(22050, 4), put(44100, 4), put(2, 2), put(16, 2);
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  put(SoundBytes, 4);
  for (uint32_t i = 0; i < SoundBytes / 2; ++i) put((i * 97) & 0x3FFF, 2);
  const bool written = write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
  close(fd);
  if (!written) {
    std::filesystem::remove(path);
    return {};
  }
  return path;
}

void BM_ThreeHundredCopiesOfOneSound(benchmark::State& state) {
  std::filesystem::path path = WriteSound();
  platform::NullPlatform platform;
  zem::SoundEngine engine(platform);
  zem::BufferDescription desc;
  desc.flags = zem::CapsFrequency | zem::CapsPan | zem::CapsVolume;
  zem::SoundHandle original;
  if (path.empty() || engine.CreateFromFile(path, "memory.wav", desc, original) != zem::DsOk) {
    state.SkipWithError(path.empty() ? "cannot write the sound" : engine.LastError().c_str());
    if (!path.empty()) std::filesystem::remove(path);
    return;
  }
  int64_t extraBytes = 0, residentGrowth = 0, mixAllocations = 0;
  for (auto _ : state) {
    std::vector<zem::SoundHandle> copies;
    int64_t before = liveBytes.load(), residentBefore = ResidentBytes();
    copies.resize(Copies);
    for (zem::SoundHandle& copy : copies) engine.Duplicate(original, desc, copy);
    extraBytes = liveBytes.load() - before;
    residentGrowth = ResidentBytes() - residentBefore;

    for (int i = 0; i < 64; ++i) {
      copies[static_cast<size_t>(i)].SetFrequency(11025 + 500 * i);
      copies[static_cast<size_t>(i)].Play(zem::PlayLooping);
    }
    std::vector<float> out(512);
    int64_t allocationsBefore = allocations.load();
    for (int block = 0; block < 100; ++block) engine.Mix(out.data(), 256);
    mixAllocations = allocations.load() - allocationsBefore;
  }
  const double whole = static_cast<double>(Copies) * SoundBytes;
  state.counters["extra_bytes"] = static_cast<double>(extraBytes);
  state.counters["bytes_per_copy"] = static_cast<double>(extraBytes) / Copies;
  state.counters["extra_percent"] = 100.0 * static_cast<double>(extraBytes) / whole;
  state.counters["rss_growth_percent"] = 100.0 * static_cast<double>(residentGrowth) / whole;
  state.counters["allocations_in_mix"] = static_cast<double>(mixAllocations);
  std::filesystem::remove(path);
}
BENCHMARK(BM_ThreeHundredCopiesOfOneSound)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
