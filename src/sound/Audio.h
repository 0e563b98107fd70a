// Module Audio: the sound engine's start-up, the long-lived slots and the three phrase players.
// Phrases play one at a time through VoiceChannel; a new phrase silences the previous one.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "sound/SoundBuffer.h"
#include "sound/SoundEngine.h"

namespace zem {

struct Program;

// Creation flags by creator.
inline constexpr uint32_t SlotFlags = CapsFrequency | CapsPan | CapsVolume;  // 224
inline constexpr uint32_t MenuPhraseFlags = CapsStatic | CapsVolume;        // 130
inline constexpr uint32_t PhraseFlags = CapsStatic | CapsPan | CapsVolume;  // 194

// PCM, mono, 22,050 Hz, 16-bit: the format every buffer created empty starts from.
WaveFormat DefaultWaveFormat();

struct SoundState {
  // Kept for the whole run: the engine, created by InitSound.
  std::unique_ptr<SoundEngine> Engine;
  // The one description every creation writes into before it creates (flags left by the previous
  // creator stay for a creator that does not write them).
  BufferDescription Description;
  // The shared phrase channel, replaced by every phrase.
  SoundHandle VoiceChannel;
  // True when a key cut the last menu or table phrase short; cleared when one starts.
  bool SoundInterrupted = false;
  // The keys of the running menu: besides the fixed cut keys, a menu or table phrase is cut by
  // any of these newly pressed (down and not yet acted on), so the menu sees the press. Set by
  // MenuCutKeys for a menu's life; none while a game plays.
  std::bitset<256> MenuKeys;
};

// Gives a menu's keys to the phrases it plays, for the scope's life; the enclosing menu's keys
// are back when it ends.
class MenuCutKeys {
 public:
  MenuCutKeys(Program& p, const std::bitset<256>& keys);
  ~MenuCutKeys();
  MenuCutKeys(const MenuCutKeys&) = delete;
  MenuCutKeys& operator=(const MenuCutKeys&) = delete;

 private:
  Program& p_;
  std::bitset<256> outer_;
};

// Starts the sound engine and preloads the five game sounds; ends the program when no sound
// output can be opened, telling the player why (the platform's reason) and what to check.
void InitSound(Program& p);
// Loads ballmove, ScanBeep, Flipper, ScanWait and ProxBeep into their slots.
void PreloadGameSounds(Program& p);
// Loads "sounds\" + fileName into slot (emptied first), with frequency, pan and volume control.
// Any failure ends the program with "CreateSoundBuffer: " and the name.
void CreateSoundBuffer(Program& p, SoundHandle& slot, const std::string& fileName);
// Yields. Plays "sounds\" + fileName through VoiceChannel and returns when it ends or a key cuts
// it: Enter, Escape, left Ctrl, Space or an arrow down, or a key of the running menu newly pressed.
void PlayMenuSound(Program& p, const std::string& fileName);
// Yields. The same for "Tables\" + fileName (the spoken table titles), or for fileName in
// p.Table.TablesFolder when a table folder of its own is set.
void PlayTableSound(Program& p, const std::string& fileName);
// Yields. Plays path (relative to the program folder) through VoiceChannel; with wait, returns when
// it has ended or F12 skipped it. volume above 0 is set to 0 in the caller's variable.
void PlaySound(Program& p, const std::string& path, int16_t pan, bool wait, int16_t& volume);
// Stops the handle's buffer if the handle is not empty.
void StopSound(SoundHandle& handle);
// Stops the handle's buffer and empties the handle, if it is not empty.
void ReleaseSound(SoundHandle& handle);

}  // namespace zem
