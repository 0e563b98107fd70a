// Module SettingsMenu: the player's own settings, reached from the main menu. Each row is a name
// and a value; Left and Right change the value, Enter acts on the row (or moves the value on),
// and every change is spoken and stored at once.
#pragma once

#include <span>

namespace zem {

struct Program;

// One row of the settings menu.
struct SettingsRow {
  const char* phrase;                       // the row's name, under sounds/
  void (*speakValue)(Program& p);           // Yields. Says the value; nullptr: the row has none
  void (*change)(Program& p, int direction);  // Left (-1) and Right (+1); nullptr: nothing
  void (*enter)(Program& p);                // Yields. Enter; nullptr: change(+1), then the value
};

// The rows of the settings menu, in their order.
std::span<const SettingsRow> SettingsRows();

// Yields. Runs the settings menu over rows until the player leaves it with Escape.
void RunSettingsMenu(Program& p, std::span<const SettingsRow> rows);
// Yields. The settings menu with its own rows.
void SettingsMenu(Program& p);

// Yields. Says a value as the settings menu says its values: "on" or "off".
void SpeakOnOff(Program& p, bool on);
// Yields. Says a whole number of decibels: "minus 12 decibels", "0 decibels".
void SpeakDecibels(Program& p, int db);

}  // namespace zem
