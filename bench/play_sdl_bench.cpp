// The game on the real SDL path, in a virtual X display with SDL's dummy audio driver:
//
//   xvfb-run -a -s "-screen 0 800x600x24" env SDL_AUDIODRIVER=dummy build/bin/zem_play_sdl_bench
//
// BM_KeyToSound: a flipper key sent with XTest (the X server's own input path, as a keyboard would)
// while a ball is in play, to the first sample of the flipper click leaving the mixer. Everything
// else on the table is silent, so the first sound after a press is the click. 300 presses;
// counters in milliseconds: mean, p99 and max latency, the device period and the target (one
// period + 2 ms).
//
// BM_PlayCpuShare: the processor time of the game's thread while a ball rolls and the table's
// sources play, beside a bare loop that only waits 1 ms at a time, run on another thread over
// the same seconds and kept on the same processor; five windows of two seconds, the one of the
// median ratio counts. Counters: both shares of one core in percent, and their ratio (the target
// is at most 1.2); for comparison also the ratio of a loop that only calls the platform's Yield
// to the bare loop, in turns on one thread.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SdlBenchSupport.h"
#include "platform/Sdl.h"
#include "program/Program.h"
#include "settings/Registry.h"
#include "shell/Initialization.h"
#include "tables/TableWriter.h"

namespace {

using zem::bench::CurrentTid;
using zem::bench::NowNs;
// How long a key is held.
constexpr int HoldMs = 60;

// Between the SDL platform's audio output and the sound engine: notes when sound leaves a
// callback.
class Probe final : public platform::AudioSource {
 public:
  explicit Probe(platform::AudioSource& engine) : engine_(engine) {}
  void Mix(float* frames, int frameCount) override {
    engine_.Mix(frames, frameCount);
    bool sound = false;
    for (int i = 0; i < 2 * frameCount && !sound; ++i) sound = frames[i] != 0.0f;
    const int64_t now = NowNs();
    if (sound) {
      lastSoundNs.store(now);
      if (armed.exchange(false)) heardNs.store(now);
    }
  }
  std::atomic<bool> armed{false};
  std::atomic<int64_t> heardNs{0};
  std::atomic<int64_t> lastSoundNs{0};

 private:
  platform::AudioSource& engine_;
};

// The SDL platform with a probe between its audio output and the engine.
class ProbedPlatform final : public platform::Platform {
 public:
  explicit ProbedPlatform(std::unique_ptr<platform::Platform> inner)
      : Platform(inner->ProgramFolder()), inner_(std::move(inner)) {}
  uint32_t Ticks() override { return inner_->Ticks(); }
  void Yield() override { inner_->Yield(); }
  bool QuitRequested() const override { return inner_->QuitRequested(); }
  std::unique_ptr<platform::KeyboardDevice> CreateKeyboard() override {
    return inner_->CreateKeyboard();
  }
  bool StartAudio(platform::AudioSource& source, platform::AudioFormat& opened,
                  std::string& error) override {
    probe_ = std::make_unique<Probe>(source);
    const bool ok = inner_->StartAudio(*probe_, opened, error);
    format = opened;
    return ok;
  }
  void StopAudio() override { inner_->StopAudio(); }
  void ClipboardClear() override { inner_->ClipboardClear(); }
  void ClipboardSetText(const std::string& text) override { inner_->ClipboardSetText(text); }
  std::string ClipboardGetText() override { return inner_->ClipboardGetText(); }
  Probe* probe() { return probe_.get(); }
  platform::AudioFormat format;  // as the output opened (read after the game)

 protected:
  // The inner platform shows the box (its own trace has the message; this one's too).
  bool ShowMessageBox(const platform::Message& message, bool) override {
    inner_->MessageBox(message);
    return false;
  }

