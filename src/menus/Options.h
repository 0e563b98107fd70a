// The options menu: the menu a player lands in before every game of the loaded table. It starts
// the game, toggles the table's game speed and game mode (stored at once), opens the score board
// menu and the table's sound descriptions, or leaves to the main menu. Its background is BuildLoop.
#pragma once

#include <cstdint>

namespace zem {

struct Program;

// The options menu's items, in menu order.
namespace OptionItem {
inline constexpr uint8_t Play = 0;
inline constexpr uint8_t GameSpeed = 1;
inline constexpr uint8_t GameMode = 2;
inline constexpr uint8_t HighScores = 3;
inline constexpr uint8_t SoundDescriptions = 4;
inline constexpr uint8_t Exit = 5;
}  // namespace OptionItem

// Yields. Runs the options menu from item 0, with BuildLoop faded in from -4,500 and the table's
// GameMode and GameSpeed read from the store; leaves BuildLoop faded out and stopped. True: play a
// game now; false: back to the main menu (Exit or Escape).
bool OptionsMenu(Program& p);
// Yields. Announces item over the lowered BuildLoop: the click, then the item's phrases, each later
// phrase only when the one before was not cut short. A speed or mode outside 0..1 has no value
// phrase.
void SpeakOptionItem(Program& p, uint8_t item);

}  // namespace zem
