// The per-pass element logic.
#include "elements/CodeProcesses.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "elements/CollisionProcesses.h"
#include "elements/ElementSounds.h"
#include "elements/ElementState.h"
#include "elements/SoundSources.h"
#include "game/GameLoop.h"
#include "game/GameState.h"
#include "game/Scoring.h"
#include "input/GameInput.h"
#include "physics/BallMotion.h"
#include "physics/Collision.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "tables/ElementParams.h"
#include "tables/Table.h"

namespace zem {

namespace {

// p(k) of a cell, narrowed to 16 bits.
int16_t P16(const Cell& c, int k) { return static_cast<int16_t>(c.params[static_cast<size_t>(k)]); }

// A 64-bit result kept in a 32-bit variable the way 32-bit arithmetic leaves it.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// The enable test of the logic elements: only flags(enableVar) = enableValue, also for
// enableVar 0 (then flags(0) is compared).
bool EnableHolds(Program& p, const Cell& c, int x, int y) {
  return Flag(p, c.enableVar, CellField(x, y, "enableVar")) == c.enableValue;
}

// The rule conditions' comparison: 0 "=", 1 "<>", 2 "<", 3 ">"; any other operator is false.
bool Compare(int64_t a, int64_t op, int64_t b) {
  switch (op) {
    case 0: return a == b;
    case 1: return a != b;
    case 2: return a < b;
    case 3: return a > b;
    default: return false;
  }
}

// Processes cell (x, y) as if the ball met it; coordinates from table data are checked first.
void ProcessFromElement(Program& p, int64_t x, int64_t y, const TableRef& where) {
  // CellAt is called for its check alone and must come before the casts: narrowed unchecked, an x
  // of 260 would turn into 4 and an unrelated cell would be processed.
  CellAt(p, x, y, where);
  ProcessCell(p, true, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
}

// The kind of cell (x, y), 0 off the grid; kinds outside 0..24 count as Empty.
int16_t KindAtOrEmpty(const Program& p, int x, int y) {
  // The bounds test lets StraightShotCheck ask for neighbours of a ball at the grid's edge without
  // handling the edge itself.
  if (x < 0 || x >= GridSize || y < 0 || y >= GridSize) return 0;
  const int16_t kind = p.Table.At(x, y).kind;
  return kind >= 0 && kind < KindCount ? kind : 0;
}

uint32_t Now(Program& p) { return p.Platform.Ticks(); }

}  // namespace

// A gate that holds writes its output and becomes LastAndGate. It is then passed over until
// another gate fires, so a single gate whose inputs stay set does not rewrite its output on each
// pass.
void RunAndGates(Program& p) {
  TableState& t = p.Table;
  // Entry 0 of the list is not used; the walk starts at 1, as it does for copiers, sensors, rules
  // and key switches.
  for (size_t i = 1; i < t.AndGates.size(); ++i) {
    if (static_cast<int64_t>(i) == p.Elements.LastAndGate) continue;
    const int x = t.AndGates[i].x, y = t.AndGates[i].y;
    if (!IsCellActive(p, static_cast<uint8_t>(x), static_cast<uint8_t>(y))) continue;
    const Cell& c = CellAt(p, x, y, CellField(x, y, "cell"));
    // All bits set is the neutral start for the and below: an unused input also contributes -1 and
    // so leaves the result as it is.
    int32_t all = -1;
    for (int k = param::AndGate::Input1; k <= param::AndGate::Input6; ++k) {
      const int16_t index = P16(c, k);
      const int32_t flag = Flag(p, index, ParamField(x, y, k));
      int32_t v;
      if (k % 2 == 1) {
        v = index == 0 ? -1 : flag;  // inputs 1, 3, 5: the flag must be set
      } else {
        // Inputs 2, 4, 6 read as the tables were built against: the flag (for a variable above 0)
        // or-ed with all bits while it is clear.
        v = (index > 0 ? flag : 0) | (flag == 0 ? -1 : 0);
      }
      // The and is bitwise, so the values matter and not just whether they are zero: flags of 1
      // and 3 leave 1, while flags of 1 and 2 leave 0 and the gate does not hold.
      all &= v;
    }
    if (all != 0) {
      // The mark is moved before the output is written. Option 0 sets the output to 1, any other
      // option clears it.
      p.Elements.LastAndGate = static_cast<int16_t>(i);
      Flag(p, P16(c, param::AndGate::Output), ParamField(x, y, param::AndGate::Output)) =
          c.option == 0 ? 1 : 0;
    }
  }
}

void RunCopiers(Program& p) {
  TableState& t = p.Table;
  for (size_t i = 1; i < t.Copiers.size(); ++i) {
    // As with the and-gates, the copier that acted last sits out until a different one acts; its
    // source may stay set meanwhile without the targets being overwritten again.
    if (static_cast<int64_t>(i) == p.Elements.LastCopier) continue;
    const int x = t.Copiers[i].x, y = t.Copiers[i].y;
    if (!IsCellActive(p, static_cast<uint8_t>(x), static_cast<uint8_t>(y))) continue;
    const Cell& c = CellAt(p, x, y, CellField(x, y, "cell"));
    const TableRef sourceRef = ParamField(x, y, param::Copier::Source);
    if (Flag(p, P16(c, param::Copier::Source), sourceRef) == 0) continue;
    // Reached only with a nonzero source, so a copier that copies passes on a nonzero value, such
    // as 7 to each target, and needs option nonzero to write zeros.
    p.Elements.LastCopier = static_cast<int16_t>(i);
    for (int k = param::Copier::Target1; k <= param::Copier::Target6; ++k) {
      // Flag returns a reference to the variable, so the same call serves here for reading and on
      // the next line for writing.
      const int32_t value = c.option != 0 ? 0 : Flag(p, P16(c, param::Copier::Source), sourceRef);
      Flag(p, P16(c, k), ParamField(x, y, k)) = value;
    }
  }
}

void RunSensors(Program& p) {
  const auto& s = p.Physics.Snapshot;
  // The distance is measured between whole cells, so movement of the ball inside one cell changes
  // nothing for a sensor.
  const int16_t ballX = static_cast<int16_t>(CellOf(s.CurrentX));
  const int16_t ballY = static_cast<int16_t>(CellOf(s.CurrentY));
  for (size_t i = 1; i < p.Table.Sensors.size(); ++i) {
    SensorEntry& entry = p.Table.Sensors[i];
    const int x = entry.x, y = entry.y;
    const Cell& c = CellAt(p, x, y, CellField(x, y, "cell"));
    const int16_t d = Distance(ballX, ballY, static_cast<int16_t>(x), static_cast<int16_t>(y));
    // Here armed means that the sensor has already acted on this visit. It stays set until the
    // distance exceeds the radius, which keeps a ball resting in the zone from triggering it on
    // each pass. The enable test is not consulted for this reset.
    if (entry.armed != 0) {
      if (d > P16(c, param::Sensor::Radius)) entry.armed = False16;  // the ball has left the zone
      continue;
    }
    // A disabled sensor is left unlatched, so enabling it while the ball is already inside the
    // zone makes it act on that pass.
    if (!EnableHolds(p, c, x, y)) continue;
    // A distance equal to the radius still counts as inside, matching the test that ends the
    // visit.
    if (d > P16(c, param::Sensor::Radius)) continue;
    entry.armed = True16;
    int32_t& v = Flag(p, P16(c, param::Sensor::Flag), ParamField(x, y, param::Sensor::Flag));
    const int16_t from = P16(c, param::Sensor::StepFrom), to = P16(c, param::Sensor::StepTo);
    switch (c.option) {
      case 0: v = P16(c, param::Sensor::Value); break;
      case 1: v = 1; break;
      case 2: v = 0; break;
      case 3: v = v != 0 ? 0 : 1; break;
      case 4:  // a step counter from p(6) to p(7)
        // Each visit moves one step and then holds at the end value. From 3 to 5, a flag at 0 goes
        // 3, 4, 5, 5; from 5 to 3 it goes 5, 4, 3, 3.
        if (v == 0) {
          v = from;
        } else if (from <= to) {
          if (v < to) ++v;
        } else {
          if (v > to) --v;
        }
        break;
      default: break;
    }
  }
}

void RunPendingActions(Program& p) {
  GameState& g = p.Game;
  // Without a ball in play the records keep their state and start tick, so their time goes on
  // counting and an overdue one acts on the first pass with a ball.
  if (g.BallInPlay == 0) return;
  const uint32_t now = Now(p);
  for (size_t i = 0; i < g.PendingActions.size(); ++i) {
    PendingAction& a = g.PendingActions[i];
    if (a.Active == 0) continue;
    const int x = a.CellX, y = a.CellY;
    const Cell& c = CellAt(p, x, y, CellField(x, y, "cell"));
    // Unlike EnableHolds, a variable of 0 means no condition here. A delay whose cell has become
    // disabled is cancelled and not merely postponed.
    if ((c.enableVar > 0 && Flag(p, c.enableVar, CellField(x, y, "enableVar")) != c.enableValue) ||
        (c.disableVar > 0 &&
         Flag(p, c.disableVar, CellField(x, y, "disableVar")) == c.disableValue)) {
      a.Active = False16;
      return;  // the records after it wait for the next pass
    }
    // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
    // present tick of 0x10 give 32.
    const uint32_t elapsed = now - static_cast<uint32_t>(a.StartTick);
    a.Elapsed = static_cast<int32_t>(elapsed);
    if (static_cast<int64_t>(elapsed) <= a.Delay) continue;
    // The record is released before its effects run, which makes its slot free for DelayReaction
    // to reuse.
    a.Active = False16;

    if (a.FlagMode == 1 || a.FlagMode == 2 || a.FlagMode == 3) {
      int32_t& v = Flag(p, a.FlagVar, CellField(x, y, "hitFlagVar"));
      switch (a.FlagMode) {
        case 1: v = a.FlagValue; break;
        case 2: v = v != 0 ? 0 : 1; break;
        default:
          // Mode 3 cycles through the range with both ends included. With low 2 and high 4, a flag
          // at 0 goes 2, 3, 4 and back to 2; a value outside the range restarts at low.
          if (v < a.FlagLow || v >= a.FlagHigh) {
            v = a.FlagLow;
          } else {
            ++v;
          }
          break;
      }
    }
    if (a.CountMode == 1 || a.CountMode == 2) {
      int32_t& w = Counter(p, a.CountVar, CellField(x, y, "hitCountVar"));
      if (a.CountMode == 1) {
        // Counting up first lifts a value below the low end to it. With 1 to 3 and wrap, 0 goes 1,
        // 2, 3, 1; without wrap it stays at 3.
        if (w < a.CountLow) {
          w = a.CountLow;
        } else if (w < a.CountHigh) {
          ++w;
        } else if (a.CountWrap != 0) {
          w = a.CountLow;
        }
      } else {
        // Counting down mirrors this: with 0 to 3 and wrap, 1 goes 0, 3, 2; without wrap it rests
        // at 0.
        if (w > a.CountLow) {
          --w;
        } else if (a.CountWrap != 0) {
          w = a.CountHigh;
        }
      }
    }
    if (!c.soundName.empty()) {
      TriggerSource(p, static_cast<float>(x), static_cast<float>(y), false, c.soundVolume,
                    static_cast<int32_t>(std::clamp<int64_t>(22050LL + c.soundFrequencyOffset,
                                                             INT32_MIN, INT32_MAX)),
                    0);
    }
  }
}

namespace {

// One rule's turn; true when its table change replaced the table (the rule walk ends there).
bool RunRule(Program& p, int x, int y) {
  // Conditions are all evaluated before the first action, and the actions then run in a fixed
  // order with the table change last. A rule has no latch of its own, so it fires on each pass
  // while its conditions hold unless an action or the clearing of flag A ends them.
  GameState& g = p.Game;
  Cell& c = CellAt(p, x, y, CellField(x, y, "cell"));
  if (!EnableHolds(p, c, x, y)) return false;

  namespace rule = param::Rule;
  // The parameters are copied up front because actions below can process other cells, and those
  // may write new parameters into this one. The rule finishes with the values it started with.
  int16_t q[ParamCount];
  for (int k = 0; k < ParamCount; ++k) q[k] = P16(c, k);
  auto ref = [&](int k) { return ParamField(x, y, k); };

  // A rule cell reuses its on-hit fields as conditions: hitFlagMode and hitCountMode are the
  // operators for Compare, hitFlagValue and hitCountLow the right-hand sides. A variable of 0
  // means that the condition is absent.
  const bool aUsed = c.hitFlagVar != 0;
  const bool a = aUsed && Compare(Flag(p, c.hitFlagVar, CellField(x, y, "hitFlagVar")),
                                  c.hitFlagMode, c.hitFlagValue);
  const bool aEnabled = aUsed && q[rule::UseA] == 1;
  const bool bUsed = c.hitCountVar != 0;
  const bool b = bUsed && Compare(Counter(p, c.hitCountVar, CellField(x, y, "hitCountVar")),
                                  c.hitCountMode, c.hitCountLow);
  const bool bEnabled = bUsed && q[rule::UseB] == 1;
  const bool cHolds = Compare(g.Player.Score, q[rule::ScoreOp], q[rule::ScoreValue]);
  const bool cEnabled = q[rule::UseScore] == 1;
  const bool dHolds = Compare(g.Player.BallsLeft, q[rule::BallsOp], q[rule::BallsValue]);
  const bool dEnabled = q[rule::UseBalls] == 1;
  // With StraightOnly 0 the kind of shot does not matter, with 1 NoCurve must be set, and any
  // other value keeps the rule from firing.
  const bool e = q[rule::StraightOnly] == 0 || (q[rule::StraightOnly] == 1 && g.NoCurve != 0);

  bool fires = false;
  if (c.option == 0) {
    // A condition that is not enabled counts as fulfilled, so a rule with none enabled depends on
    // e alone. Option 1 is stricter: it looks at A and e and ignores the rest.
    fires = (!aEnabled || a) && (!bEnabled || b) && (!cEnabled || cHolds) &&
            (!dEnabled || dHolds) && e;
  } else if (c.option == 1) {
    fires = aEnabled && a && e;
  }

  if (fires) {
    if (q[rule::FlagAction] == 1) {
      // The target is cut to a byte before it is looked up, so 300 would address variable 44.
      int32_t& v = Flag(p, static_cast<uint8_t>(q[rule::FlagTarget]), ref(rule::FlagTarget));
      switch (q[rule::FlagOp]) {
        case 0: v = q[rule::FlagAmount]; break;
        case 1: v = Wrap32(static_cast<int64_t>(v) + q[rule::FlagAmount]); break;
        // The subtraction needs a positive value to start but is not stopped at zero: 1 minus 5
        // leaves -4, and a further turn leaves that unchanged.
        case 2: if (v > 0) v = Wrap32(static_cast<int64_t>(v) - q[rule::FlagAmount]); break;
        default: break;
      }
    }
    if (q[rule::CounterAction] == 1) {
      int32_t& w = Counter(p, static_cast<uint8_t>(q[rule::CounterTarget]), ref(rule::CounterTarget));
      switch (q[rule::CounterOp]) {
        case 0: w = q[rule::CounterAmount]; break;
        case 1: w = Wrap32(static_cast<int64_t>(w) + q[rule::CounterAmount]); break;
        case 2: if (w > 0) w = Wrap32(static_cast<int64_t>(w) - q[rule::CounterAmount]); break;
        default: break;
      }
    }
    if (q[rule::BallSound] == 1) {  // the rolling ball takes this cell's sound
      SoundHandle copy = FirstSourceCopy(p, x, y);
      // The current rolling sound is stopped only once a replacement exists; with no copy to be
      // had the ball keeps the sound it has.
      if (!copy.Empty()) {
        StopSound(g.BallMoveSound);
        g.BallMoveSound = std::move(copy);
        g.BallMoveSound.SetCurrentPosition(0);
        g.BallMoveSound.Play(PlayLooping);
      }
    }
    if (q[rule::MoveBall] == 1) {
      // Ball and snapshot are moved together, so later steps of the same pass, such as the drain
      // action below and StraightShotCheck, work from the new position.
      g.BallX = p.Physics.Snapshot.CurrentX = q[rule::MoveX];
      g.BallY = p.Physics.Snapshot.CurrentY = q[rule::MoveY];
    }
    if (q[rule::StopSources] == 1) StopSourcesAt(p, q[rule::StopSourcesX], q[rule::StopSourcesY]);
    if (q[rule::CancelDelays] == 1) {
      for (PendingAction& action : g.PendingActions) {
        if (action.CellX == q[rule::CancelX] && action.CellY == q[rule::CancelY]) {
          action.Active = False16;
          action.Delay = 0;
        }
      }
    }
    if (q[rule::AwardPoints] > 0) AddScore(p, q[rule::AwardPoints], 0, 0);
    if (q[rule::AddBalls] > 0) {
      AddBalls(g.Player, q[rule::AddBalls]);
      TraceScore(p);
    }
    if (q[rule::PlaySound] == 1) {
      // With a drain to follow, the rolling sound is silenced before the rule's own sound starts,
      // not just when DrainReaction reaches it.
      if (q[rule::Drain] == 1) StopSound(g.BallMoveSound);
      SoundHandle copy = FirstSourceCopy(p, x, y);
      PlayOnceKept(p, copy);
      if (q[rule::WaitSound] == 1) {
        while (copy.GetStatus() == StatusPlaying) Yield(p);
      }
    }
    if (q[rule::RandomFlagOn] == 1) {
      Flag(p, q[rule::RandomFlag], ref(rule::RandomFlag)) =
          RandomInRange(p, q[rule::RandomLow], q[rule::RandomHigh]);
    }
    // Mode -1 loses the ball whatever the drain option decides and leaves out the drain's sound
    // and fade. The option is read from the cell under the ball, not from the rule's cell.
    if (q[rule::Drain] == 1) DrainReaction(p, -1, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    if (q[rule::Process] == 1) {
      ProcessFromElement(p, q[rule::ProcessX], q[rule::ProcessY], ref(rule::ProcessX));
    }
    if (q[rule::ChangeTable] == 1) {
      // The name is copied because c lives in the table that TableChange replaces. For the same
      // reason the function returns at once and does not go on to the flag clearing below.
      const std::string name = c.text;
      TableChange(p, name);
      return true;
    }
  }

  // Whether or not it fired, condition A's flag may be cleared.
  if (q[rule::ClearFlagA] == 1 && a) Flag(p, c.hitFlagVar, CellField(x, y, "hitFlagVar")) = 0;
  return false;
}

}  // namespace

bool RunRules(Program& p) {
  // The list is read afresh on every turn: a rule may process other cells, never change the list.
  // A rule that changes the table ends the walk: the entries after it were the old table's.
  for (size_t i = 1; i < p.Table.Rules.size(); ++i) {
    // The entry is taken by value, so the coordinates handed to RunRule do not depend on the list
    // while the rule runs.
    const CellRef rule = p.Table.Rules[i];
    if (RunRule(p, rule.x, rule.y)) return true;
  }
  return false;
}

void StraightShotCheck(Program& p) {
  const auto& s = p.Physics.Snapshot;
  const int x = CellOf(s.CurrentX), y = CellOf(s.CurrentY);
  // The ball's own cell and its four direct neighbours are examined; diagonal cells play no part.
  const int16_t kinds[5] = {KindAtOrEmpty(p, x, y), KindAtOrEmpty(p, x, y - 1),
                            KindAtOrEmpty(p, x, y + 1), KindAtOrEmpty(p, x - 1, y),
                            KindAtOrEmpty(p, x + 1, y)};
  for (int16_t kind : kinds) {
    // A flipper zone among the five outweighs everything else, so this loop must finish before the
    // next one may end the straight shot.
    if (kind == static_cast<int16_t>(CellKind::FlipperZone)) return;
  }
  for (int16_t kind : kinds) {
    if (kind >= 1 && kind != static_cast<int16_t>(CellKind::Calculator) &&
        kind != static_cast<int16_t>(CellKind::Letter) &&
        kind != static_cast<int16_t>(CellKind::BallStart)) {
      p.Game.NoCurve = False16;
    }
  }
}

void RunKeySwitches(Program& p) {
  for (size_t i = 1; i < p.Table.KeySwitches.size(); ++i) {
    const KeySwitchEntry entry = p.Table.KeySwitches[i];
    const int x = entry.x, y = entry.y;
    // The parameters needed later are read out here, before any processing that could alter the
    // cell.
    const Cell& c = CellAt(p, x, y, CellField(x, y, "cell"));
    const int32_t key = c.params[param::KeySwitch::Key];
    const uint8_t chain = static_cast<uint8_t>(c.params[param::KeySwitch::Chain]);
    const uint8_t targetX = static_cast<uint8_t>(c.params[param::KeySwitch::TargetX]);
    const uint8_t targetY = static_cast<uint8_t>(c.params[param::KeySwitch::TargetY]);
    const uint8_t modifier = static_cast<uint8_t>(c.params[param::KeySwitch::Modifier]);
    const uint8_t option = c.option;
    if (!EnableHolds(p, c, x, y)) continue;

    bool holds = false;
    switch (modifier) {
      case 0: holds = true; break;
      case 1: holds = KeyDown(p, Key::LShift) || KeyDown(p, Key::RShift); break;
      case 2: holds = KeyDown(p, Key::LCtrl) || KeyDown(p, Key::RCtrl); break;
      case 3: holds = KeyDown(p, Key::LAlt) || KeyDown(p, Key::RAlt); break;
      default: break;
    }
    PollKeyboard(p);
    if (!holds) continue;

    // The code must be in range before it is narrowed, since it indexes KeyHeld. Switches that are
    // disabled or lack their modifier have left the turn by now and are not checked.
    if (key < 0 || key > 255) {
      BrokenTable(p, ParamField(x, y, param::KeySwitch::Key), key, "a key code 0..255");
    }
    const uint8_t k = static_cast<uint8_t>(key);
    const TableRef targetRef = ParamField(x, y, param::KeySwitch::TargetX);
    if (option == 0) {
      // KeyHeld turns a held key into one event. It is set before the processing, so the press is
      // already spent while the cell's reactions run, and two switches on the same key share it:
      // the first takes the press.
      if (KeyDown(p, k) && !p.Keys.KeyHeld[k]) {
        p.Keys.KeyHeld[k] = true;
        ProcessCell(p, true, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
        if (chain != 0) ProcessFromElement(p, targetX, targetY, targetRef);
      }
    } else if (option == 1) {
      // This form repeats on each pass while the key is down. It applies the cell's on-hit actions
      // directly instead of processing the whole cell.
      if (KeyDown(p, k)) {
        ApplyCellActions(p, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
        if (chain != 0) ProcessFromElement(p, targetX, targetY, targetRef);
      }
    }
  }
}

void RunGates(Program& p) {
  // Every Gate of the grid, x outer, y inner (the list the loader built in that order).
  for (const CellRef at : p.Table.Gates) {
    const int x = at.x, y = at.y;
    Cell& c = p.Table.At(x, y);
    const TableRef close = ParamField(x, y, param::Gate::CloseFlag);
    const TableRef open = ParamField(x, y, param::Gate::OpenFlag);
    // Acting on one request clears the opposite one, which stops the gate from swinging back. With
    // both set, an open gate closes and its open flag drops, so the second test fails; a closed
    // gate skips this test, opens below and loses its close flag.
    if (Flag(p, c.params[param::Gate::CloseFlag], close) > 0 && c.wall == 0) {
      Flag(p, c.params[param::Gate::OpenFlag], open) = 0;
      c.wall = 1;
    }
    if (Flag(p, c.params[param::Gate::OpenFlag], open) > 0 && c.wall == 1) {
      Flag(p, c.params[param::Gate::CloseFlag], close) = 0;
      c.wall = 0;
    }
  }
}

void RunRemoteTriggers(Program& p) {
  // Every cell that watches a variable, x outer, y inner (the list the loader built in that order).
  for (size_t i = 0; i < p.Table.RemoteTriggers.size(); ++i) {
    const int x = p.Table.RemoteTriggers[i].x, y = p.Table.RemoteTriggers[i].y;
    Cell& c = p.Table.At(x, y);
    int32_t watched = 0;
    int16_t target = 0;
    // The latch belongs to the cell and is separate for flag and counter watching; the pointer
    // lets the code below treat both alike.
    int16_t* latch = nullptr;
    if (c.autoMode == 0 && c.autoFlagVar != 0) {
      watched = Flag(p, c.autoFlagVar, CellField(x, y, "autoFlagVar"));
      target = c.autoFlagValue;
      latch = &c.autoLatchFlag;
    } else if (c.autoMode == 1 && c.autoCountVar != 0) {
      watched = Counter(p, c.autoCountVar, CellField(x, y, "autoCountVar"));
      target = c.autoCountValue;
      latch = &c.autoLatchCount;
    } else {
      continue;
    }
    // A mismatch rearms the cell. An inactive cell is not latched by a match, so it can still fire
    // later if it becomes active while the value holds.
    if (watched != target) {
      *latch = False16;
    } else if (*latch == 0 && IsCellActive(p, static_cast<uint8_t>(x), static_cast<uint8_t>(y))) {
      *latch = True16;
      // The latch is already set here, so the variable may keep its value, or be changed by the
      // processing, without a second firing for the same match.
      ProcessCell(p, true, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    }
  }
}

void ReleaseHeldBall(Program& p) {
  GameState& g = p.Game;
  const HoldRecordType& hold = g.HoldRecord;
  // BallHoldReaction fills this record. BallSilenced is the sign that the ball is held, and a
  // record without a variable is passed over.
  if (g.BallSilenced == 0 || hold.Variable <= 0) return;
  const TableRef holdRef = CellField(-1, -1, "BallHold params", param::BallHold::Flag);
  if (Flag(p, hold.Variable, holdRef) != hold.Value) return;
  // Headings 0 to 7 give angles 16 to 128 in steps of 16; a heading of 8 or more lets the ball
  // keep the angle it had.
  if (hold.Heading < 8) g.BallAngle = static_cast<float>(16 * hold.Heading + 16);
  g.BallX = hold.ReleaseX;
  g.BallY = hold.ReleaseY;
  g.BallMoveSound.Play(PlayLooping);
  g.BallSilenced = False16;
  g.BallStopped = False16;
  TraceBall(p, "released");
}

void CheckMultiplierEnd(Program& p) {
  GameState& g = p.Game;
  ElementState& e = p.Elements;
  // Any mode other than 1 ends by flag, silently. Mode 1 ends by time and sounds the beep.
  if (e.MultiplierMode != 1) {
    const TableRef endRef = CellField(-1, -1, "Multiplier params", param::Multiplier::EndFlag);
    if (Flag(p, e.MultiplierEndVar, endRef) > 0) {
      g.MultiplierOn = False16;
    }
    return;
  }
  e.MultiplierElapsed = static_cast<int32_t>(Now(p) - e.MultiplierStart);
  // The elapsed time is turned back to unsigned before widening, so a very long wait does not read
  // as negative.
  if (static_cast<int64_t>(static_cast<uint32_t>(e.MultiplierElapsed)) > e.MultiplierDuration) {
    g.MultiplierOn = False16;
    // The beep is loaded at the first timed end and kept in ElementState for later ones.
    if (e.Beep.Empty()) {
      CreateSoundBuffer(p, e.Beep, "Menu\\beep.wav");
      e.Beep.SetKind(SoundKind::Effects);  // the menus' beep, sounded by an element
    }
    e.Beep.Stop();
    e.Beep.SetCurrentPosition(0);
    e.Beep.Play(0);
  }
}

// Order decides how fast a change spreads: a flag set by an and-gate reaches the copiers and rules
// in the same pass, while one set by a rule reaches the and-gates in the next.
void RunElementLogic(Program& p) {
  RunAndGates(p);
  RunCopiers(p);
  RunSensors(p);
  RunPendingActions(p);
  RunRules(p);  // after a table change the steps below act on the new table
  StraightShotCheck(p);
  RunKeySwitches(p);
  RunGates(p);
  RunRemoteTriggers(p);
  ReleaseHeldBall(p);
  if (p.Game.MultiplierOn != 0) CheckMultiplierEnd(p);
}

}  // namespace zem
