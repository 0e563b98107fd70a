// The sound descriptions of the loaded table: the player steps through the table's "desc_" sounds,
// each followed by the sound of the element it describes. Item 0 is Exit, items 1..N the entries
// of the table's description list. No title and no background loop of its own.
#pragma once

#include <cstdint>

namespace zem {

struct Program;

// Yields. Runs the menu from item 1 until Escape, or Enter on Exit. A table without descriptions
// opens on Exit.
void SoundDescriptions(Program& p);
// Yields. Announces item: item 0 the click and "Menu\exit.wav"; otherwise the description from its
// start, then, when it ended by itself, the element's sound (the first sound source of that name,
// at the pan of its column, else the table sound of that name, centred, else nothing). Either Ctrl,
// and the keys the menu acts on (Up, Down, Home, End, Escape), stop either sound at once; they are
// left unheld, so the menu still sees the press.
void SpeakSoundDescription(Program& p, uint8_t item);

}  // namespace zem
