// Mixing cost of 64 playing voices (22,050 Hz mono 16-bit sources at assorted playback rates of
// 11,025..47,050 Hz and assorted pans) into 44,100 Hz stereo, in blocks of one device period:
// our mixer, and the same workload through OpenAL Soft's loopback device with its cubic
// resampler, side by side in one run.
//
//   build/bin/zem_mixer_bench --benchmark_counters_tabular=true
//
// Counters: ns_per_voice_frame (nanoseconds per voice per output frame) and core_percent (percent
// of one core spent to keep up with real time). BM_SoftClip times the output stage alone on one
// period of a quiet mix (never past the clip threshold) and of a loud one (mostly past it).
// BM_OurMixerByKind is BM_OurMixer with the player's volumes by kind, mono and balance set: its
// cost against the defaults' is printed as a ratio at the end.
#include <benchmark/benchmark.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/NullPlatform.h"
#include "sound/Mixer.h"
#include "sound/SoundEngine.h"

namespace {

constexpr int Voices = 64;
constexpr int OutputRate = 44100;
constexpr int SourceRate = 22050;
constexpr int SourceFrames = SourceRate * 2;  // 2 s of sound, looping
constexpr int Period = 256;                   // output frames per block

// Voice i's playback rate (11,025..47,050 Hz) and pan (-9,000..9,000), spread over the ranges.
int FrequencyOf(int i) { return 11025 + (47050 - 11025) * i / (Voices - 1); }
int PanOf(int i) { return -9000 + 18000 * ((i * 37) % Voices) / (Voices - 1); }

// A tone with some overtones and a slow swell, so no sample repeats in a simple pattern.
std::vector<int16_t> SourceSamples() {
  std::vector<int16_t> s(SourceFrames);
  for (int i = 0; i < SourceFrames; ++i) {
    double t = static_cast<double>(i) / SourceRate;
    double v = 0.5 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1330 * t) +
               0.1 * std::sin(2 * std::numbers::pi * 4410 * t);
    s[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(v * (0.6 + 0.4 * std::sin(t)) * 20000));
  }
  return s;
}

