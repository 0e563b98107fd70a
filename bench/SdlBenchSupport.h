// What the benchmarks on the real SDL path share: clocks of the wall and of one thread's run time,
// processor shares beside a bare 1 ms loop, and keys sent through XTest (the X server's own input
// path, as a keyboard would), loaded from the library that xdotool brings along.
#pragma once

#include <dlfcn.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Sdl.h"

namespace zem::bench {

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The scheduler's run time of one thread of this process, in nanoseconds.
inline int64_t ThreadRunNs(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  unsigned long long ns = 0;
  if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
  std::fclose(f);
  return static_cast<int64_t>(ns);
}

inline pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The share of one core this thread used while it ran body over and over for seconds.
template <class Body>
double LoopShare(double seconds, Body body) {
  const int64_t start = NowNs();
  const int64_t runStart = ThreadRunNs(CurrentTid());
  while (NowNs() - start < static_cast<int64_t>(seconds * 1e9)) body();
  return static_cast<double>(ThreadRunNs(CurrentTid()) - runStart) / static_cast<double>(NowNs() - start);
}

// The reference of the processor shares: a loop that only waits 1 ms at a time.
inline double BareLoopShare(double seconds) {
  return LoopShare(seconds, [] { poll(nullptr, 0, 1); });
}

// Keeps thread tid and the calling thread on one processor while it lives, then gives both back
// the processors they had. Two loops measured side by side then share one processor, its caches
// and whatever else runs on it, instead of two that differ by chance: on a shared virtual machine
// two processors differ by more than the loops do.
class OneProcessor {
 public:
  explicit OneProcessor(pid_t tid) : tid_(tid) {
    kept_ = sched_getaffinity(tid_, sizeof tidMask_, &tidMask_) == 0 &&
            sched_getaffinity(0, sizeof ownMask_, &ownMask_) == 0;
    if (!kept_) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(tid_, sizeof one, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() {
    if (!kept_) return;
    sched_setaffinity(tid_, sizeof tidMask_, &tidMask_);
    sched_setaffinity(0, sizeof ownMask_, &ownMask_);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  pid_t tid_;
  cpu_set_t tidMask_{}, ownMask_{};
  bool kept_ = false;
};

// The share of one core that thread tid used over the next seconds, and the bare loop's, run on
// this thread over the same seconds and on the same processor: both see the machine as it is at
// that moment.
struct SideBySide {
  double thread = 0;
  double bare = 0;
  double Ratio() const { return bare > 0 ? thread / bare : 0; }
};
inline SideBySide ShareBesideBareLoop(pid_t tid, double seconds) {
  const OneProcessor together(tid);
  const int64_t start = NowNs();
  const int64_t runStart = ThreadRunNs(tid);
  SideBySide shares;
  shares.bare = BareLoopShare(seconds);
  shares.thread = static_cast<double>(ThreadRunNs(tid) - runStart) / static_cast<double>(NowNs() - start);
  return shares;
}

// The window of the median ratio, so that a burst of other work on the machine in one window
// does not decide the figure.
inline SideBySide MedianRatio(std::vector<SideBySide> taken) {
  if (taken.empty()) return {};
  std::sort(taken.begin(), taken.end(),
            [](const SideBySide& a, const SideBySide& b) { return a.Ratio() < b.Ratio(); });
  return taken[taken.size() / 2];
}

// ShareBesideBareLoop over several windows of seconds each: the window of the median ratio.
inline SideBySide MedianShareBesideBareLoop(pid_t tid, int windows, double seconds) {
  std::vector<SideBySide> taken;
  for (int i = 0; i < windows; ++i) taken.push_back(ShareBesideBareLoop(tid, seconds));
  return MedianRatio(std::move(taken));
}

// A loop that only calls the platform's Yield, in turn with the bare loop on this thread, for
// seconds each: thread is the yield loop's share.
inline SideBySide YieldTurnBesideBareLoop(platform::Platform& platform, double seconds) {
  SideBySide shares;
  shares.bare = BareLoopShare(seconds);
  shares.thread = LoopShare(seconds, [&] { platform.Yield(); });
  return shares;
}

// For comparison: the SDL platform's Yield with its window open and nothing else, in turns with
// the bare loop after a first second that leaves the window's start-up work out; the turn of the
// median ratio, or nothing without a window.
inline SideBySide YieldBesideBareLoop(int turns, double seconds) {
  std::string error;
  auto sdl = platform::CreateSdlPlatform(ZEM_PROGRAM_DIR, error);
  if (!sdl) return {};
  LoopShare(1.0, [&] { sdl->Yield(); });
  std::vector<SideBySide> taken;
  for (int i = 0; i < turns; ++i) taken.push_back(YieldTurnBesideBareLoop(*sdl, seconds));
  return MedianRatio(std::move(taken));
}

class XTestKeyboard {
 public:
  XTestKeyboard() {
    display_ = XOpenDisplay(nullptr);
    library_ = dlopen("libXtst.so.6", RTLD_NOW);
    if (library_ != nullptr) fake_ = reinterpret_cast<FakeKeyFn>(dlsym(library_, "XTestFakeKeyEvent"));
  }
  ~XTestKeyboard() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (library_ != nullptr) dlclose(library_);
  }
  XTestKeyboard(const XTestKeyboard&) = delete;
  XTestKeyboard& operator=(const XTestKeyboard&) = delete;

  bool Usable() const { return display_ != nullptr && fake_ != nullptr; }
  void Send(KeySym key, bool down) {
    fake_(display_, XKeysymToKeycode(display_, key), down ? True : False, 0);
    XFlush(display_);
  }
  // Presses key, holds it holdMs, lets it go.
  void Tap(KeySym key, int holdMs) {
    Send(key, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    Send(key, false);
  }

 private:
  using FakeKeyFn = int (*)(Display*, unsigned int, int, unsigned long);
  Display* display_ = nullptr;
  void* library_ = nullptr;
  FakeKeyFn fake_ = nullptr;
};

}  // namespace zem::bench
