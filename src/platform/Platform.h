// The platform layer: everything the game needs from the machine it runs on. Two implementations
// stand behind it, the SDL2 one (a real window, keyboard and sound device) and the headless one
// (a virtual clock, scripted keys, the mixer rendered by virtual time). Nothing outside this folder
// includes SDL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MessageVoice.h"
#include "platform/Trace.h"

namespace platform {

// Keyboard device results, DirectInput's values: 0 is success.
inline constexpr uint32_t KeyboardOk = 0;
inline constexpr uint32_t KeyboardNotAcquired = 0x8007000C;  // DIERR_NOTACQUIRED
inline constexpr uint32_t KeyboardInputLost = 0x8007001E;    // DIERR_INPUTLOST
inline constexpr uint32_t KeyboardOtherError = 0x80004005;   // E_FAIL

// Cooperation levels of the keyboard device, as the game asks for them.
inline constexpr int CoopBackgroundNonExclusive = 10;
inline constexpr int CoopForegroundExclusive = 5;

// One keyboard device: a snapshot of all 256 keys under DirectInput key codes, bit 7 = down.
class KeyboardDevice {
 public:
  virtual ~KeyboardDevice() = default;
  // Sets the cooperation level (CoopBackgroundNonExclusive or CoopForegroundExclusive).
  virtual uint32_t SetCooperativeLevel(int level) = 0;
  // Takes the keyboard for reading; KeyboardNotAcquired (or KeyboardInputLost) when it cannot.
  virtual uint32_t Acquire() = 0;
  // Copies the current state of all keys; on failure the array is left untouched.
  virtual uint32_t GetDeviceState(uint8_t (&state)[256]) = 0;
};

// The sound engine's side of the audio output: the output pulls interleaved stereo float frames.
// On the SDL platform Mix runs on the audio device's thread; headless, inside Yield.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Fills frameCount frames (2 × frameCount floats, -1 .. 1); must not throw.
  virtual void Mix(float* stereoFrames, int frameCount) = 0;
  // Moves every cursor on by frameCount frames as Mix would, rendering nothing: sounds still end
  // on time. Must not throw; by default it mixes into frames it throws away.
  virtual void Advance(int frameCount) {
    std::vector<float> dropped(2 * static_cast<size_t>(frameCount > 0 ? frameCount : 0));
    if (frameCount > 0) Mix(dropped.data(), frameCount);
  }
};

// The order of the sound engine's lock between the game thread and the audio output's pulls, for
// the journal of a run (platform/Journal.h): whatever the game reads of the sounds (play positions,
// playing states) it reads under that lock, so the game thread's takings of it, counted, place
// every pull exactly. The engine calls these when the platform has one (Platform::LockOrder).
class EngineLockOrder {
 public:
  virtual ~EngineLockOrder() = default;
  // The game thread is about to take the lock.
  virtual void BeforeGameLock() = 0;
  // The game thread has just taken the lock (it holds it).
  virtual void GameLocked() = 0;
  // The mixer mixes frameCount frames (rendering nothing when advance), the lock held; any thread.
  virtual void Mixing(int frameCount, bool advance) = 0;
};

// The audio output as the platform opened it.
struct AudioFormat {
  int sampleRate = 44100;    // frames per second
  int periodFrames = 256;    // frames the device asks for at a time
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Milliseconds since an arbitrary start (real or virtual); wraps after about 49.7 days.
  virtual uint32_t Ticks() = 0;
  // Processes pending window events; waits for the next event or at most 1 ms (SDL), or advances
  // the virtual clock by 1 ms (headless). Never spins a core.
  virtual void Yield() = 0;
  // True once the player closed the window (or a headless run reached its end time), or the trace
  // file could not be written. The game checks it after every Yield and shuts down.
  virtual bool QuitRequested() const = 0;

  // Creates the system keyboard device; nullptr when there is none to be had.
  virtual std::unique_ptr<KeyboardDevice> CreateKeyboard() = 0;

  // Opens the audio output and starts pulling frames from the source; false when no device could
  // be opened, with the sound system's reason in error. The source must outlive the platform's
  // audio output (StopAudio or destruction).
  virtual bool StartAudio(AudioSource& source, AudioFormat& opened, std::string& error) = 0;
  // Closes the audio output; once it returns, the source is no longer called.
  virtual void StopAudio() = 0;

