/*
 * Writes event lines to a stdio stream, to a string in memory, or to both, and puts off flushing
 * so that a line costs little. Write marks the stream pending and Flush clears the mark. A failed
 * write or flush ends in Fail, which drops the file while lines kept in memory go on.
 */
#include "platform/Trace.h"

#include <cerrno>
#include <cstring>

namespace platform {

Trace::~Trace() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Trace::OpenFile(const std::string& path) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "wb");
  path_ = path;
  error_.clear();
  pending_ = false;
  lastFlush_ = std::chrono::steady_clock::now();
  return file_ != nullptr;
}

void Trace::Write(uint32_t ms, std::string_view verb, std::string_view fields) {
  if (file_ == nullptr && !keep_) return;
  std::string line = std::to_string(ms);
  line += ' ';
  line += verb;
  if (!fields.empty()) {
    line += ' ';
    line += fields;
  }
  line += '\n';
  if (keep_) memory_ += line;
  if (file_ == nullptr) return;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) {
    Fail(errno);
    return;
  }
  pending_ = true;
  // What the player saw last and how the run ended matter most in a report.
  if (verb == "message" || verb == "end") Flush();
}

void Trace::Flush() {
  if (file_ == nullptr) return;
  lastFlush_ = std::chrono::steady_clock::now();
  if (!pending_) return;
  pending_ = false;
  if (std::fflush(file_) != 0) Fail(errno);
}

void Trace::FlushIfDueSlow() {
  // The count restarts even when no flush is due, so the clock is read again only after ClockEvery
  // more calls with lines pending.
  callsSinceClock_ = 0;
  if (std::chrono::steady_clock::now() - lastFlush_ >= FlushInterval) Flush();
}

std::string Trace::OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

void Trace::Fail(int errorNumber) {
  error_ = "cannot write the trace file \"" + path_ + "\": " + std::strerror(errorNumber);
  std::fclose(file_);  // what is still buffered cannot be written either
  file_ = nullptr;
  pending_ = false;
}

bool Trace::Close() {
  if (file_ != nullptr) {
    Flush();
    // Flush may have failed and closed the stream through Fail, so file_ is tested again before
    // fclose could see it a second time.
    if (file_ != nullptr) {
      const bool closed = std::fclose(file_) == 0;
      const int errorNumber = errno;
      file_ = nullptr;
      if (!closed && error_.empty()) {
        error_ = "cannot write the trace file \"" + path_ + "\": " + std::strerror(errorNumber);
      }
    }
  }
  keep_ = false;
  journal_ = false;
  return !Failed();
}

}  // namespace platform
