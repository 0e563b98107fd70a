#include "physics/BallMotion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "elements/SoundSources.h"
#include "game/GameState.h"
#include "physics/Collision.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "tables/Table.h"

namespace zem {

namespace {

// Milliseconds from `since` to `now`: an unsigned difference, so a wrap of the tick count after
// 49.7 days changes nothing; kept in the 32-bit signed field (a gap of more than 24.8 days reads
// as the largest value rather than a negative one).
int32_t Elapsed(uint32_t now, uint32_t since) {
  const uint32_t d = now - since;
  return static_cast<int32_t>(std::min<uint32_t>(d, std::numeric_limits<int32_t>::max()));
}

// Adds 64 to a heading, wrapping by 127 once it passes 127 (so 80 becomes 17).
void TurnAround(float& angle) {
  angle += 64.0f;
  if (angle > 127.0f) angle -= 127.0f;
}

void TraceStep(Program& p) {
  if (!p.Platform.TraceLog().Enabled()) return;  // the formatting is most of a step's cost
  const GameState& g = p.Game;
  char fields[128];
  std::snprintf(fields, sizeof fields, "%.9g %.9g %.9g %.9g", static_cast<double>(g.BallX),
                static_cast<double>(g.BallY), static_cast<double>(g.BallAngle),
                static_cast<double>(g.StepDelay));
  p.Platform.Log("step", fields);
}

}  // namespace

void EdgeClamp(Program& p) {
  GameState& g = p.Game;
  bool changed = false;
  for (float* c : {&g.BallX, &g.BallY}) {
    if (*c < 1.0f) {
      *c = 1.0f;
      changed = true;
    } else if (*c > 35.0f) {
      *c = 35.0f;
      changed = true;
    }
  }
  if (changed) TurnAround(g.BallAngle);
}

StepVector HeadingToStep(float angle) {
  // Worked out in double precision, each component rounded once to the 32-bit position type.
  const double a = static_cast<double>(angle) * 2.8125 * 3.1415927 / 180.0;
  const double s = std::sin(a);
  const double c = std::cos(a);
  const double root3 = std::sqrt(3.0);
  return StepVector{static_cast<float>((s - c) / root3), static_cast<float>(-(s + c) / root3)};
}

void TakeCellSnapshot(Program& p) {
  GameState& g = p.Game;
  CellSnapshot& s = p.Physics.Snapshot;
  s.CurrentX = g.BallX;
  s.CurrentY = g.BallY;
  const TableRef where = CellField(-1, -1, "BallX");
  Cell& c = CellAt(p, CellOf(g.BallX), CellOf(g.BallY), where);
  const Cell& n = CellAt(p, CellOf(g.BallX), CellOf(g.BallY - 1.0f), where);
  const Cell& so = CellAt(p, CellOf(g.BallX), CellOf(g.BallY + 1.0f), where);
  const Cell& w = CellAt(p, CellOf(g.BallX - 1.0f), CellOf(g.BallY), where);
  const Cell& e = CellAt(p, CellOf(g.BallX + 1.0f), CellOf(g.BallY), where);
  s.KindC = c.kind;
  s.KindN = n.kind;
  s.KindS = so.kind;
  s.KindW = w.kind;
  s.KindE = e.kind;
  s.OptionC = c.option;
  s.EnableVarC = c.enableVar;
  // The snapshot keeps the low byte of the value: 256 reads as 0, -1 as 255.
  s.EnableValueC = static_cast<uint8_t>(c.enableValue);
  s.WallC = c.wall, s.WallN = n.wall, s.WallS = so.wall, s.WallW = w.wall, s.WallE = e.wall;
  s.WallVarC = c.wallVar, s.WallVarN = n.wallVar, s.WallVarS = so.wallVar;
  s.WallVarW = w.wallVar, s.WallVarE = e.wallVar;
  s.WallModeC = c.wallMode, s.WallModeN = n.wallMode, s.WallModeS = so.wallMode;
  s.WallModeW = w.wallMode, s.WallModeE = e.wallMode;
  p.Table.params = c.params;
}

void BallStep(Program& p) {
  GameState& g = p.Game;
  const TableInfo& info = p.Table.Info;

  if (g.BallStopped && !g.BallSilenced) {
    g.BallMoveSound.Stop();
    g.BallSilenced = True16;
    g.PrevX = g.PrevY = -1.0f;
    return;
  }
  if (g.BallSilenced) {
    g.PrevX = g.PrevY = -1.0f;
    return;
  }

  g.SinceStep = Elapsed(p.Platform.Ticks(), g.LastStepTick);
  g.SinceCurve = Elapsed(p.Platform.Ticks(), g.LastCurveTick);

  if (!g.NoCurve && 80.0f - 80.0f * info.Slope < static_cast<float>(g.SinceCurve)) {
    const float t = 2.0f * info.CurveStrength + 1.5f;
    const float band = static_cast<float>(info.CurveBand);
    // Towards straight down: clockwise from the right-hand side, anticlockwise from the left and
    // from the up-left quadrant; no wrap, so a heading below 16 keeps falling below 0.
    if (16.0f < g.BallAngle && g.BallAngle < 80.0f - band) g.BallAngle += t;
    if (g.BallAngle < 16.0f || g.BallAngle > 80.0f + band) g.BallAngle -= t;
    g.LastCurveTick = p.Platform.Ticks();
  }

  if (!(10.0f * info.StepDelayBias + g.StepDelay < static_cast<float>(g.SinceStep))) return;

  if (g.StepDelay < static_cast<float>(info.MaxStepDelay)) g.StepDelay += info.Friction;
  TakeCellSnapshot(p);
  const CellSnapshot& s = p.Physics.Snapshot;
  g.MovingRight = g.BallX > g.PrevX ? True16 : False16;
  g.MovingLeft = g.BallX < g.PrevX ? True16 : False16;
  g.MovingDown = g.BallY > g.PrevY ? True16 : False16;
  g.MovingUp = g.BallY < g.PrevY ? True16 : False16;

  ProcessCell(p, false, static_cast<uint8_t>(CellOf(g.BallX)), static_cast<uint8_t>(CellOf(g.BallY)));
  if (g.BallStopped || g.BallSilenced) return;

  // A cell whose enable condition fails does not count as a place the ball has been.
  const bool conditionFails =
      s.EnableValueC != 0 &&
      (s.EnableVarC == 0 ||
       Flag(p, s.EnableVarC, CellField(CellOf(s.CurrentX), CellOf(s.CurrentY), "enableVar")) !=
           s.EnableValueC);
  if (!conditionFails && (g.PrevX != g.BallX || g.PrevY != g.BallY)) {
    g.PrevX = g.BallX;
    g.PrevY = g.BallY;
  }

  // A reaction may have moved the ball anywhere: the volume is worked out in 64 bits and one
  // outside the volume range is refused by the buffer like any other.
  g.BallMoveSound.SetPan(ColumnPan(g.BallX));
  const int64_t volume = static_cast<int64_t>(CellOf(g.BallY)) * 30 - 1080;
  g.BallMoveSound.SetVolume(volume >= VolumeMin && volume <= VolumeMax ? static_cast<int32_t>(volume)
                                                                       : VolumeMin - 1);

  const StepVector v = HeadingToStep(g.BallAngle);
  g.BallX += v.dx;
  g.BallY += v.dy;
  g.LastStepTick = p.Platform.Ticks();
  TraceStep(p);
}

}  // namespace zem
