// A Program on the headless platform for tests, with the build's program folder (generated sounds)
// and the trace kept in memory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Headless.h"
#include "program/Program.h"

namespace zem::test {

// The build's program folder, where the generated sounds lie.
std::filesystem::path ProgramDir();

struct TestProgram {
  explicit TestProgram(platform::HeadlessOptions options = {},
                       std::filesystem::path programFolder = ProgramDir());
  ~TestProgram();
  platform::HeadlessPlatform platform;
  Program p;
  // A settings store of this program's own, empty at the start and removed at the end, so tests
  // never read or write the user's; the cache of stretched speech lies in it too.
  std::filesystem::path storeFolder;

  // Runs f and returns the exit code it ended the program with, or -1 when it returned normally.
  template <class F>
  int ExitCodeOf(F&& f) {
    try {
      f();
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    }
    return -1;
  }
  const std::string& Trace() const;
  // Gives the program a running sound engine on its platform; false when it does not start.
  bool StartSoundEngine();
};

}  // namespace zem::test
