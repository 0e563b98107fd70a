// The trace of a run: one event a line, "<ms> <verb> <fields>". Headless runs write it in virtual
// milliseconds, so the same keys and sounds give the same trace byte for byte.
//
// The trace is what a player sends with a bug report, so what was written must survive a crash
// or a kill: every "message" and "end" line goes to the file at once, and the platforms call
// FlushIfDue at every Yield, which sends the lines on once they have waited 100 ms of real time.
// A write that fails (a full disk) stops the file for good; Failed and Error tell the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class Trace {
 public:
  // How long written lines wait in memory before a Yield sends them to the file, in real time:
  // with the wait for the clock's next reading, under 100 ms.
  static constexpr std::chrono::milliseconds FlushInterval{90};

  Trace() = default;
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  ~Trace();

  // Starts writing to the file; false when it cannot be created.
  bool OpenFile(const std::string& path);
  // Keeps the lines in memory as well (tests read them back with Text()).
  void KeepInMemory(bool keep) { keep_ = keep; }
  // Counts as enabled even with no file or memory to write to: a journalled run makes the same
  // calls (each line's tick count) whether or not its trace is kept, and so does its replay.
  void EnableForJournal() { journal_ = true; }
  bool Enabled() const { return file_ != nullptr || keep_ || journal_; }

  // Writes the line "<ms> <verb> <fields>" (or "<ms> <verb>" without fields); nothing when disabled.
  void Write(uint32_t ms, std::string_view verb, std::string_view fields);
  // Pushes the lines written so far to the file.
  void Flush();
  // Flushes when lines have waited FlushInterval or longer. Cheap: the clock is read only at
  // every ClockEvery-th call while lines wait (a Yield takes a millisecond on the SDL platform and
  // microseconds headless, so the lines wait at most a few milliseconds longer).
  void FlushIfDue() {
    if (pending_ && ++callsSinceClock_ >= ClockEvery) FlushIfDueSlow();
  }
  // Writes out what is pending and stops tracing: later events are not recorded. False when some
  // of the trace could not be written (see Error).
  bool Close();
  // The lines kept in memory (KeepInMemory).
  const std::string& Text() const { return memory_; }

  // True once a write to the file failed; the file takes no more lines.
  bool Failed() const { return !error_.empty(); }
  // Why: "cannot write the trace file \"<path>\": <reason>"; empty while nothing failed.
  const std::string& Error() const { return error_; }

  // The text with line breaks turned into spaces, so that it fits in one trace line.
  static std::string OneLine(std::string_view text);

 private:
  void FlushIfDueSlow();
  // Closes the file after a failed write, keeping the reason.
  void Fail(int errorNumber);

  std::FILE* file_ = nullptr;
  std::string path_;
  bool keep_ = false;
  bool journal_ = false;
  static constexpr uint32_t ClockEvery = 8;
  bool pending_ = false;  // lines written to the stream since the last flush
  uint32_t callsSinceClock_ = 0;
  std::chrono::steady_clock::time_point lastFlush_{};
  std::string memory_;
  std::string error_;
};

}  // namespace platform
