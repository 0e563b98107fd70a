// The headless platform: no window and no device. A virtual clock advances 1 ms at every Yield;
// keys come from a script; the sound engine's mixer is rendered by virtual time at every Yield
// (and kept for a WAV file when asked); message boxes go to stderr and the trace.
//
// At every Yield the clock advances, then every scripted event due by the new time applies (and is
// traced: "key down <code>", "key up <code>", "key lose-keyboard"), then the audio source renders
// the frames of the elapsed time at 44,100 Hz (frame n is due at n / 44.1 ms, so the total is exact).
// After a lost keyboard every existing device's reads fail with KeyboardInputLost; a device created
// afterwards works once acquired.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/KeysFile.h"
#include "platform/Platform.h"

namespace platform {

struct HeadlessOptions {
  std::vector<KeyEvent> keys;           // scripted key events, in time order
  std::optional<uint32_t> untilMs;      // the run ends (QuitRequested) at this virtual millisecond
  bool keepRender = false;              // keep every rendered frame for WriteRender
  bool messagesToStderr = true;
};

class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform(std::filesystem::path programFolder, HeadlessOptions options);
  ~HeadlessPlatform() override;

  uint32_t Ticks() override;
  void Yield() override;
  bool QuitRequested() const override;
  std::unique_ptr<KeyboardDevice> CreateKeyboard() override;
  bool StartAudio(AudioSource& source, AudioFormat& opened) override;
  void StopAudio() override;
  void MessageBox(const std::string& text) override;
  void ClipboardClear() override;
  void ClipboardSetText(const std::string& text) override;
  std::string ClipboardGetText() override;

  // For tests: press or release a key now, or make the keyboard lose its device now.
  void SetKey(uint8_t code, bool down);
  void LoseKeyboard();
  // For tests: make the next audio output fail to open.
  void FailAudio(bool fail);
  // The messages shown so far, in order.
  const std::vector<std::string>& Messages() const;
  // Interleaved stereo frames rendered so far (keepRender), and writing them as a 16-bit WAV.
  const std::vector<float>& Rendered() const;
  bool WriteRender(const std::string& path) const;
  // The output rate the mixer renders at (44,100 Hz).
  int OutputRate() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
