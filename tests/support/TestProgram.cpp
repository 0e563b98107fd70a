#include "support/TestProgram.h"

namespace zem::test {

std::filesystem::path ProgramDir() { return ZEM_PROGRAM_DIR; }

TestProgram::TestProgram(platform::HeadlessOptions options, std::filesystem::path programFolder)
    : platform(std::move(programFolder), [&] {
        options.messagesToStderr = false;
        return std::move(options);
      }()),
      p(platform) {
  platform.TraceLog().KeepInMemory(true);
}

const std::string& TestProgram::Trace() const {
  return const_cast<platform::HeadlessPlatform&>(platform).TraceLog().Text();
}

}  // namespace zem::test
