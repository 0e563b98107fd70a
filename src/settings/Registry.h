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
#include <vector>

#include "settings/StoreFormat.h"

namespace zem {

struct Program;

// Application name of every key.
inline constexpr const char* SettingsApplication = "Zem Pinball Vantor";

struct SettingsState {
  // Where the store lives; empty means the per-user place. Kept for the whole run.
  std::filesystem::path StorePath;

  // Filled by LoadSettings (game/GameSettings.h), written back unchanged by SaveSettings.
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

// Removes section/key when it is there, writes the store and traces the removal as
// "settings <section> <key> (removed)"; nothing when it is not there.
void RemoveSetting(Program& p, const std::string& section, const std::string& key);
// Removes every key of section (each traced as RemoveSetting traces) and the section, writing the
// store once; nothing when there is no such section.
void RemoveSection(Program& p, const std::string& section);

// One value of a write of several.
struct SettingWrite {
  std::string section;
  std::string key;
  std::string value;
};
// Stores each value in order (each traced as WriteSetting traces), then writes the store once.
void WriteSettings(Program& p, const std::vector<SettingWrite>& writes);

// The store's values are texts; these read and write the numbers and flags kept in them.
// Whole decimal text within [low, high], else fallback.
int64_t ParseWhole(const std::string& text, int64_t low, int64_t high, int64_t fallback);
// "True" / "False" (any case), or a whole number (0 false); else fallback.
bool ParseBool(const std::string& text, bool fallback);
// Decimal text as a finite 64-bit float; fallback when it is not one.
double ParseNumber(const std::string& text, double fallback);
std::string BoolText(bool b);
// A whole 64-bit float as plain decimal text (no exponent).
std::string WholeText(double v);

}  // namespace zem
