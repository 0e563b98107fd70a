// Building a large table from its source: 100 sounds (20 MB of samples) and 300 cells with their
// own sounds, against the floor of reading the same WAV files and writing their bytes once. The
// build's counter build_over_reference is the ratio of the two, timed in the same process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/SoundConvert.h"
#include "authoring/TableSource.h"
#include "tables/TableWriter.h"

namespace {

constexpr size_t SampleBytes = 20u << 20;
constexpr int SoundCount = 100;
constexpr int SourceCount = 300;

struct BigSource {
  std::filesystem::path folder;
  std::filesystem::path source;
  std::vector<std::filesystem::path> wavs;
  explicit BigSource(uint32_t rate, uint16_t channels) {
    folder = std::filesystem::temp_directory_path() /
             ("zem-build-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rate));
    std::filesystem::create_directories(folder);
    // Each sound holds 1/100 of the samples at 22,050 Hz mono, whatever its file's format.
    const size_t frames = SampleBytes / SoundCount / 2 * rate / zem::TableSampleRate;
    std::string text = "title = \"Big\"\nBallsPerGame = 3\ngrid = '''\n";
    for (int y = 0; y < 37; ++y) {
      std::string row(37, '.');
      for (int x = 0; x < 37; ++x) {
        if (x + 37 * y < SourceCount * 4 && (x + 37 * y) % 4 == 0) row[static_cast<size_t>(x)] = 'A';
      }
      text += row + "\n";
    }
    text += "'''\n[legend]\nA = { kind = \"AmbientSound\", sourceName = \"src\", option = 1 }\n";
    for (int n = 0; n < SourceCount; ++n) {
      const int i = n * 4;
      text += "[[cell]]\nat = [" + std::to_string(i % 37) + ", " + std::to_string(i / 37) +
              "]\nsoundName = \"sound" + std::to_string(n % SoundCount) + "\"\n";
    }
    for (int s = 0; s < SoundCount; ++s) {
      std::vector<uint8_t> pcm(frames * 2 * channels);
      for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7 + s);
      std::vector<uint8_t> wav = zem::WavOfTableSamples(pcm);
      // Rewrite the format fields for other rates and channel counts.
      auto put32 = [&wav](size_t at, uint32_t v) { for (int k = 0; k < 4; ++k) wav[at + k] = static_cast<uint8_t>(v >> (8 * k)); };
      auto put16 = [&wav](size_t at, uint16_t v) { wav[at] = static_cast<uint8_t>(v); wav[at + 1] = static_cast<uint8_t>(v >> 8); };
      put16(22, channels);
      put32(24, rate);
      put32(28, rate * 2 * channels);
      put16(32, static_cast<uint16_t>(2 * channels));
      const std::filesystem::path wavPath = folder / ("sound" + std::to_string(s) + ".wav");
      std::ofstream(wavPath, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                      static_cast<std::streamsize>(wav.size()));
      wavs.push_back(wavPath);
      text += "[[sounds]]\nname = \"sound" + std::to_string(s) + "\"\nfile = \"sound" + std::to_string(s) + ".wav\"\n";
    }
    source = folder / "table.toml";
    std::ofstream(source) << text;
  }
  ~BigSource() { std::filesystem::remove_all(folder); }
};

BigSource& Plain() {
  static BigSource source(zem::TableSampleRate, 1);
  return source;
}

void Build(const BigSource& s) {
  zem::SourceBuildResult r = zem::BuildTableSourceFile(s.source);
  const auto& built = std::get<zem::TableBuild>(r);
  zem::WriteFileAtomically(s.folder / "big.qmt", zem::WriteTable(built.Info, built.Cells));
}

// The floor: read every WAV file and write their bytes once, as one file.
void ReadAndWrite(const BigSource& s) {
  std::vector<uint8_t> all;
  for (const auto& path : s.wavs) {
    std::ifstream in(path, std::ios::binary);
    const auto size = static_cast<size_t>(std::filesystem::file_size(path));
    const size_t at = all.size();
    all.resize(at + size);
    in.read(reinterpret_cast<char*>(all.data() + at), static_cast<std::streamsize>(size));
  }
  zem::WriteFileAtomically(s.folder / "copy.bin", all);
}

double Seconds(void (*f)(const BigSource&), const BigSource& s) {
  const auto start = std::chrono::steady_clock::now();
  f(s);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BuildTable(benchmark::State& state) {
  const BigSource& s = Plain();
  {
    zem::SourceBuildResult r = zem::BuildTableSourceFile(s.source);
    if (auto* e = std::get_if<zem::SourceError>(&r)) {
      state.SkipWithError(e->message.c_str());
      return;
    }
  }
  double build = 0, reference = 0;
  for (auto _ : state) {
    build += Seconds(Build, s);
    state.PauseTiming();
    reference += Seconds(ReadAndWrite, s);  // interleaved, so both meet the same machine
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SampleBytes));
  state.counters["build_over_reference"] = build / reference;
}
BENCHMARK(BM_BuildTable)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadWavsAndWriteOnce(benchmark::State& state) {
  const BigSource& s = Plain();
  for (auto _ : state) ReadAndWrite(s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SampleBytes));
}
BENCHMARK(BM_ReadWavsAndWriteOnce)->Unit(benchmark::kMillisecond);

// The same table from 44,100 Hz stereo files: every sound mixed down and resampled.
void BM_BuildTableResampling(benchmark::State& state) {
  static BigSource s(44100, 2);
  for (auto _ : state) Build(s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SampleBytes));
}
BENCHMARK(BM_BuildTableResampling)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
