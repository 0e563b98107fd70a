// What the settings store keeps for the game and the loaded table: the game mode and speed, the
// message texts, the score board texts, the personal high score and the ambience volume, each
// under the table's key.
#pragma once

#include <cstdint>
#include <string>

namespace zem {

struct Program;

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
