// Module Audio: the sound engine's start-up, the long-lived slots and the three phrase players.
// Phrases play one at a time through VoiceChannel; a new phrase silences the previous one.
#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/MessageVoice.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundEngine.h"
#include "sound/SpeechRate.h"

namespace zem {

struct Program;
class SpeechOutput;

// Creation flags by creator.
inline constexpr uint32_t SlotFlags = CapsFrequency | CapsPan | CapsVolume;  // 224
inline constexpr uint32_t MenuPhraseFlags = CapsStatic | CapsVolume;        // 130
inline constexpr uint32_t PhraseFlags = CapsStatic | CapsPan | CapsVolume;  // 194

// PCM, mono, 22,050 Hz, 16-bit: the format every buffer created empty starts from.
WaveFormat DefaultWaveFormat();

struct SoundState {
  // Kept for the whole run: the engine, created by InitSound.
  std::unique_ptr<SoundEngine> Engine;
  // Kept for the whole run: the speech service the messages are said by, when a test gives one
  // before InitSound; not owned. None: the messages open the player's system voice
  // (p.SystemSpeech.Open, never in a headless run) at the first, else the game's own voice says them.
  SpeechOutput* SystemSpeech = nullptr;
  // Kept for the whole run: the message boxes' voice, made by InitSound with the engine, let go
  // before it.
  std::unique_ptr<platform::MessageVoice> MessageVoice;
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
  // The speech rate and the spoken clips stretched to it. Kept for the whole run.
  SpeechState Speech;
};

// Loads "sounds\" + fileName into slot (emptied first), with frequency, pan and volume control,
// of the file's kind.
// Any failure ends the program with "CreateSoundBuffer: " and the name.
void CreateSoundBuffer(Program& p, SoundHandle& slot, const std::string& fileName);
// Writes the default format and the creator's flags into the shared description.
void PrepareDescription(Program& p, uint32_t flags);
// Creates a buffer from the file at name (relative to the program folder) into slot, using the
// shared description's flags; false when the file is missing or unreadable. The buffer is of its
// file's kind (ProgramFileKind), or of unlisted for a file outside the program's own sounds.
bool CreateFromProgramFile(Program& p, const std::string& name, SoundHandle& slot,
                           SoundKind unlisted = SoundKind::Effects);
// The same for a file of another folder, traced by its path relative to the program folder (or
// whole when it lies outside).
bool CreateFromFolderFile(Program& p, const std::filesystem::path& base, const std::string& name,
                          SoundHandle& slot, SoundKind unlisted = SoundKind::Effects);
// True when the file (its path relative to the program folder, "/" separators, any case) is one
// of the program's spoken phrases: the menus' phrases, the numbers, the letters, the
// announcements.
bool IsSpokenPhrase(std::string_view traceName);
// CreateFromProgramFile for what the phrase players play: a spoken phrase (IsSpokenPhrase, or
// any file when spoken is true) is held at the speech rate, stretched when the rate is not 1x.
bool CreatePhraseFromProgramFile(Program& p, const std::string& name, SoundHandle& slot,
                                 bool spoken = false);
// CreateFromFolderFile for a spoken phrase of another folder (a table's title), held at the
// speech rate.
bool CreatePhraseFromFolderFile(Program& p, const std::filesystem::path& base,
                                const std::string& name, SoundHandle& slot);
// Stretches every spoken phrase of the program's sounds to the speech rate, once (nothing at 1x),
// so that no phrase waits for its stretching when it is first played.
void LoadSpeechClips(Program& p);
// Sets the speech rate and brings every spoken clip held to it, once; a rate outside 8..30 is 1x.
void ApplySpeechRate(Program& p, int rateTenths);

// Gives the engine the player's volumes by kind, mono and balance (p.Prefs): the linear gains are
// worked out here, once a value changes, never in the mixer. Playing sounds ramp to their new level.
void ApplySoundPreferences(Program& p);
// The messages of a sound file that cannot be made into a buffer or played ("CreateSoundBuffer: "
// or "PlaySound: " and the name as the caller gave it), with their spoken forms.
platform::Message CreateSoundBufferMessage(const std::string& name);
platform::Message PlaySoundMessage(const std::string& name);
// Stops the handle's buffer if the handle is not empty.
void StopSound(SoundHandle& handle);
// Stops the handle's buffer and empties the handle, if it is not empty.
void ReleaseSound(SoundHandle& handle);

}  // namespace zem