void Report(benchmark::State& state) {
  const double frames = static_cast<double>(state.iterations()) * Period;
  state.counters["ns_per_voice_frame"] =
      benchmark::Counter(frames * Voices * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Seconds of CPU per second of sound, as a percent of one core.
  state.counters["core_percent"] = benchmark::Counter(
      frames / OutputRate / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<int64_t>(frames) * Voices);
}

// Our mixer over the 64 voices; byKind: the voices spread over the five kinds of sound, each kind
// at a gain of its own (one of them above full), the output mono and off centre.
void RunOurMixer(benchmark::State& state, bool byKind) {
  platform::NullPlatform platform;
  zem::SoundEngine engine(platform);
  std::vector<int16_t> samples = SourceSamples();
  auto bytes = std::make_shared<const std::vector<uint8_t>>(
      reinterpret_cast<const uint8_t*>(samples.data()),
      reinterpret_cast<const uint8_t*>(samples.data() + samples.size()));
  zem::BufferDescription desc;
  desc.flags = zem::CapsFrequency | zem::CapsPan | zem::CapsVolume;
  std::vector<zem::SoundHandle> voices(Voices);
  for (int i = 0; i < Voices; ++i) {
    zem::SoundHandle& h = voices[static_cast<size_t>(i)];
    engine.CreateShared(desc, {bytes, 0, bytes->size()}, "bench", h);
    h.SetFrequency(FrequencyOf(i));
    h.SetPan(PanOf(i));
    h.SetVolume(-600);
    h.SetCurrentPosition((i * 1234 % SourceFrames) * 2);
    if (byKind) h.SetKind(static_cast<zem::SoundKind>(i % zem::SoundKindCount));
    h.Play(zem::PlayLooping);
  }
  if (byKind) {
    engine.SetKindGains({zem::GainOfDecibels(-12), zem::GainOfDecibels(4), zem::GainOfDecibels(-20),
                         zem::GainOfDecibels(-2), zem::GainOfDecibels(6)});
    engine.SetOutputStage(zem::OutputStageOf(true, 3));
  }
  std::vector<float> out(2 * Period);
  for (auto _ : state) {
    engine.Mix(out.data(), Period);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Report(state);
}
void BM_OurMixer(benchmark::State& state) { RunOurMixer(state, false); }
BENCHMARK(BM_OurMixer);
void BM_OurMixerByKind(benchmark::State& state) { RunOurMixer(state, true); }
BENCHMARK(BM_OurMixerByKind);

// The soft clip of one period of stereo frames whose peak is state.range(0) percent of full scale.
void BM_SoftClip(benchmark::State& state) {
  const float peak = static_cast<float>(state.range(0)) / 100.0f;
  std::vector<float> mix(2 * Period);
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = peak * std::sin(0.37f * static_cast<float>(i));
  std::vector<float> out(mix.size());
  for (auto _ : state) {
    std::copy(mix.begin(), mix.end(), out.begin());
    zem::SoftClipSamples(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_SoftClip)->Arg(50)->Arg(200);

// The same 64 voices through OpenAL Soft, rendered by its loopback device.
void BM_OpenAlSoftLoopback(benchmark::State& state) {
  auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto formatSupported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
      alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (openLoopback == nullptr || formatSupported == nullptr || render == nullptr) {
    state.SkipWithError("ALC_SOFT_loopback is not available");
    return;
  }
  ALCdevice* device = openLoopback(nullptr);
  if (device == nullptr || !formatSupported(device, OutputRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
    state.SkipWithError("no 44,100 Hz stereo float loopback device");
    return;
  }
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, OutputRate, ALC_HRTF_SOFT, ALC_FALSE,
                               ALC_MONO_SOURCES, Voices, 0};
  ALCcontext* context = alcCreateContext(device, attributes);
  alcMakeContextCurrent(context);

  // The cubic resampler, by name.
  ALint resampler = -1;
  auto resamplerName = reinterpret_cast<const ALchar* (*)(ALenum, ALsizei)>(alGetProcAddress("alGetStringiSOFT"));
  if (alIsExtensionPresent("AL_SOFT_source_resampler") && resamplerName != nullptr) {
    ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint i = 0; i < count; ++i) {
      if (std::string(resamplerName(AL_RESAMPLER_NAME_SOFT, i)).find("Cubic") != std::string::npos) resampler = i;
    }
  }
  if (resampler < 0) {
    state.SkipWithError("OpenAL Soft has no cubic resampler");
    return;
  }
  state.SetLabel(std::string("resampler: ") + resamplerName(AL_RESAMPLER_NAME_SOFT, resampler));

  std::vector<int16_t> samples = SourceSamples();
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), SourceRate);
  ALuint sources[Voices];
  alGenSources(Voices, sources);
  for (int i = 0; i < Voices; ++i) {
    ALuint s = sources[i];
    alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, resampler);
    alSourcef(s, AL_PITCH, static_cast<float>(FrequencyOf(i)) / SourceRate);
    alSourcef(s, AL_GAIN, 0.5f);
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    float angle = static_cast<float>(PanOf(i)) / 10000.0f * std::numbers::pi_v<float> / 2;
    alSource3f(s, AL_POSITION, std::sin(angle), 0.0f, -std::cos(angle));
    alSourcei(s, AL_LOOPING, AL_TRUE);
    alSourcei(s, AL_SAMPLE_OFFSET, i * 1234 % SourceFrames);
  }
  alSourcePlayv(Voices, sources);
  if (alGetError() != AL_NO_ERROR) {
    state.SkipWithError("OpenAL Soft refused the sources");
    return;
  }
  std::vector<float> out(2 * Period);
  render(device, out.data(), Period);  // first block outside the timing
  for (auto _ : state) {
    render(device, out.data(), Period);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Report(state);
  ALint playing = 0;
  alGetSourcei(sources[0], AL_SOURCE_STATE, &playing);
  state.counters["still_playing"] = playing == AL_PLAYING ? 1 : 0;

  alDeleteSources(Voices, sources);
  alDeleteBuffers(1, &buffer);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
}
BENCHMARK(BM_OpenAlSoftLoopback);

// The console report, plus the CPU time per block of each side for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      std::string name = run.benchmark_name();
      if (name == "BM_OurMixer" || name.starts_with("BM_OurMixer_")) ours = run.GetAdjustedCPUTime();
      if (name.starts_with("BM_OurMixerByKind")) byKind = run.GetAdjustedCPUTime();
      if (name.starts_with("BM_OpenAlSoftLoopback")) openAl = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double ours = 0;
  double byKind = 0;
  double openAl = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // OpenAL Soft: the cubic resampler also by configuration (a file of our own, made afresh), and
  // quiet.
  std::string config = (std::filesystem::temp_directory_path() / "zem-mixer-bench-XXXXXX").string();
  const int fd = mkstemp(config.data());
  if (fd >= 0) {
    const std::string text = "[general]\nresampler = cubic\nhrtf = false\n";
    if (write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
      setenv("ALSOFT_CONF", config.c_str(), 1);
    }
    close(fd);
  }
  setenv("ALSOFT_LOGLEVEL", "0", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The same figures as the counters, without Google Benchmark's rate units.
  const double blockNs = Period * 1e9 / OutputRate;
  for (auto [name, ns] : {std::pair{"ours", reporter.ours}, std::pair{"OpenAL Soft", reporter.openAl}}) {
    if (ns > 0) {
      std::printf("%-12s %.3f ns per voice per output frame, %.2f %% of one core\n", name,
                  ns / (Voices * Period), 100.0 * ns / blockNs);
    }
  }
  if (reporter.ours > 0 && reporter.byKind > 0) {
    std::printf("gains by kind, mono, balance / defaults (CPU time per block): %.3f\n",
                reporter.byKind / reporter.ours);
  }
  if (reporter.ours > 0 && reporter.openAl > 0) {
    std::printf("ours / OpenAL Soft (CPU time per block): %.3f\n", reporter.ours / reporter.openAl);
  }
  benchmark::Shutdown();
  if (fd >= 0) std::remove(config.c_str());
  return 0;
}
