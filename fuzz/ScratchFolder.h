// A folder of the fuzz target's own for the files a run writes (a table, the settings), made once
// per process in memory when /dev/shm is there.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::filesystem::path& ScratchFolder(const char* target) {
  static const std::filesystem::path folder = [target] {
    const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string name = std::string(base) + "/zem-" + target + "-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) std::abort();
    return std::filesystem::path(name);
  }();
  return folder;
}
