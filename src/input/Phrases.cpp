#include "input/Phrases.h"

#include <algorithm>
#include <filesystem>

#include "input/GameInput.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "tables/Table.h"

namespace zem {

namespace {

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

}  // namespace zem
