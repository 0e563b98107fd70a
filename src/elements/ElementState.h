// The element behaviours' own state: the and-gate and copier that fired last, the running score
// multiplier, the drain's forgiveness count and the memory of the last wall hit. All of it is kept
// for the whole run: nothing here is reset by a serve, a game or a new table.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/SoundBuffer.h"

namespace zem {

struct ElementState {
  // Element logic (kept for the whole run, across serves and tables).
  int16_t LastAndGate = 0;  // index in the and-gate list of the gate that fired last
  int16_t LastCopier = 0;   // index in the copier list of the copier that fired last

  // The score multiplier started by a Multiplier cell (kept for the whole run).
  uint8_t MultiplierEndVar = 0;     // flags index that ends it (mode other than 1)
  uint8_t MultiplierMode = 0;       // 1: ends by time; anything else: by flags(MultiplierEndVar)
  uint32_t MultiplierStart = 0;     // tick count when it began
  int32_t MultiplierElapsed = 0;    // milliseconds, last measured
  int32_t MultiplierDuration = 0;   // milliseconds (mode 1)

  // Drain cells in mode 1 (kept for the whole run).
  uint8_t DrainCount = 0;           // passes forgiven so far

  // The last wall the ball hit (kept for the whole run).
  uint32_t LastWallHitTick = 0;     // tick count
  int16_t LastWallHitX = 0, LastWallHitY = 0;  // its cell

  // Copies of table sounds that elements play once without waiting (a bumper, a rule's sound):
  // held here until they have ended, since emptying the last handle would cut them off. Pruned
  // of ended ones whenever another is added.
  std::vector<SoundHandle> PlayingCopies;
  // The short beep that marks the end of a timed multiplier, loaded when first needed.
  SoundHandle Beep;
};

}  // namespace zem
