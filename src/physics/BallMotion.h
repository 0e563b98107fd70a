// Ball motion: the ball is a point stepping over the grid. The game loop clamps it to the grid and
// then offers it one step per pass; the step decides from the tick count whether the slope curves
// the heading and whether the ball moves. Before moving, the step hands the cell under the ball to
// the collision dispatch, so the cell processed is the one the ball reached at the previous step.
#pragma once

#include <array>
#include <cstdint>

#include "tables/Table.h"

namespace zem {

struct Program;

// The cell under the ball and its four neighbours, taken before every motion step; read by the
// collision dispatch, the wall bounce and the element reactions. N is y - 1, S is y + 1, W is
// x - 1, E is x + 1.
struct CellSnapshot {
  float CurrentX = 0.0f, CurrentY = 0.0f;  // grid units: BallX, BallY as they were (not rounded)
  int16_t KindC = 0, KindN = 0, KindS = 0, KindW = 0, KindE = 0;  // CellKind values
  uint8_t OptionC = 0;
  uint8_t EnableVarC = 0;
  uint8_t EnableValueC = 0;  // the low byte of the centre cell's enableValue
  uint8_t WallC = 0, WallN = 0, WallS = 0, WallW = 0, WallE = 0;
  uint8_t WallVarC = 0, WallVarN = 0, WallVarS = 0, WallVarW = 0, WallVarE = 0;
  uint8_t WallModeC = 0, WallModeN = 0, WallModeS = 0, WallModeW = 0, WallModeE = 0;
};

// The physics' own state. Snapshot: rewritten at every motion step. The heading history: kept for
// the whole run, never reset (it carries over from ball to ball and game to game).
struct PhysicsState {
  CellSnapshot Snapshot;
  std::array<uint8_t, 17> HeadingHistory{};  // whole headings of the latest bounces, 0..16
  uint8_t HeadingHistoryIndex = 0;           // next slot to write: 0 at start, then 1..16
};

// A step of the ball in grid units.
struct StepVector {
  float dx = 0.0f, dy = 0.0f;
};

// Keeps the ball inside 1..35 on both axes; a ball put back turns by 64 (wrapping by 127).
void EdgeClamp(Program& p);
// Yields. One pass of the ball: holds a stopped ball, then takes a curve tick and/or a motion step
// when due (the motion step processes the cell under the ball, then moves it and traces `step`).
void BallStep(Program& p);
// Fills the snapshot (and the shared params) from the grid at (BallX, BallY).
void TakeCellSnapshot(Program& p);
// The step vector of a heading in 128ths of a turn; every step is sqrt(2/3) grid units long.
StepVector HeadingToStep(float angle);

}  // namespace zem
