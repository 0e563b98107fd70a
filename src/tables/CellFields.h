// The fields of a cell as a table file holds them, in file order and by name: the one list the
// loader, the writer and the dump all walk.
#pragma once

#include <type_traits>

#include "tables/Table.h"

namespace zem {

// Calls v(name, field) for every field a table file holds for a cell, in file order; each field is
// one of uint8_t, int16_t, int32_t, std::string or std::array<int32_t, ParamCount> (const when c
// is), each name a string literal. The run-time latches are not in the file and are not visited.
template <class CellT, class Visitor>
  requires std::is_same_v<std::remove_const_t<CellT>, Cell>
void VisitCellFields(CellT& c, Visitor&& v) {
  v("kind", c.kind);
  v("wall", c.wall);
  v("wallVar", c.wallVar);
  v("wallMode", c.wallMode);
  v("hitFlagVar", c.hitFlagVar);
  v("hitFlagMode", c.hitFlagMode);
  v("hitFlagValue", c.hitFlagValue);
  v("hitFlagLow", c.hitFlagLow);
  v("hitFlagHigh", c.hitFlagHigh);
  v("disableVar", c.disableVar);
  v("disableValue", c.disableValue);
  v("enableVar", c.enableVar);
  v("enableValue", c.enableValue);
  v("reserved22", c.reserved22);
  v("sourceName", c.sourceName);
  v("soundName", c.soundName);
  v("reserved32", c.reserved32);
  v("altSoundName", c.altSoundName);
  v("soundFrequencyOffset", c.soundFrequencyOffset);
  v("soundVolume", c.soundVolume);
  v("hitCountVar", c.hitCountVar);
  v("hitCountMode", c.hitCountMode);
  v("hitCountLow", c.hitCountLow);
  v("hitCountHigh", c.hitCountHigh);
  v("hitCountWrap", c.hitCountWrap);
  v("autoMode", c.autoMode);
  v("autoFlagVar", c.autoFlagVar);
  v("autoFlagValue", c.autoFlagValue);
  v("autoCountVar", c.autoCountVar);
  v("autoCountValue", c.autoCountValue);
  v("altSoundMode", c.altSoundMode);
  v("params", c.params);
  v("text", c.text);
  v("option", c.option);
  v("reserved325", c.reserved325);
  v("points", c.points);
}

}  // namespace zem
