// The journal of a run: everything that reaches the game from outside, in the order the game saw
// it, so that the run can be played again exactly, real milliseconds and all.
//
// A RecordingPlatform stands in front of the real platform (SDL or headless) and writes down the
// answer of every call the game makes of it: each tick count read, each keyboard call's result
// (a state as the keys that changed), the audio output's opening, each message box's answer, the
// clipboard's text, the end of the run; the lines and boxes the platform makes on its own (a key,
// the loss of the focus, the sound device lost) and the audio output's pulls. A pull carries the
// number of times the game thread took the sound engine's lock since the pull before
// (EngineLockOrder), so a replay mixes the same frames at the same point of the game's reads.
// Once a second of the game's time a check value follows a Yield: a digest of the game's records
// and of the events so far, which a replay that went another way does not match.
//
// A ReplayPlatform plays a journal back, headless and as fast as the machine goes: it answers
// every call from the journal and mixes every pull when the game thread comes to that taking of
// the lock. A call the journal does not hold next, or a check value that differs, puts the replay
// out of sync: it says so, stops its trace and render there and ends the run (exit code 1).
//
// The file: a text header ("zem-pinball journal 3", the version, the command line, the settings
// store as it stood at the start with its password left out), then the events, deflated (zlib)
// and flushed like the trace, so that a killed run keeps all up to its last flush. Among the
// events is a digest of each file the game read (a table, a sound), when it first read it. A pass
// of the game loop (its events up to a Yield) the same as the pass before is written as a count
// of repeats, one met before by its number, and the pulls of a flush come before the game's
// events of that flush; ReadJournal gives the events as the file holds them, and a replay writes
// them out again as it goes. A journal of another format is refused. The file is made readable by
// its owner alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform {

// What a journal says of the run before its events.
struct JournalHeader {
  std::string version;            // the program's version (ZEM_VERSION)
  std::vector<std::string> args;  // the command line after the program's name
  std::string settings;           // the settings store's text at the start (no password)
};

// A file the run read, as its journal names it: its path inside the program folder, else its
// whole path; and its DigestOfBytes.
struct FileDigest {
  std::string name;
  uint64_t digest = 0;
};

// A 64-bit FNV-1a digest of a file's size and bytes, never 0; 0 for none (a file not read).
uint64_t DigestOfBytes(const std::vector<uint8_t>* bytes);
// DigestOfBytes of the file as it is now; 0 when it cannot be read.
uint64_t DigestOfFile(const std::filesystem::path& file);

// The files a journal's events say the run read, each once, in the order it first read them.
std::vector<FileDigest> FilesRead(const std::string& events);

// The settings text with every Password line left out.
std::string WithoutPasswords(const std::string& settingsText);

// Records the run on inner into a journal file. Every call of the game passes through; the inner
// platform's own lines and boxes come back through this one (Platform::SetHost).
class RecordingPlatform final : public Platform, private EngineLockOrder {
 public:
  // The largest a journal grows; past it the journal stops (cut short) and the game goes on.
  static constexpr uint64_t DefaultLimitBytes = 64ull << 20;

  explicit RecordingPlatform(Platform& inner);
  ~RecordingPlatform() override;

  // Starts the journal at path (made 0600); false with the reason when it cannot be written.
  bool Open(const std::string& path, const JournalHeader& header, std::string& error,
            uint64_t limitBytes = DefaultLimitBytes);
  // Writes the end of the journal and closes it; false when any of it could not be written
  // (Error says why). A journal that stopped at its limit closes without error.
  bool Close();
  // Writes out what is pending and closes the journal without its end, as a killed run leaves
  // it (a simulated game cut at a trap); false when it could not be written.
  bool CloseCutShort();
  // True once a write failed: the run then ends (QuitRequested), as for the trace, unless the
  // journal was only kept for the player (PlayOnWhenWritesFail), which then just stops.
  bool Failed() const;
  // A journal nobody asked for (a session's kept one): a write that fails stops the journal, as
  // its limit does, and the game goes on.
  void PlayOnWhenWritesFail() { endOnFailure_ = false; }
  bool EndsOnFailure() const { return endOnFailure_; }
  const std::string& Error() const;
  // Bytes written to the file so far.
  uint64_t BytesWritten() const;

