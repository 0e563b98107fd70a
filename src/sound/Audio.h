// Module Audio: the sound engine's start-up, the long-lived slots and the three phrase players.
// Phrases play one at a time through VoiceChannel; a new phrase silences the previous one.
#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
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

// Loads "sounds\" + fileName into slot (emptied first), with frequency, pan and volume control.
// Any failure ends the program with "CreateSoundBuffer: " and the name.
void CreateSoundBuffer(Program& p, SoundHandle& slot, const std::string& fileName);
// Writes the default format and the creator's flags into the shared description.
void PrepareDescription(Program& p, uint32_t flags);
// Creates a buffer from the file at name (relative to the program folder) into slot, using the
// shared description's flags; false when the file is missing or unreadable.
bool CreateFromProgramFile(Program& p, const std::string& name, SoundHandle& slot);
// The same for a file of another folder, traced by its path relative to the program folder (or
// whole when it lies outside).
bool CreateFromFolderFile(Program& p, const std::filesystem::path& base, const std::string& name,
                          SoundHandle& slot);
// Stops the handle's buffer if the handle is not empty.
void StopSound(SoundHandle& handle);
// Stops the handle's buffer and empties the handle, if it is not empty.
void ReleaseSound(SoundHandle& handle);

}  // namespace zem