  // A message box with an OK button; returns when the player dismissed it (at once headless).
  // Traced as "message <text>". The message voice, when one is set, starts saying it just before
  // the box appears; a message about the sound output that nobody says goes to standard error too.
  void MessageBox(const std::string& text) { MessageBox(Message{text, {}, MessageTopic::Game}); }
  void MessageBox(const Message& message) {
    if (host_ != nullptr) {
      host_->PlatformMessageBox(message);  // a box the platform shows on its own goes through its host
      return;
    }
    Log("message", Trace::OneLine(message.text));
    const bool spoken = voice_ != nullptr && voice_->Speak(message);
    if (ShowMessageBox(message, spoken) && voice_ != nullptr) voice_->BoxClosed();
  }
  // The voice of the message boxes (not owned; it unsets itself before it goes); none: silent boxes.
  void SetMessageVoice(MessageVoice* voice) { voice_ = voice; }
  MessageVoice* CurrentMessageVoice() const { return voice_; }

  // The system clipboard: empty it, put text there, read its text ("" when it holds none).
  virtual void ClipboardClear() = 0;
  virtual void ClipboardSetText(const std::string& text) = 0;
  virtual std::string ClipboardGetText() = 0;

  // The folder of the executable; sounds/ and tables/ lie beside it.
  const std::filesystem::path& ProgramFolder() const { return programFolder_; }

  // The trace of this run (it writes nothing when no trace file was asked for).
  Trace& TraceLog() { return host_ != nullptr ? host_->TraceLog() : trace_; }
  const Trace& TraceLog() const { return host_ != nullptr ? host_->TraceLog() : trace_; }
  // Writes one trace line stamped with the current tick count.
  void Log(std::string_view verb, std::string_view fields) {
    if (host_ != nullptr) {
      host_->PlatformLine(verb, fields);
      return;
    }
    trace_.Write(Ticks(), verb, fields);
  }

  // An answer from outside the platform (the score board's), passed through the journal: kept
  // in it when the run is journalled, and replaced by the kept one when it is replayed.
  virtual void Outside(std::string& answer) { (void)answer; }
  // True when the run is a replay: nothing outside is to be asked, Outside gives every answer.
  virtual bool Replaying() const { return false; }
  // True when the run is journalled or replayed.
  bool Journalled() const { return lockOrder_ != nullptr; }

  // The game read one of the files it plays with (a table, a sound, the phrases' texts): bytes,
  // or none when it could not be read. A journal keeps a digest of each file a run reads, and a
  // replay refuses to start on files that differ from those.
  virtual void FileRead(const std::filesystem::path& file, const std::vector<uint8_t>* bytes) {
    (void)file;
    (void)bytes;
  }
  // The same for a file the game read in its own way: read again here, only when journalled.
  void FileRead(const std::filesystem::path& file);

  // The order of the sound engine's lock against the output's pulls, when the run is journalled
  // or replayed; none otherwise (the engine then counts nothing).
  EngineLockOrder* LockOrder() const { return lockOrder_; }
  // The check value of the game's state, asked for by a journal now and then; none: 0.
  void SetCheckValue(std::function<uint64_t()> check) { checkValue_ = std::move(check); }

 protected:
  explicit Platform(std::filesystem::path programFolder) : programFolder_(std::move(programFolder)) {}
  // Shows the box (already traced) and returns once it is dismissed; spoken tells whether the voice
  // is saying it. True when a player closed a real box (the voice then stops), false when the box
  // was no more than a line somewhere.
  virtual bool ShowMessageBox(const Message& message, bool spoken) = 0;

  // A platform standing in front of another (the journal's recorder): the inner platform's own
  // trace lines and message boxes go through host, with its tick count, trace and voice.
  static void SetHost(Platform& inner, Platform* host) { inner.host_ = host; }
  static bool ShowMessageBoxOf(Platform& inner, const Message& message, bool spoken) {
    return inner.ShowMessageBox(message, spoken);
  }
  // A trace line the platform writes on its own (a key, the loss of the focus); by default as Log.
  virtual void PlatformLine(std::string_view verb, std::string_view fields) {
    trace_.Write(Ticks(), verb, fields);
  }
  // A message box the platform shows on its own (the sound output lost); by default as MessageBox.
  virtual void PlatformMessageBox(const Message& message) { MessageBox(message); }
  void SetLockOrder(EngineLockOrder* order) { lockOrder_ = order; }
  uint64_t CheckValue() const { return checkValue_ ? checkValue_() : 0; }

 private:
  std::filesystem::path programFolder_;
  MessageVoice* voice_ = nullptr;
  Platform* host_ = nullptr;
  EngineLockOrder* lockOrder_ = nullptr;
  std::function<uint64_t()> checkValue_;
  Trace trace_;
};

}  // namespace platform