  uint32_t Ticks() override;
  void Yield() override;
  bool QuitRequested() const override;
  std::unique_ptr<KeyboardDevice> CreateKeyboard() override;
  bool StartAudio(AudioSource& source, AudioFormat& opened, std::string& error) override;
  void StopAudio() override;
  void ClipboardClear() override;
  void ClipboardSetText(const std::string& text) override;
  std::string ClipboardGetText() override;
  void Outside(std::string& answer) override;
  void FileRead(const std::filesystem::path& file, const std::vector<uint8_t>* bytes) override;
  using Platform::FileRead;

  // The journal's own: for the recorded devices.
  struct Writer;

 protected:
  bool ShowMessageBox(const Message& message, bool spoken) override;
  void PlatformLine(std::string_view verb, std::string_view fields) override;
  void PlatformMessageBox(const Message& message) override;

 private:
  void BeforeGameLock() override {}
  void GameLocked() override;
  void Mixing(int frameCount, bool advance) override;

  Platform& inner_;
  std::unique_ptr<Writer> writer_;
  mutable bool quitSeen_ = false;
  bool endOnFailure_ = true;
};

// What a replay was asked for.
struct ReplayOptions {
  std::optional<std::string> renderFile;  // the pulls' frames as a 16-bit stereo WAV
  std::optional<uint32_t> untilMs;        // stop once the session's clock reaches this (its ms)
};

// A journal read back: its header and its events as the file holds them (inflated; a replay writes
// out its repeated passes as it goes).
struct JournalContents {
  JournalHeader header;
  std::string events;
  bool complete = false;  // the journal ends as a finished run's does (not cut short)
};

// Reads a journal; false with the reason when it is none or cannot be read. A journal cut short
// reads up to its last whole flush (complete false).
bool ReadJournal(const std::string& path, JournalContents& contents, std::string& error);

// Writes contents as a journal file (the events as they are, deflated at once; a journal not
// complete without its deflate stream's end); false with the reason when it cannot. For tools
// and tests.
bool WriteJournal(const std::string& path, const JournalContents& contents, std::string& error);

// Why the journal cannot be replayed by this program: another version, or a file the run read
// (found through where, from its name) that is not the same now; empty when it can.
std::string RefusalOf(const JournalContents& contents, const std::string& version,
                      const std::function<std::filesystem::path(const std::string&)>& where);

class ReplayPlatform final : public Platform, private EngineLockOrder {
 public:
  ReplayPlatform(std::filesystem::path programFolder, JournalContents contents, ReplayOptions options);
  ~ReplayPlatform() override;

  // Opens the render file, when one was asked for; false when it cannot be created.
  bool OpenRender(std::string& error);
  // Completes the render; false when it could not be written.
  bool FinishRender(std::string& error);

  uint32_t Ticks() override;
  void Yield() override;
  bool QuitRequested() const override;
  std::unique_ptr<KeyboardDevice> CreateKeyboard() override;
  bool StartAudio(AudioSource& source, AudioFormat& opened, std::string& error) override;
  void StopAudio() override;
  void ClipboardClear() override {}
  void ClipboardSetText(const std::string&) override {}
  std::string ClipboardGetText() override;
  void Outside(std::string& answer) override;
  void FileRead(const std::filesystem::path& file, const std::vector<uint8_t>* bytes) override;
  using Platform::FileRead;
  bool Replaying() const override { return true; }

  // After the run: checks that the replay came to the journal's end as the session did (the end
  // holds the digest of the whole run); out of sync otherwise.
  void ReachEnd();
  // True once the replay went another way than the journal ("the replay is out of sync at <ms>").
  bool OutOfSync() const;
  // True once the events of a journal cut short ran out.
  bool RanOut() const;
  // What the replay said on standard error when it stopped early; empty while it plays on.
  const std::string& StopReason() const;

  struct State;

 protected:
  bool ShowMessageBox(const Message& message, bool spoken) override;

 private:
  friend class ReplayPlatformSteps;
  void BeforeGameLock() override;
  void GameLocked() override {}
  void Mixing(int, bool) override {}

  std::unique_ptr<State> s_;
};

}  // namespace platform
