// Measures the processor time of a loop that does nothing but yield on the SDL platform, as every
// waiting loop of the game does, beside a bare loop that only waits 1 ms at a time, in turns in
// the same process: zem-yield-cpu [seconds per turn] [turns]. Prints each turn's shares of one
// core (the scheduler's own run time of this thread) and the median ratio; the window's start-up
// work is left out by a first second of yielding.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../SdlBenchSupport.h"

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const int turns = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string error;
  auto platform = platform::CreateSdlPlatform(ZEM_PROGRAM_DIR, error);
  if (!platform) {
    std::fprintf(stderr, "zem-yield-cpu: no window: %s\n", error.c_str());
    return 1;
  }
  zem::bench::LoopShare(1.0, [&] { platform->Yield(); });
  std::vector<zem::bench::SideBySide> taken;
  for (int turn = 0; turn < turns && !platform->QuitRequested(); ++turn) {
    taken.push_back(zem::bench::YieldTurnBesideBareLoop(*platform, seconds));
    std::printf("bare loop %.2f %%, yield loop %.2f %% of one core: %.2f×\n", 100 * taken.back().bare,
                100 * taken.back().thread, taken.back().Ratio());
  }
  if (taken.empty()) return 1;
  std::printf("median ratio %.2f×\n", zem::bench::MedianRatio(taken).Ratio());
  return 0;
}
