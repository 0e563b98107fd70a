#include "physics/Collision.h"

#include <cmath>
#include <limits>

#include "elements/CollisionProcesses.h"
#include "elements/SoundSources.h"
#include "game/GameState.h"
#include "game/Scoring.h"
#include "physics/BallMotion.h"
#include "physics/WallBounce.h"
#include "program/GameObserver.h"
#include "program/Program.h"
#include "tables/ElementParams.h"
#include "tables/Table.h"

namespace zem {

namespace {

// A kind outside 0..24 behaves like Empty.
int16_t KnownKind(int16_t kind) { return kind >= 0 && kind < KindCount ? kind : 0; }

// 22050 + the cell's offset as the 32-bit sum it is; a sum beyond 32 bits is no frequency at all,
// so it becomes one outside every valid range (the source then keeps its own).
int32_t CellFrequency(const Cell& c) {
  const int64_t f = 22050 + static_cast<int64_t>(c.soundFrequencyOffset);
  return f > std::numeric_limits<int32_t>::max() || f < std::numeric_limits<int32_t>::min()
             ? std::numeric_limits<int32_t>::min()
             : static_cast<int32_t>(f);
}

// The cell's own sound when it is met (the kinds that sound through their reactions excluded).
void CellSound(Program& p, const Cell& c) {
  if (c.soundName.empty()) return;
  switch (static_cast<CellKind>(c.kind)) {
    case CellKind::Bumper:
    case CellKind::Letter:
    case CellKind::BallLock:
    case CellKind::Drain:
    case CellKind::Delay:
      return;
    default:
      break;
  }
  const CellSnapshot& s = p.Physics.Snapshot;
  bool looping = false;
  switch (c.option) {
    case 0:
      break;
    case 2:
      looping = true;
      break;
    case 3: {
      // A one-in-n chance: the draw must hit n / 2 (halves to even), so n = 1 never sounds.
      const int32_t n = p.Table.params[param::Sounding::Chance];
      const double half = std::nearbyint(static_cast<double>(n) / 2.0);
      if (half != static_cast<double>(RandomInRange(p, 1, n))) return;
      break;
    }
    default:
      return;  // option 1 is the ambience refresh's, any other value is silent
  }
  TriggerSource(p, s.CurrentX, s.CurrentY, looping, c.soundVolume, CellFrequency(c), 0);
}

// A processing between entering and leaving: lock release, walls, the conditions, the sound, the
// reaction, the actions and the points. Returns on every way out so the caller can put the ball
// back.
void ProcessBody(Program& p, bool fromElement, uint8_t x, uint8_t y) {
  GameState& g = p.Game;
  TableState& t = p.Table;
  CellSnapshot& s = p.Physics.Snapshot;

  if (Flag(p, t.LockReleaseVar, CellField(-1, -1, "LockReleaseVar")) == t.LockReleaseValue &&
      g.Player.TrappedBalls > 0) {
    ReleaseLockedBall(p);
  }

  if (WallNearby(p) && !fromElement) Bounce(p);

  const int cx = CellOf(s.CurrentX);
  const int cy = CellOf(s.CurrentY);
  const Cell& c = CellAt(p, cx, cy, CellField(-1, -1, "CurrentX"));
  if (cx == g.LastCellX && cy == g.LastCellY) return;
  if (c.enableVar != 0 && Flag(p, c.enableVar, CellField(cx, cy, "enableVar")) != c.enableValue) return;
  if (c.disableVar != 0 && Flag(p, c.disableVar, CellField(cx, cy, "disableVar")) == c.disableValue) {
    return;
  }

  // The ball passes a Delay cell without a trace; only an element sets one off.
  if (c.Is(CellKind::Delay) && !fromElement) return;

  CellSound(p, c);

  if (RunCellReaction(p, x, y)) return;  // a ball lock ends the processing

  // The reaction may have changed the grid (a parameter writer): read the kind again.
  const int ax = CellOf(s.CurrentX);
  const int ay = CellOf(s.CurrentY);
  if (!CellAt(p, ax, ay, CellField(-1, -1, "CurrentX")).Is(CellKind::Delay)) {
    ApplyCellActions(p, static_cast<uint8_t>(ax), static_cast<uint8_t>(ay));
  }

  const auto points = [&](int16_t kind) { return t.Info.KindPoints[static_cast<size_t>(kind)]; };
  if (const int16_t centre = KnownKind(s.KindC); centre != 0) {
    AddScore(p, points(centre), 0, 0);
  } else {
    for (int16_t kind : {s.KindN, s.KindS, s.KindW, s.KindE}) {
      if (KnownKind(kind) != 0) AddScore(p, points(kind), 0, 0);
    }
  }

  g.LastCellX = static_cast<uint8_t>(CellOf(g.BallX));
  g.LastCellY = static_cast<uint8_t>(CellOf(g.BallY));
}

}  // namespace

void ProcessCell(Program& p, bool fromElement, uint8_t x, uint8_t y) {
  CellSnapshot& s = p.Physics.Snapshot;
  TableState& t = p.Table;
  if (!fromElement) {
    x = static_cast<uint8_t>(CellOf(s.CurrentX));
    y = static_cast<uint8_t>(CellOf(s.CurrentY));
    if (p.Observer != nullptr) {
      p.Observer->CellProcessed(p, x, y);
      p.Observer->BallMet(p, x, y);
    }
    ProcessBody(p, false, x, y);
    return;
  }

  // An element makes cell (x, y) act as if the ball met it; the ball's place and the parameters
  // it was meeting are put back afterwards (its neighbours and walls were never replaced).
  const Cell& c = CellAt(p, x, y, CellField(-1, -1, "cell"));
  const int savedX = CellOf(s.CurrentX);
  const int savedY = CellOf(s.CurrentY);
  const auto savedParams = t.params;
  s.CurrentX = x;
  s.CurrentY = y;
  p.Game.LastCellX = p.Game.LastCellY = 0;
  t.params = c.params;
  s.KindC = c.kind;

  if (p.Observer != nullptr) p.Observer->CellProcessed(p, x, y);
  ProcessBody(p, true, x, y);

  s.CurrentX = static_cast<float>(savedX);
  s.CurrentY = static_cast<float>(savedY);
  t.params = savedParams;
}

void ApplyCellActions(Program& p, uint8_t x, uint8_t y) {
  CellSnapshot& s = p.Physics.Snapshot;
  if (x == 0 && y == 0) {
    const int cx = CellOf(s.CurrentX);
    const int cy = CellOf(s.CurrentY);
    s.KindC = CellAt(p, cx, cy, CellField(-1, -1, "CurrentX")).kind;
    x = static_cast<uint8_t>(cx);
    y = static_cast<uint8_t>(cy);
  }
  const Cell& c = CellAt(p, x, y, CellField(-1, -1, "cell"));
  // Exact: a cell with enableVar 0 compares flags(0) with its value.
  if (Flag(p, c.enableVar, CellField(x, y, "enableVar")) != c.enableValue) return;
  if (c.Is(CellKind::Delay)) return;

  if (c.hitFlagMode >= 1 && c.hitFlagMode <= 3) {
    int32_t& v = Flag(p, c.hitFlagVar, CellField(x, y, "hitFlagVar"));
    switch (c.hitFlagMode) {
      case 1:
        v = c.hitFlagValue;
        break;
      case 2:
        v = v != 0 ? 0 : 1;
        break;
      case 3:
        if (v < c.hitFlagLow || v >= c.hitFlagHigh) {
          v = c.hitFlagLow;
        } else {
          ++v;
        }
        break;
    }
  }

  if (c.hitCountMode == 1 || c.hitCountMode == 2) {
    int32_t& w = Counter(p, c.hitCountVar, CellField(x, y, "hitCountVar"));
    if (c.hitCountMode == 1) {
      if (w < c.hitCountLow) {
        w = c.hitCountLow;
      } else if (w < c.hitCountHigh) {
        ++w;
      } else if (c.hitCountWrap != 0) {
        w = c.hitCountLow;
      }
    } else {
      if (w > c.hitCountLow) {
        --w;
      } else if (w == c.hitCountLow && c.hitCountWrap != 0) {
        w = c.hitCountHigh;
      }
    }
  }
}

}  // namespace zem
