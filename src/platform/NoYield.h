// Scopes that must not yield, and the check every yield makes as it begins. A yield lets time
// pass and may end the program (ProgramEnd unwinds from it), so it must never happen while the
// sound engine's lock is held, inside the mixer, or where code has said it must not wait. Debug
// builds check it on every yield, as AssertLocked checks the engine lock; with NDEBUG both the
// scope and the check compile to nothing.
#pragma once

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>
#endif

namespace platform {

// Marks the code it spans, on the thread that opened it, as code that must not yield; what names
// the scope in the check's message ("the mixer"). Scopes nest and close in the order they opened.
// The sound engine's lock holds one, the platform opens one around every call into the audio
// source, and any code that must not wait may open its own.
class NoYieldScope {
 public:
#ifndef NDEBUG
  explicit NoYieldScope(const char* what) noexcept : what_(what), outer_(innermost_) {
    innermost_ = this;
  }
  ~NoYieldScope() { innermost_ = outer_; }
#else
  explicit NoYieldScope(const char*) noexcept {}
#endif
  NoYieldScope(const NoYieldScope&) = delete;
  NoYieldScope& operator=(const NoYieldScope&) = delete;

  // The name of the innermost scope open on the calling thread; nullptr when none is (always in
  // release builds).
  static const char* Innermost() noexcept {
#ifndef NDEBUG
    return innermost_ != nullptr ? innermost_->what_ : nullptr;
#else
    return nullptr;
#endif
  }

 private:
#ifndef NDEBUG
  const char* what_;
  const NoYieldScope* outer_;
  static inline thread_local const NoYieldScope* innermost_ = nullptr;
#endif
};

// Debug builds: aborts, naming the innermost scope, when the calling thread is inside a
// NoYieldScope. The program's Yield calls it first, so every yield passes through it.
inline void AssertMayYield() {
#ifndef NDEBUG
  if (const char* what = NoYieldScope::Innermost()) {
    std::fprintf(stderr, "yield inside a scope that must not yield: %s\n", what);
    std::abort();
  }
#endif
}

}  // namespace platform
