// Buffers in a trace found by their source, not their number: a number counts creations, so one
// more sound created before (a preloaded one, say) would shift every number after it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace zem::test {

namespace detail {

// The names "b<N> <source>" of the buffers created from source, in the order of their creation.
inline std::vector<std::string> BuffersCreatedFrom(const std::string& trace, const std::string& source) {
  std::vector<std::string> names;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(" create b");
    if (at == std::string::npos) continue;
    const std::string rest = line.substr(at + 8);
    if (rest.size() > source.size() && rest.compare(rest.size() - source.size(), source.size(), source) == 0 &&
        rest[rest.size() - source.size() - 1] == ' ') {
      names.push_back(rest);
    }
  }
  return names;
}

}  // namespace detail

// The trace name "b<N> <source>" of the last buffer created from source ("table:loop",
// "sounds/Menu/sfx.wav"). When none was, "b? <source>", which no trace line holds, so that
// whatever looks for it finds nothing.
inline std::string BufferNamed(const std::string& trace, const std::string& source) {
  const std::vector<std::string> names = detail::BuffersCreatedFrom(trace, source);
  return names.empty() ? "b? " + source : names.back();
}

// The same for the nth buffer created from source, 0 for the first: a sound made again for each
// ball, say.
inline std::string BufferNamed(const std::string& trace, const std::string& source, size_t nth) {
  const std::vector<std::string> names = detail::BuffersCreatedFrom(trace, source);
  return nth < names.size() ? names[nth] : "b? " + source;
}

}  // namespace zem::test
