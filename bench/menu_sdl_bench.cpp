// The menus on the real SDL path, in a virtual X display with SDL's dummy audio driver:
//
//   xvfb-run -a -s "-screen 0 800x600x24" env SDL_AUDIODRIVER=dummy build/bin/zem_menu_sdl_bench
//
// BM_MenuCpuShare: the program as a player meets it, driven with XTest through the whole menu
// path: logo, main menu, table selection, options, a game, back to the options and the main menu,
// and shut down through the exit sequence. While each menu waits for a key, the processor time of
// the game's thread is taken over a few seconds, beside a bare loop that only waits 1 ms at a
// time, run on another thread over the same seconds and kept on the same processor (three
// windows, the median ratio's counting). Counters: the shares of one core in percent (the bare
// loop's as the mean of its three runs) and the highest ratio of a menu to its bare loop (the
// target is at most 1.2); for comparison also the ratio of a loop that only calls the platform's
// Yield to the bare loop, in turns on one thread.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "SdlBenchSupport.h"
#include "platform/Sdl.h"
#include "program/Program.h"
#include "settings/Registry.h"
#include "shell/Initialization.h"
#include "sound/MenuState.h"

namespace {

using zem::bench::CurrentTid;
// How long a key is held.
constexpr int HoldMs = 200;

constexpr double MeasureSeconds = 6.0;
constexpr int Windows = 3;  // of MeasureSeconds / Windows each, the median ratio's counting

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

void BM_MenuCpuShare(benchmark::State& state) {
  for (auto _ : state) {
    zem::bench::XTestKeyboard keys;
    if (!keys.Usable()) {
      state.SkipWithError("no X display or no XTest (run under xvfb-run)");
      return;
    }
    const zem::bench::SideBySide yieldTurns = zem::bench::YieldBesideBareLoop(3, 1.0);

    std::string error;
    std::string folder = (std::filesystem::temp_directory_path() / "zem-menu-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return;
    auto sdl = platform::CreateSdlPlatform(ZEM_PROGRAM_DIR, error);
    if (!sdl) {
      state.SkipWithError(("no window: " + error).c_str());
      return;
    }
    zem::Program p(*sdl);
    p.Settings.StorePath = std::filesystem::path(folder) / "settings.toml";
    p.Menu.UserTablesFolder = std::filesystem::path(folder) / "tables";
    const pid_t gameTid = CurrentTid();
    zem::bench::SideBySide mainShares, tablesShares, optionsShares;
    std::thread side([&] {
      std::system("xdotool search --sync --onlyvisible --name '^Zem Pinball Vantor$' windowfocus "
                  "--sync >/dev/null 2>&1");
      // The logo, the start loop and the main menu's opening, then the menu waits.
      Sleep(14);
      mainShares = zem::bench::MedianShareBesideBareLoop(gameTid, Windows, MeasureSeconds / Windows);
      keys.Tap(XK_Return, HoldMs);  // Start: the loop fades, the table selection opens
      Sleep(10);
      tablesShares = zem::bench::MedianShareBesideBareLoop(gameTid, Windows, MeasureSeconds / Windows);
      keys.Tap(XK_Return, HoldMs);  // the table loads, the options menu fades in and opens
      Sleep(12);
      optionsShares = zem::bench::MedianShareBesideBareLoop(gameTid, Windows, MeasureSeconds / Windows);
      keys.Tap(XK_Return, HoldMs);  // Play
      Sleep(4);
      keys.Tap(XK_Escape, HoldMs);  // give the game up; the options menu opens again
      Sleep(12);
      keys.Tap(XK_Escape, HoldMs);  // leave the options; the main menu opens again
      Sleep(10);
      keys.Tap(XK_Escape, HoldMs);  // the exit sequence
    });
    const int code = zem::Main(p);
    side.join();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (code != 0) {
      state.SkipWithError("the program did not end through its exit sequence");
      return;
    }
    // Each menu against the bare loop of its own seconds; the busiest of the three counts.
    state.counters["bare_loop_pct"] = 100 * (mainShares.bare + tablesShares.bare + optionsShares.bare) / 3;
    state.counters["yield_loop_ratio"] = yieldTurns.Ratio();
    state.counters["main_menu_pct"] = 100 * mainShares.thread;
    state.counters["tables_pct"] = 100 * tablesShares.thread;
    state.counters["options_pct"] = 100 * optionsShares.thread;
    state.counters["ratio"] = std::max({mainShares.Ratio(), tablesShares.Ratio(), optionsShares.Ratio()});
  }
}
BENCHMARK(BM_MenuCpuShare)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
