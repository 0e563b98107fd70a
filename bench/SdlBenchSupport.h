// What the benchmarks on the real SDL path share: clocks of the wall and of one thread's run time,
// and keys sent through XTest (the X server's own input path, as a keyboard would), loaded from the
// library that xdotool brings along.
#pragma once

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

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
