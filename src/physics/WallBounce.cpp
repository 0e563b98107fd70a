#include "physics/WallBounce.h"

#include <algorithm>
#include <cmath>

#include "elements/CollisionProcesses.h"
#include "game/GameState.h"
#include "physics/BallMotion.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "tables/ElementParams.h"

namespace zem {

namespace {

// One side of the ball as the snapshot saw it, and where its cell lies on the grid.
struct Side {
  int16_t kind;
  uint8_t wall, wallVar, wallMode;
  int x, y;
};

// The random spread of a head-on hit: a uniform draw from [0, 1) times 20 minus 10, rounded to
// the nearest whole number with halves to even (-10..10).
float Spread(Program& p) {
  return std::nearbyint(p.Rng.Next(p.Platform.Ticks()) * 20.0f - 10.0f);
}

// Reflection off a wall below, above, on the left and on the right: four rules each, in order,
// every rule on the heading the rules before it left; intervals are open and the last rule of
// each set compares the heading exactly.
void DownRules(Program& p, float& a) {
  if (48.0f < a && a < 80.0f) a = 96.0f - a;
  if (96.0f < a && a < 112.0f) a = 224.0f - a;
  if (80.0f < a && a < 98.0f) a = 96.0f - a;
  if (a == 80.0f) a = 16.0f + Spread(p);
}
void UpRules(Program& p, float& a) {
  if (16.0f < a && a < 48.0f) a = 96.0f - a;
  if (112.0f < a && a < 128.0f) a = 168.0f - a;
  if (a < 16.0f) a = 96.0f - a;
  if (a == 16.0f) a = 80.0f + Spread(p);
}
void LeftRules(Program& p, float& a) {
  if (80.0f < a && a < 112.0f) a = 160.0f - a;
  if (112.0f < a && a < 128.0f) a = 160.0f - a;
  if (a < 16.0f) a = 32.0f - a;
  if (a == 112.0f) a = 48.0f + Spread(p);
}
void RightRules(Program& p, float& a) {
  if (48.0f < a && a < 80.0f) a = 160.0f - a;
  if (a < 33.0f) a = 32.0f - a;
  if (32.0f < a && a < 48.0f) a = 160.0f - a;
  if (a == 48.0f) a = 112.0f + Spread(p);
}

// flags(wallVar) of a side; the index comes from the table.
int32_t WallFlag(Program& p, const Side& s) {
  return Flag(p, s.wallVar, CellField(s.x, s.y, "wallVar"));
}

// A wall that is there now for the coarse test: wallMode plays no part.
bool Near(Program& p, const Side& s) {
  return s.wall != 0 && (s.wallVar == 0 || WallFlag(p, s) > 0);
}

// A wall the bounce reflects off: on while flags(wallVar) > 0 (mode 1) or while it is 0 (mode 0).
bool WallOn(Program& p, const Side& s) {
  if (s.wall == 0) return false;
  if (s.wallMode == 1) return WallFlag(p, s) > 0;
  if (s.wallMode == 0) return WallFlag(p, s) == 0;
  return false;
}

Side SideC(const Program& p) {
  const CellSnapshot& s = p.Physics.Snapshot;
  return {s.KindC, s.WallC, s.WallVarC, s.WallModeC, CellOf(p.Game.BallX), CellOf(p.Game.BallY)};
}
Side SideN(const Program& p) {
  const CellSnapshot& s = p.Physics.Snapshot;
  return {s.KindN, s.WallN, s.WallVarN, s.WallModeN, CellOf(p.Game.BallX), CellOf(p.Game.BallY - 1.0f)};
}
Side SideS(const Program& p) {
  const CellSnapshot& s = p.Physics.Snapshot;
  return {s.KindS, s.WallS, s.WallVarS, s.WallModeS, CellOf(p.Game.BallX), CellOf(p.Game.BallY + 1.0f)};
}
Side SideW(const Program& p) {
  const CellSnapshot& s = p.Physics.Snapshot;
  return {s.KindW, s.WallW, s.WallVarW, s.WallModeW, CellOf(p.Game.BallX - 1.0f), CellOf(p.Game.BallY)};
}
Side SideE(const Program& p) {
  const CellSnapshot& s = p.Physics.Snapshot;
  return {s.KindE, s.WallE, s.WallVarE, s.WallModeE, CellOf(p.Game.BallX + 1.0f), CellOf(p.Game.BallY)};
}

Cell& GridCell(Program& p, const Side& s) { return CellAt(p, s.x, s.y, CellField(-1, -1, "BallX")); }

// The pass parameter of Active when the direction has none.
constexpr int NoPass = 0;

int32_t PassValue(Program& p, const Side& s, int index) {
  return CellParam(p, GridCell(p, s), index, ParamField(s.x, s.y, index));
}

// A neighbour is a wall when its wall is on or, above, left and right, when it is a one-way
// passage closed in the direction of its pass parameter.
bool Active(Program& p, const Side& s, int passIndex) {
  if (WallOn(p, s)) return true;
  return passIndex != NoPass && s.kind == static_cast<int16_t>(CellKind::OneWay) && PassValue(p, s, passIndex) == 0;
}

bool CellActive(Program& p, const Side& s) {
  GridCell(p, s);  // refuses a cell off the grid before the activity test
  return IsCellActive(p, static_cast<uint8_t>(s.x), static_cast<uint8_t>(s.y));
}

void Hit(Program& p, int16_t kind, int32_t strength, const Side& s) {
  WallHit(p, static_cast<uint8_t>(kind), static_cast<int16_t>(strength), static_cast<int16_t>(s.x),
          static_cast<int16_t>(s.y));
}

}  // namespace

bool WallNearby(Program& p) {
  const bool n = Near(p, SideN(p));
  const bool s = Near(p, SideS(p));
  const bool w = Near(p, SideW(p));
  const bool e = Near(p, SideE(p));
  const bool c = Near(p, SideC(p));
  if (c) {
    float& a = p.Game.BallAngle;
    a += 64.0f;
    if (a > 127.0f) a -= 127.0f;
  }
  return n || s || w || e || c;
}

void Bounce(Program& p) {
  GameState& g = p.Game;
  float& a = g.BallAngle;
  const int16_t oneWay = static_cast<int16_t>(CellKind::OneWay);

  const Side c = SideC(p);
  if (Active(p, c, NoPass) && CellActive(p, c)) {
    const Cell& cell = GridCell(p, c);
    if (cell.Is(CellKind::OneWay)) {
      // The passage lets the ball through in the directions whose parameter is 1.
      namespace pass = param::OneWay;
      if ((g.MovingDown && PassValue(p, c, pass::PassDown) == 1) ||
          (g.MovingUp && PassValue(p, c, pass::PassUp) == 1) ||
          (g.MovingLeft && PassValue(p, c, pass::PassLeft) == 1) ||
          (g.MovingRight && PassValue(p, c, pass::PassRight) == 1)) {
        return;
      }
    }
    BreakBounceLoop(p);
    if (g.MovingDown) DownRules(p, a);
    if (g.MovingUp) UpRules(p, a);
    if (g.MovingLeft) LeftRules(p, a);
    if (g.MovingRight) RightRules(p, a);
    Hit(p, cell.kind, 0, c);
  }

  const Side s = SideS(p);
  if (Active(p, s, 0) && CellActive(p, s)) {
    if (s.kind == oneWay && PassValue(p, s, param::OneWay::PassDown) == 1) return;
    BreakBounceLoop(p);
    DownRules(p, a);
    Hit(p, s.kind, PassValue(p, s, param::Kicker::KickStrength), s);
  }

  const Side n = SideN(p);
  if (Active(p, n, param::OneWay::PassUp) && CellActive(p, n)) {
    if (n.kind == oneWay && PassValue(p, n, param::OneWay::PassUp) == 1) return;
    BreakBounceLoop(p);
    UpRules(p, a);
    Hit(p, n.kind, PassValue(p, n, param::Kicker::KickStrength), n);
  }

  const Side w = SideW(p);
  if (Active(p, w, param::OneWay::PassLeft) && CellActive(p, w)) {
    if (w.kind == oneWay && PassValue(p, w, param::OneWay::PassLeft) == 1) return;
    BreakBounceLoop(p);
    LeftRules(p, a);
    Hit(p, w.kind, PassValue(p, w, param::Kicker::KickStrength), w);
  }

  const Side e = SideE(p);
  if (Active(p, e, param::OneWay::PassRight) && CellActive(p, e)) {
    if (e.kind == oneWay && PassValue(p, e, param::OneWay::PassRight) == 1) return;
    BreakBounceLoop(p);
    RightRules(p, a);
    Hit(p, e.kind, PassValue(p, e, param::Kicker::KickStrength), e);
  }
}

void BreakBounceLoop(Program& p) {
  PhysicsState& ph = p.Physics;
  float& a = p.Game.BallAngle;
  if (a < 0.0f) a = 1.0f;
  // Headings here are 0 or more; one beyond any the game produces is kept modulo 256, never
  // converted out of range.
  const float whole = a >= 0.0f ? std::nearbyint(std::min(a, 1.0e9f)) : 0.0f;  // NaN counts as 0
  const uint8_t k = ph.HeadingHistoryIndex;
  ph.HeadingHistory[k] = static_cast<uint8_t>(static_cast<int64_t>(whole) & 0xFF);
  // Every earlier repeat of the latest pair of headings nudges the ball once more.
  for (int i = k - 1; i >= 1; --i) {
    if (ph.HeadingHistory[k] == ph.HeadingHistory[static_cast<size_t>(i)] &&
        ph.HeadingHistory[static_cast<size_t>(k - 1)] == ph.HeadingHistory[static_cast<size_t>(i - 1)]) {
      if (a <= 0.0f) {
        a += 10.0f;
      } else {
        a -= 10.0f;
      }
    }
  }
  ph.HeadingHistoryIndex = k < 16 ? static_cast<uint8_t>(k + 1) : 1;
}

}  // namespace zem
