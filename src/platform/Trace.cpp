#include "platform/Trace.h"

namespace platform {

Trace::~Trace() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Trace::OpenFile(const std::string& path) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "wb");
  return file_ != nullptr;
}

void Trace::Write(uint32_t ms, std::string_view verb, std::string_view fields) {
  if (!Enabled()) return;
  std::string line = std::to_string(ms);
  line += ' ';
  line += verb;
  if (!fields.empty()) {
    line += ' ';
    line += fields;
  }
  line += '\n';
  if (file_ != nullptr) std::fwrite(line.data(), 1, line.size(), file_);
  if (keep_) memory_ += line;
}

std::string Trace::OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

void Trace::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  keep_ = false;
}

void Trace::Flush() {
  if (file_ != nullptr) std::fflush(file_);
}

}  // namespace platform
