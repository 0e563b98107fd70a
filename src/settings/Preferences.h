// Module Preferences: how the player wants the game to sound and answer, for every table: the
// speech rate and voice, a volume for each kind of sound, mono and balance, and the player's keys.
// Each value is kept in the settings store in its own section and written the moment it changes.
// The defaults leave the game exactly as it is without them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zem {

struct Program;

// The kinds of sound the player sets a volume for.
enum class SoundKind : uint8_t { Speech = 0, Effects, Ambience, Music, Menus };
inline constexpr int SoundKindCount = 5;

// The speech rate in tenths: 0.8x to 3x in steps of 0.2.
inline constexpr int SpeechRateMin = 8;
inline constexpr int SpeechRateMax = 30;
inline constexpr int SpeechRateStep = 2;
inline constexpr int SpeechRateNormal = 10;
// Volumes in decibels, in steps of 2.
inline constexpr int VolumeDbMin = -30;
inline constexpr int VolumeDbMax = 6;
inline constexpr int VolumeDbStep = 2;
// Balance: -10 all left, 0 centre, 10 all right.
inline constexpr int BalanceMin = -10;
inline constexpr int BalanceMax = 10;

// The identity key map: every physical key is the key the game sees.
constexpr std::array<uint8_t, 256> IdentityKeyMap() {
  std::array<uint8_t, 256> map{};
  for (int k = 0; k < 256; ++k) map[static_cast<size_t>(k)] = static_cast<uint8_t>(k);
  return map;
}

struct PreferencesState {
  int SpeechRateTenths = SpeechRateNormal;     // [speech] rate
  bool SystemVoice = false;                    // [speech] voice: "clips" or "system"
  std::array<int, SoundKindCount> VolumeDb{};  // [volume] speech, effects, ambience, music, menus
  bool Mono = false;                           // [output] mono
  int Balance = 0;                             // [output] balance
  // Physical key code -> the key code the game sees; built from the [keys] section.
  std::array<uint8_t, 256> KeyMap = IdentityKeyMap();
};

// The store's name of each kind ("speech", "effects", "ambience", "music", "menus").
const char* SoundKindName(SoundKind kind);

// Reads [speech], [volume] and [output] from the store. A damaged value falls back to its default,
// and one message names every value that did.
void LoadPreferences(Program& p);
// Each writes its value to the store at once.
void StoreSpeechRate(Program& p);
void StoreVoice(Program& p);
void StoreVolume(Program& p, SoundKind kind);
void StoreMono(Program& p);
void StoreBalance(Program& p);

}  // namespace zem
