// Measures the processor time of a loop that does nothing but yield on the SDL platform, as every
// waiting loop of the game does: zem-yield-cpu [seconds]. Prints the share of one core it used,
// counted after a first second of yielding (the window system's start-up work is left out).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Sdl.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The time the scheduler has run this thread, in seconds (/proc's own nanosecond count, which is
// exact where getrusage may sample).
double RunSeconds() {
  std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
  if (f == nullptr) return 0;
  unsigned long long ns = 0;
  if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
  std::fclose(f);
  return ns / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  std::string error;
  auto platform = platform::CreateSdlPlatform(".", error);
  if (!platform) {
    std::fprintf(stderr, "zem-yield-cpu: no window: %s\n", error.c_str());
    return 1;
  }
  const auto warmUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < warmUp) platform->Yield();
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  const double runStart = RunSeconds();
  long yields = 0;
  double wall = 0;
  while (wall < seconds && !platform->QuitRequested()) {
    platform->Yield();
    ++yields;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double cpu = CpuSeconds() - cpuStart;
  const double run = RunSeconds() - runStart;
  if (yields == 0) {
    std::fprintf(stderr, "zem-yield-cpu: the window was closed before the measurement\n");
    return 1;
  }
  std::printf("%ld yields in %.2f s (%.3f ms each); getrusage %.2f %% of one core, "
              "scheduler run time %.2f %%\n",
              yields, wall, 1000 * wall / yields, 100 * cpu / wall, 100 * run / wall);
  return 0;
}
