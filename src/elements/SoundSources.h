// Positional sound sources: the cells that carry a sound of their own, heard from the cell's place
// (pan by column). Each source is a private copy of a table sound, so any number of cells can
// sound the same sample at once with their own pan, volume and pitch. The list itself
// (SourceState, tables/Table.h) is built by the table loader; these procedures play it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sound/SoundBuffer.h"
#include "tables/Table.h"

namespace zem {

struct Program;

// The pan of a cell at column x: x * 167 - 3000, rounded to the nearest whole number, halves to even.
// A position far off the grid (a ball a reaction threw there) gives a value outside the pan range,
// which a buffer refuses.
int32_t ColumnPan(float x);

// Restarts the source of cell (CellOf(x), CellOf(y)): the first of that cell that has a buffer
// and is not looping. By the cell's params(16): 0 plays it with the given volume, frequency and
// pan where they are in range (pan 0: the column's pan), 1 makes a copy of it the rolling ball,
// anything else leaves it stopped. No such source: nothing happens.
void TriggerSource(Program& p, float x, float y, bool looping, int32_t volume, int32_t frequency,
                   int32_t pan);
// Keeps the ambience loops (AmbientSound cells with option 1) running; once per game loop pass.
void RefreshAmbience(Program& p);
// Stops the loops of option-2 AmbientSound cells that are no longer active; once per pass.
void StopDisabledLoops(Program& p);
// Stops every source of cell (x, y).
void StopSourcesAt(Program& p, int16_t x, int16_t y);
// Stops every source; with keepAmbience, all but those of option-1 cells.
void StopAllSources(Program& p, bool keepAmbience);
// Index of the first source of cell (x, y), -1 when there is none (the closing entry is none).
int16_t FindSource(Program& p, int16_t x, int16_t y);
// Index of the first source of cell (CellOf(x), CellOf(y)), 0 when there is none.
int16_t FindSourceAt(Program& p, float x, float y);
// A new buffer holding the same bytes, declared PCM mono 22,050 Hz 16-bit with frequency, pan and
// volume control whatever h's format (empty for an empty h).
SoundHandle CopySoundMono(Program& p, const SoundHandle& h);
// The same declared stereo (block alignment 4).
SoundHandle CopySoundStereo(Program& p, const SoundHandle& h);
// The part of a file name before its first "." (the whole name when it has none): the key of a
// table sound in TableSounds.
std::string SoundKey(std::string_view fileName);

}  // namespace zem
