// A platform with no devices: the clock stands still, there is no keyboard, audio never starts,
// and message boxes and the clipboard go nowhere. For driving the sound engine's mixer directly
// (tools, benchmarks, engine tests) where no window or device is wanted.
#pragma once

#include "platform/Platform.h"

namespace platform {

class NullPlatform : public Platform {
 public:
  explicit NullPlatform(std::filesystem::path programFolder = ".")
      : Platform(std::move(programFolder)) {}
  uint32_t Ticks() override { return 0; }
  void Yield() override {}
  bool QuitRequested() const override { return false; }
  std::unique_ptr<KeyboardDevice> CreateKeyboard() override { return nullptr; }
  bool StartAudio(AudioSource&, AudioFormat&, std::string& error) override {
    error = "this platform has no audio output";
    return false;
  }
  void StopAudio() override {}
  void ClipboardClear() override {}
  void ClipboardSetText(const std::string&) override {}
  std::string ClipboardGetText() override { return {}; }

 protected:
  bool ShowMessageBox(const Message&, bool) override { return false; }
};

}  // namespace platform
