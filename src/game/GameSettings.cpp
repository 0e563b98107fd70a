/*
 * Moves the game mode and speed, the message and score board texts, the ambience volume and the
 * personal best between the settings store and memory. What belongs to a table is filed under the
 * text TableKey gives, while the message entries are shared by all tables. The personal best
 * passes through EncodeScore on its way out and DecodeScore on its way in, so a stored number that
 * does not fit the transform reads as 0.
 */
#include "game/GameSettings.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/GameState.h"
#include "program/Program.h"
#include "settings/Registry.h"
#include "tables/Table.h"

namespace zem {

namespace {

// The personal high score transform's constants: stored = (score + A) * B - C.
constexpr double ScoreOffset = 7919.0;   // A
constexpr double ScoreFactor = 4099.0;   // B
constexpr double ScoreShift = 104729.0;  // C

std::string Digit(int i) { return std::to_string(i); }

}  // namespace

std::string TableKey(Program& p) {
  // Stored values hang on this text, so a table for which it changes starts from the defaults.
  return p.Table.Info.tableCode.empty() ? p.Table.Info.title : p.Table.Info.tableCode;
}

void LoadSettings(Program& p) {
  SettingsState& s = p.Settings;
  const std::string table = TableKey(p);
  s.MessageID = ReadSetting(p, "Message", "MessageID", "0");
  s.MessageWaiting = static_cast<int16_t>(
      ParseWhole(ReadSetting(p, "Message", "MessageWaiting", "0"), INT16_MIN, INT16_MAX, 0));
  s.Message = ReadSetting(p, "Message", "Message", "");
  p.Game.GameMode = static_cast<uint8_t>(ParseWhole(ReadSetting(p, "GameMode", table, "0"), 0, 255, 0));
  p.Game.GameSpeed = static_cast<uint8_t>(ParseWhole(ReadSetting(p, "GameSpeed", table, "0"), 0, 255, 0));
  for (int i = 0; i < 10; ++i) {
    s.SBInitials[i] = ReadSetting(p, table, Digit(i) + "SBInitials", "");
    s.SBScore[i] = ReadSetting(p, table, Digit(i) + "SBScore", "");
    s.SBPoster[i] = ReadSetting(p, table, Digit(i) + "SBPoster", "");
  }
}

void SaveSettings(Program& p) {
  const SettingsState& s = p.Settings;
  const std::string table = TableKey(p);
  std::vector<SettingWrite> writes = {
      {"Message", "MessageID", s.MessageID},
      {"Message", "MessageWaiting", std::to_string(s.MessageWaiting)},
      {"Message", "Message", s.Message},
      {"GameMode", table, std::to_string(p.Game.GameMode)},
      {"GameSpeed", table, std::to_string(p.Game.GameSpeed)},
  };
  for (int i = 0; i < 10; ++i) {
    writes.push_back({table, Digit(i) + "SBInitials", s.SBInitials[i]});
    writes.push_back({table, Digit(i) + "SBScore", s.SBScore[i]});
    writes.push_back({table, Digit(i) + "SBPoster", s.SBPoster[i]});
  }
  WriteSettings(p, writes);
}

int32_t ReadPersonalHighScore(Program& p) {
  const std::string table = TableKey(p);
  const double decoded = DecodeScore(ParseNumber(ReadSetting(p, "PHS", table, "0"), 0.0));
  // Set before the range test, so the flag is fresh even when the score reads as 0.
  p.Settings.StoredHighScoreFlag = ParseBool(ReadSetting(p, "PHSF", table, "False"), false) ? True16 : False16;
  // Converting a double outside the int32_t range is undefined, and the negated test also catches
  // NaN.
  if (!(decoded >= INT32_MIN && decoded <= INT32_MAX)) return 0;  // no whole 32-bit score
  return static_cast<int32_t>(decoded);
}

void ResetPersonalHighScore(Program& p) {
  SaveSettings(p);
  WriteSetting(p, "PHS", TableKey(p), WholeText(EncodeScore(0)));
}

void WritePersonalHighScore(Program& p, int32_t score, bool overLimit) {
  const std::string table = TableKey(p);
  WriteSettings(p, {{"PHS", table, WholeText(EncodeScore(score))}, {"PHSF", table, BoolText(overLimit)}});
}

int16_t ReadAmbienceVolume(Program& p) {
  return static_cast<int16_t>(ParseWhole(ReadSetting(p, "AMB", TableKey(p), "0"), INT16_MIN, INT16_MAX, 0));
}

void WriteAmbienceVolume(Program& p, int16_t volume) {
  WriteSetting(p, "AMB", TableKey(p), std::to_string(volume));
}

double EncodeScore(double x) {
  if (x <= 0) return 0;
  // Score 1 becomes 7920 * 4099 - 104729 = 32359351. The largest 32-bit score stays near 8.8e12,
  // far below 2^53, so a double holds the result exactly.
  return (x + ScoreOffset) * ScoreFactor - ScoreShift;
}

double DecodeScore(double y) {
  if (!(y > 0)) return 0;
  const double r = (y + ScoreShift) / ScoreFactor - ScoreOffset;
  // Only one number in 4099 decodes: 32359351 gives 1, while 32359352 leaves a fraction and gives
  // 0.
  if (!std::isfinite(r) || r != std::trunc(r)) return 0;
  return r;
}

}  // namespace zem
