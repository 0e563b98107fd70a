// Collision dispatch: what happens when the ball meets a cell, or when an element makes a cell act
// as if the ball had met it. In one order: locked balls are released, the walls react, the cell's
// conditions are tested, its sound starts, its kind reacts, its variable actions run, the points
// are awarded and the cell is remembered as handled.
#pragma once

#include <cstdint>

namespace zem {

struct Program;

// Yields. Processes a cell. fromElement false: the ball's own cell (x, y ignored; the snapshot's
// cell). fromElement true: cell (x, y) as if the ball met it; the ball's snapshot and params are
// put back.
void ProcessCell(Program& p, bool fromElement, uint8_t x, uint8_t y);
// The cell's flag and counter actions, when its enable condition holds exactly; (0, 0) means the
// snapshot's cell, whose kind is then written into KindC.
void ApplyCellActions(Program& p, uint8_t x, uint8_t y);

}  // namespace zem