 private:
  std::unique_ptr<platform::Platform> inner_;
  std::unique_ptr<Probe> probe_;
};

std::vector<uint8_t> Pattern(size_t n, bool silent) {
  std::vector<uint8_t> bytes(n, 0);
  if (!silent) {
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  }
  return bytes;
}

// A table without walls: the edge clamp turns the ball at the sides, so it rolls for ever. A
// flipper zone lies at (0, 0), where the ball never goes, so its keys (LCtrl, RCtrl) only click.
// quiet: the ball, the serve and the launch are silent and nothing else sounds; otherwise the
// ball rolls with the game's own sound and three ambience loops play.
std::filesystem::path WriteTable(const std::filesystem::path& folder, bool quiet) {
  zem::TableInfo info;
  zem::Grid cells{};
  auto at = [&](int x, int y) -> zem::Cell& { return cells[static_cast<size_t>(x + zem::GridSize * y)]; };
  info.BallsPerGame = 1;
  info.title = quiet ? "Quiet" : "Loud";
  zem::AddTableSound(info, "silence", Pattern(4410, true));
  zem::AddTableSound(info, "amb", Pattern(44100, false));
  if (quiet) {
    info.BallSoundName = info.ReadySoundName = info.LaunchSoundName = "silence";
  } else {
    for (int i = 0; i < 3; ++i) {
      zem::Cell& a = at(0, 10 + i);
      a.kind = static_cast<int16_t>(zem::CellKind::AmbientSound);
      a.option = 1;
      a.sourceName = a.soundName = "amb";
    }
  }
  info.Slope = 0.1f;
  zem::Cell& start = at(18, 20);
  start.kind = static_cast<int16_t>(zem::CellKind::BallStart);
  start.params[1] = 1;  // up-right
  zem::Cell& zone = at(0, 0);
  zone.kind = static_cast<int16_t>(zem::CellKind::FlipperZone);
  zone.params[1] = 1;
  zone.params[2] = 29;   // LCtrl
  zone.params[11] = 157; // RCtrl
  const auto file = folder / (std::string(quiet ? "quiet" : "loud") + ".qmt");
  zem::WriteTableFile(file, info, cells);
  return file;
}

// Runs one game of the table on the main thread while driver(platform) runs beside it; the
// driver ends the game with Escape. Returns false when there is no window or no XTest.
template <class Driver>
bool PlayWith(benchmark::State& state, bool quiet, platform::AudioFormat& opened, Driver driver) {
  zem::bench::XTestKeyboard keys;
  if (!keys.Usable()) {
    state.SkipWithError("no X display or no XTest (run under xvfb-run)");
    return false;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "zem-sdl-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return false;
  const auto table = WriteTable(folder, quiet);
  std::string error;
  auto sdl = platform::CreateSdlPlatform(ZEM_PROGRAM_DIR, error);
  if (!sdl) {
    state.SkipWithError(("no window: " + error).c_str());
    return false;
  }
  ProbedPlatform probed(std::move(sdl));
  zem::Program p(probed);
  p.Settings.StorePath = std::filesystem::path(folder) / "settings.toml";
  const zem::DirectGame game{table.string(), std::nullopt, std::nullopt};
  const pid_t gameTid = CurrentTid();
  std::thread side([&] {
    // The window appears, gets the keyboard, and the ball is launched.
    std::system("xdotool search --sync --onlyvisible --name '^Zem Pinball Vantor$' windowfocus "
                "--sync >/dev/null 2>&1");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    keys.Tap(XK_space, HoldMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    driver(keys, probed, gameTid);
    keys.Tap(XK_Escape, HoldMs);
  });
  zem::Main(p, &game);
  side.join();
  opened = probed.format;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return true;
}

double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

void BM_KeyToSound(benchmark::State& state) {
  constexpr int Presses = 300;
  for (auto _ : state) {
    std::vector<double> latencies;
    int missed = 0;
    platform::AudioFormat opened;
    const bool played = PlayWith(state, true, opened, [&](zem::bench::XTestKeyboard& keys, ProbedPlatform& probed, pid_t) {
      Probe* probe = probed.probe();
      for (int i = 0; i < Presses && probe != nullptr; ++i) {
        const KeySym key = i % 2 ? XK_Control_R : XK_Control_L;
        // Wait for silence (the last click over), then press and time the click; the pause varies
        // so that presses fall anywhere in the device period.
        while (NowNs() - probe->lastSoundNs.load() < 30'000'000) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(7000 + 613 * (i % 17)));
        probe->heardNs.store(0);
        probe->armed.store(true);
        const int64_t sent = NowNs();
        keys.Send(key, true);
        while (probe->heardNs.load() == 0 && NowNs() - sent < 500'000'000) {
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        const int64_t heard = probe->heardNs.load();
        if (heard == 0) {
          ++missed;
          probe->armed.store(false);
        } else {
          latencies.push_back(static_cast<double>(heard - sent) / 1e6);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        keys.Send(key, false);
      }
    });
    if (!played) return;
    if (latencies.empty()) {
      state.SkipWithError("no click was heard");
      return;
    }
    double sum = 0;
    for (double l : latencies) sum += l;
    const double periodMs = 1000.0 * opened.periodFrames / opened.sampleRate;
    state.counters["presses"] = static_cast<double>(latencies.size());
    state.counters["missed"] = missed;
    state.counters["mean_ms"] = sum / static_cast<double>(latencies.size());
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
    state.counters["period_ms"] = periodMs;
    state.counters["target_p99_ms"] = periodMs + 2.0;
  }
}
BENCHMARK(BM_KeyToSound)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlayCpuShare(benchmark::State& state) {
  constexpr double Seconds = 10.0;
  constexpr int Windows = 5;
  for (auto _ : state) {
    const zem::bench::SideBySide yieldTurns = zem::bench::YieldBesideBareLoop(3, 1.0);
    zem::bench::SideBySide shares;
    platform::AudioFormat opened;
    const bool played = PlayWith(state, false, opened, [&](zem::bench::XTestKeyboard&, ProbedPlatform&, pid_t game) {
      std::this_thread::sleep_for(std::chrono::seconds(1));  // the rolling has started
      shares = zem::bench::MedianShareBesideBareLoop(game, Windows, Seconds / Windows);
    });
    if (!played) return;
    state.counters["bare_loop_pct"] = 100 * shares.bare;
    state.counters["yield_loop_ratio"] = yieldTurns.Ratio();
    state.counters["game_loop_pct"] = 100 * shares.thread;
    state.counters["ratio"] = shares.Ratio();
  }
}
BENCHMARK(BM_PlayCpuShare)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
