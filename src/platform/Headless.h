// The headless platform: no window and no device. A virtual clock advances 1 ms at every Yield;
// keys come from a script; the sound engine's mixer is rendered by virtual time at every Yield
// (and kept for a WAV file when asked); message boxes go to stderr and the trace.
//
// At every Yield the clock advances, then every scripted event due by the new time applies (and is
// traced: "key down <code>", "key up <code>", "key lose-keyboard"), then the audio source renders
// the frames of the elapsed time at 44,100 Hz (frame n is due at n / 44.1 ms, so the total is exact).
// After a lost keyboard every existing device's reads fail with KeyboardInputLost; a device created
// afterwards works once acquired. A render asked for is streamed to its file as it goes; an output
// made to stop pulling (StopPullingAudio) is stood in for by the clock, as on the SDL platform.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/KeysFile.h"
#include "platform/Platform.h"
#include "platform/Wav.h"

namespace platform {

// The most sample bytes a rendered WAV file's data chunk can hold: WavDataMaxBytes (platform/Wav.h)
// in whole 4-byte frames. About 6 h 45 min at 44,100 Hz, 16-bit stereo.
inline constexpr uint64_t WavDataLimitBytes = WavDataMaxBytes / 4 * 4;

struct HeadlessOptions {
  std::vector<KeyEvent> keys;           // scripted key events, in time order
  std::optional<uint32_t> untilMs;      // the run ends (QuitRequested) at this virtual millisecond
  bool keepRender = false;              // keep every rendered frame in memory (tests, WriteRender)
  bool messagesToStderr = true;
  uint64_t renderLimitBytes = WavDataLimitBytes;  // a streamed render stops here (tests lower it)
  bool silent = false;  // the mixer only advances its cursors: nothing is rendered or kept
};

class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform(std::filesystem::path programFolder, HeadlessOptions options);
  ~HeadlessPlatform() override;

  uint32_t Ticks() override;
  void Yield() override;
  bool QuitRequested() const override;
  std::unique_ptr<KeyboardDevice> CreateKeyboard() override;
  bool StartAudio(AudioSource& source, AudioFormat& opened, std::string& error) override;
  void StopAudio() override;
  void ClipboardClear() override;
  void ClipboardSetText(const std::string& text) override;
  std::string ClipboardGetText() override;

  // For tests: press or release a key now, or make the keyboard lose its device now.
  void SetKey(uint8_t code, bool down);
  void LoseKeyboard();
  // For tests: make the audio output fail to open (StartAudio answering reason), or open again.
  void FailAudio(bool fail, std::string reason = "no audio device");
  // For tests: make the audio output stop pulling frames (a device unplugged), or start again;
  // stopped before the first Yield after StartAudio, a device whose first pull comes late. The
  // clock mixes until the first pull, and after AudioWatch::StallMs without a later one; the
  // player is told once, when the output is first judged lost.
  void StopPullingAudio(bool stop);
  // The messages shown so far, in order, and what was meant to be said of each (as the message voice
  // was asked, whether or not one is set).
  const std::vector<std::string>& Messages() const;
  const std::vector<std::string>& SpokenMessages() const;
  // Interleaved stereo frames rendered so far (keepRender), and writing them as a 16-bit WAV;
  // false when the file cannot be written or would pass the WAV format's size limit.
  const std::vector<float>& Rendered() const;
  bool WriteRender(const std::string& path) const;

  // Streams every frame rendered from now on to a 16-bit stereo WAV file, so that a long run
  // takes no more memory than a short one; false when the file cannot be created. A render that
  // cannot be written, or that reaches renderLimitBytes, stops there and ends the run
  // (QuitRequested), with a whole file of what came before.
  bool StreamRender(const std::string& path);
  // Completes the streamed file's header and closes it; false when the render stopped early or
  // any of it could not be written (RenderError says why). True when nothing is streamed.
  bool FinishRender();
  // Why the streamed render failed or stopped; empty while it goes well.
  const std::string& RenderError() const;
  // The output rate the mixer renders at (44,100 Hz).
  int OutputRate() const;

 protected:
  // Keeps the message and writes it to standard error (messagesToStderr); no player closes it.
  bool ShowMessageBox(const Message& message, bool spoken) override;

 private:
  struct Impl;
  static void StreamFrames(Impl& s, int frames);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
