// The trace of a run: one event a line, "<ms> <verb> <fields>". Headless runs write it in virtual
// milliseconds, so the same keys and sounds give the same trace byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class Trace {
 public:
  Trace() = default;
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  ~Trace();

  // Starts writing to the file; false when it cannot be created.
  bool OpenFile(const std::string& path);
  // Keeps the lines in memory as well (tests read them back with Text()).
  void KeepInMemory(bool keep) { keep_ = keep; }
  bool Enabled() const { return file_ != nullptr || keep_; }

  // Writes the line "<ms> <verb> <fields>" (or "<ms> <verb>" without fields); nothing when disabled.
  void Write(uint32_t ms, std::string_view verb, std::string_view fields);
  // Pushes the lines written so far to the file.
  void Flush();
  // Writes out what is pending and stops tracing: later events are not recorded.
  void Close();
  // The lines kept in memory (KeepInMemory).
  const std::string& Text() const { return memory_; }

  // The text with line breaks turned into spaces, so that it fits in one trace line.
  static std::string OneLine(std::string_view text);

 private:
  std::FILE* file_ = nullptr;
  bool keep_ = false;
  std::string memory_;
};

}  // namespace platform
