// Module Registry: the settings store. One TOML file per user,
// $XDG_CONFIG_HOME/zem-pinball/settings.toml (~/.config/... when the variable is unset), sections as
// tables and every value a text. Reads come from the copy in memory, refreshed when the file changed;
// every write replaces the file atomically (temporary file, sync, rename) and is traced as
// "settings <section> <key> <value>". A file that does not parse is moved aside and the player told
// once; a folder that cannot be written is reported once and the game goes on with the values in
// memory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "settings/StoreFormat.h"

namespace zem {

struct Program;

// Application name of every key.
inline constexpr const char* SettingsApplication = "Zem Pinball Vantor";

struct SettingsState {
  // Where the store lives; empty means the per-user place. Kept for the whole run.
  std::filesystem::path StorePath;

  // Filled by LoadSettings, written back unchanged by SaveSettings.
  std::string MessageID;
  int16_t MessageWaiting = 0;
  std::string Message;
  std::array<std::string, 10> SBInitials;
  std::array<std::string, 10> SBScore;
  std::array<std::string, 10> SBPoster;
  // The "PHSF" value of the loaded table, filled by ReadPersonalHighScore.
  int16_t StoredHighScoreFlag = 0;  // Boolean

  // The store's contents as last read or written, by section then key.
  SettingsValues Values;
  bool Loaded = false;            // Values reflects the file (or defaults)
  bool UnsavedChanges = false;    // a write could not reach the file; memory is the truth
  std::filesystem::file_time_type SeenTime{};  // the file's modification time when last read
  uintmax_t SeenSize = 0;         // and its size (static_cast<uintmax_t>(-1): no file)
  bool BrokenReported = false;    // the player was told about an unreadable store
  bool WriteFailReported = false; // the player was told about a store that cannot be written
  bool KeepFile = false;          // the file exists but could not be read: never replaced this run
};

// The store's file: StorePath, or $XDG_CONFIG_HOME/zem-pinball/settings.toml, or
// $HOME/.config/zem-pinball/settings.toml.
std::filesystem::path SettingsFile(Program& p);

// The text stored at section/key, or fallback when there is none.
std::string ReadSetting(Program& p, const std::string& section, const std::string& key,
                        const std::string& fallback);
// Stores value at section/key (creating both), writes the store and traces the write.
void WriteSetting(Program& p, const std::string& section, const std::string& key,
                  const std::string& value);

// The loaded table's name in the store: its tableCode when not empty, else its title.
std::string TableKey(Program& p);

// Reads the message texts, GameMode and GameSpeed of the loaded table and its thirty score board
// texts, in that order.
void LoadSettings(Program& p);
// Writes the same values in the same order.
void SaveSettings(Program& p);
// The loaded table's personal high score (0 when none or when it does not decode); fills
// StoredHighScoreFlag from "PHSF".
int32_t ReadPersonalHighScore(Program& p);
// SaveSettings, then stores "0" as the loaded table's "PHS" ("PHSF" is left as it is).
void ResetPersonalHighScore(Program& p);
// Stores score as the loaded table's "PHS" (encoded) and overLimit as its "PHSF".
void WritePersonalHighScore(Program& p, int32_t score, bool overLimit);
// The loaded table's stored ambience volume, hundredths of a decibel (section "AMB", default 0).
int16_t ReadAmbienceVolume(Program& p);
// Stores volume as the loaded table's ambience volume.
void WriteAmbienceVolume(Program& p, int16_t volume);

// The stored form of a personal high score and back; a value that does not decode is 0.
double EncodeScore(double x);
double DecodeScore(double y);

}  // namespace zem
