#include "sound/Audio.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>

#include "input/GameInput.h"
#include "platform/Paths.h"
#include "shell/Initialization.h"
#include "program/Program.h"

namespace zem {

namespace {

// What the player is told when no sound output opens: the sound system's reason, in its own
// words without a closing full stop, and what to look at.
std::string NoSoundOutputMessage(std::string reason) {
  while (!reason.empty() && (reason.back() == '.' || std::isspace(static_cast<unsigned char>(reason.back())))) {
    reason.pop_back();
  }
  std::string text = "No sound output could be opened";
  if (!reason.empty()) text += ": " + reason;
  return text + ". Check that a sound server such as PipeWire or PulseAudio is running, and that no "
                "other program holds the sound device.";
}

// The keys that a menu phrase waits to see released before it starts, and the keys that cut it.
constexpr uint8_t MenuWaitKeys[] = {Key::Enter, Key::Up,    Key::Down,  Key::Left, Key::Right,
                                    Key::Space, Key::LCtrl, Key::RCtrl, Key::Escape};
constexpr uint8_t TableWaitKeys[] = {Key::Enter, Key::Up,    Key::Down, Key::Left,
                                     Key::Right, Key::Space, Key::LCtrl, Key::Escape};
constexpr uint8_t PhraseCutKeys[] = {Key::Enter, Key::Escape, Key::LCtrl, Key::Space,
                                     Key::Right, Key::Left,   Key::Up,    Key::Down};

template <size_t N>
bool AnyDown(const Program& p, const uint8_t (&keys)[N]) {
  for (uint8_t k : keys) {
    if (KeyDown(p, k)) return true;
  }
  return false;
}

// Writes the default format and the creator's flags into the shared description.
void PrepareDescription(Program& p, uint32_t flags) {
  p.Sound.Description.format = DefaultWaveFormat();
  p.Sound.Description.bufferBytes = p.Sound.Description.format.avgBytesPerSec;
  p.Sound.Description.flags = flags;
}

// Creates a buffer from the file at name (relative to the program folder) into slot, using the
// shared description's flags; false when the file is missing or unreadable.
bool CreateFromProgramFile(Program& p, const std::string& name, SoundHandle& slot) {
  const auto& folder = p.Platform.ProgramFolder();
  const auto file = platform::ResolveProgramPath(folder, name);
  if (file.empty()) return false;
  return p.Sound.Engine->CreateFromFile(file, platform::RelativeTraceName(folder, file),
                                        p.Sound.Description, slot) == DsOk;
}

// The same for a file of another folder, traced by its path relative to the program folder (or
// whole when it lies outside).
bool CreateFromFolderFile(Program& p, const std::filesystem::path& base, const std::string& name,
                          SoundHandle& slot) {
  const auto file = platform::ResolveProgramPath(base, name);
  if (file.empty()) return false;
  return p.Sound.Engine->CreateFromFile(
             file, platform::RelativeTraceName(p.Platform.ProgramFolder(), file),
             p.Sound.Description, slot) == DsOk;
}

// PlayMenuSound and PlayTableSound, which differ only in their folder and the keys they wait on.
template <size_t N>
void PlayPhrase(Program& p, const std::filesystem::path& base, const std::string& folder,
                const std::string& fileName, const uint8_t (&waitKeys)[N]) {
  p.Sound.SoundInterrupted = false;
  while (AnyDown(p, waitKeys)) {
    Yield(p);
    PollKeyboard(p);
  }
  PrepareDescription(p, MenuPhraseFlags);
  p.Sound.VoiceChannel.Reset();
  // A table folder of its own (a table from elsewhere) holds the titles itself.
  const bool found = base.empty() ? CreateFromProgramFile(p, folder + fileName, p.Sound.VoiceChannel)
                                  : CreateFromFolderFile(p, base, fileName, p.Sound.VoiceChannel);
  if (!found) EndProgram(p, ExitAfterFailure, "PlaySound: " + fileName);
  SoundHandle& voice = p.Sound.VoiceChannel;
  if (voice.SetVolume(0) != DsOk || voice.Play(0) != DsOk) {
    EndProgram(p, ExitAfterFailure, "PlaySound: " + fileName);
  }
  while (voice.GetStatus() & StatusPlaying) {
    Yield(p);
    PollKeyboard(p);
    if (AnyDown(p, PhraseCutKeys) || AnyNewlyDown(p, p.Sound.MenuKeys)) {
      voice.Stop();
      p.Sound.SoundInterrupted = true;
      return;
    }
  }
}

}  // namespace

MenuCutKeys::MenuCutKeys(Program& p, const std::bitset<256>& keys) : p_(p), outer_(p.Sound.MenuKeys) {
  p.Sound.MenuKeys = keys;
}

MenuCutKeys::~MenuCutKeys() { p_.Sound.MenuKeys = outer_; }

WaveFormat DefaultWaveFormat() {
  WaveFormat format;
  format.formatTag = WaveFormatPcm;
  format.channels = 1;
  format.samplesPerSec = 22050;
  format.bitsPerSample = 16;
  format.blockAlign = format.bitsPerSample / 8;
  format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
  format.extraSize = 0;
  return format;
}

void InitSound(Program& p) {
  p.Sound.Engine = std::make_unique<SoundEngine>(p.Platform);
  std::string reason;
  if (!p.Sound.Engine->Start(reason)) EndProgram(p, ExitAfterFailure, NoSoundOutputMessage(reason));
  PreloadGameSounds(p);
}

void PreloadGameSounds(Program& p) {
  CreateSoundBuffer(p, p.Game.BallMoveSound, "ballmove.wav");
  CreateSoundBuffer(p, p.Game.ScanBeepSound, "ScanBeep.wav");
  CreateSoundBuffer(p, p.Game.FlipperSound, "Flipper.wav");
  CreateSoundBuffer(p, p.Game.ScanWaitSound, "ScanWait.wav");
  CreateSoundBuffer(p, p.Game.ProxBeepSound, "ProxBeep.wav");
}

void CreateSoundBuffer(Program& p, SoundHandle& slot, const std::string& fileName) {
  slot.Reset();
  PrepareDescription(p, SlotFlags);
  if (!CreateFromProgramFile(p, "sounds\\" + fileName, slot)) {
    EndProgram(p, ExitAfterFailure, "CreateSoundBuffer: " + fileName);
  }
}

void PlayMenuSound(Program& p, const std::string& fileName) {
  PlayPhrase(p, {}, "sounds\\", fileName, MenuWaitKeys);
}

void PlayTableSound(Program& p, const std::string& fileName) {
  PlayPhrase(p, p.Table.TablesFolder, "Tables\\", fileName, TableWaitKeys);
}

void PlaySound(Program& p, const std::string& path, int16_t pan, bool wait, int16_t& volume) {
  PrepareDescription(p, PhraseFlags);
  p.Sound.VoiceChannel.Reset();
  if (!CreateFromProgramFile(p, path, p.Sound.VoiceChannel)) {
    EndProgram(p, ExitAfterFailure, "PlaySound: " + path);
  }
  if (volume > 0) volume = 0;
  SoundHandle& voice = p.Sound.VoiceChannel;
  // Quieter than silence is silence: the device would refuse the value and play at full volume.
  // A refused value (a pan outside -10,000..10,000) fails the phrase like a missing file.
  if (voice.SetVolume(std::max<int32_t>(volume, VolumeMin)) != DsOk || voice.SetPan(pan) != DsOk ||
      voice.Play(0) != DsOk) {
    EndProgram(p, ExitAfterFailure, "PlaySound: " + path);
  }
  if (!wait) return;
  while (voice.GetStatus() & StatusPlaying) {
    PollKeyboard(p);
    if (KeyPressedOnce(p, Key::F12)) voice.Stop();
    Yield(p);
  }
}

void StopSound(SoundHandle& handle) {
  if (handle) handle.Stop();
}

void ReleaseSound(SoundHandle& handle) {
  if (!handle) return;
  handle.Stop();
  handle.Reset();
}

}  // namespace zem
