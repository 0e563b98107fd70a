// The reset procedures of the game state.
#include "game/GameSettings.h"
#include "game/GameState.h"
#include "game/Resets.h"
#include "program/Common.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "tables/ElementParams.h"
#include "tables/FileOps.h"
#include "tables/Table.h"

namespace zem {

// Blanks what the last table filled in. ApplyTableToGame skips key pairs and a serve position that
// a table does not give, so without this the old table's values would show through there.
void ResetTableState(Program& p) {
  // The sounds, every source and description buffer released, both lists down to entry 0.
  DropTableSounds(p);
  for (KeyPair& pair : p.Game.KeyPairs) pair = KeyPair{};
  for (KeySwitchEntry& entry : p.Table.KeySwitches) entry = KeySwitchEntry{};
  ReleaseSound(p.Game.BallMoveSound);
  ReleaseSound(p.Game.LaunchSound);

  GameState& g = p.Game;
  g.LastStepTick = 0;
  g.SinceStep = 0;
  g.StepDelay = 0.0f;
  g.StartAngle = 0;
  g.StartX = g.StartY = 0.0f;
  g.BallX = g.BallY = 0.0f;
  g.NoCurve = False16;
  g.BallStopped = False16;
  g.BallSilenced = True16;
  g.Player.Score = 0;
  g.Player.BallsLeft = 0;
  g.Player.TrappedBalls = 0;
  g.Player.Tilted = False16;
}

void NewGame(Program& p) {
  GameState& g = p.Game;
  // The whole record is copied, so the points, trapped balls and tilt of the last game go with it.
  g.Player = g.NewGameRecord;
  g.GameOver = False16;
  g.BallDrained = False16;
  g.ShotLoopDone = True16;
  g.PersonalBest = ReadPersonalHighScore(p);
  g.NewBestAnnounced = False16;
  g.AmbienceVolume = ReadAmbienceVolume(p);
  g.LastAnnouncement = {};
  ResetBallState(p);
}

namespace {

// A gate's state at the serve, from its option: 0 open, 1 closed, anything else left as it is.
void ResetGate(Program& p, Cell& c, int x, int y) {
  // Option 1 gives wall 1, close flag 1 and open flag 0; option 0 gives the reverse.
  if (c.option != 0 && c.option != 1) return;
  const bool closed = c.option == 1;
  c.wall = closed ? 1 : 0;
  namespace gate = param::Gate;
  Flag(p, c.params[gate::CloseFlag], ParamField(x, y, gate::CloseFlag)) = closed ? 1 : 0;
  Flag(p, c.params[gate::OpenFlag], ParamField(x, y, gate::OpenFlag)) = closed ? 0 : 1;
}

}  // namespace

// Puts the ball, the table's variables and its cells back for a serve but leaves Player alone, so
// score, balls left and a tilt outlast it.
void ResetBallState(Program& p) {
  GameState& g = p.Game;
  TableState& t = p.Table;
  g.BallDrained = False16;
  g.InFlipperZone = False16;
  g.LastLetterX = g.LastLetterY = 0;

  // The variables are cleared before the cell loop because ResetGate sets gate flags there; in the
  // other order the clearing would wipe them and the flags would no longer match the walls.
  for (int i = 0; i < VariableCount - 1; ++i) {
    t.flags[i] = 0;
    t.counters[i] = 0;
    t.params[i] = 0;
  }

  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      Cell& c = t.At(x, y);
      c.soundFrequencyOffset = 0;
      c.soundVolume = 0;
      c.autoLatchFlag = False16;
      c.autoLatchCount = False16;
      if (c.Is(CellKind::Gate)) ResetGate(p, c, x, y);
    }
  }

  t.LetterLit = {};
  t.LetterLitCount = {};

  // Actions are switched off in place and the list keeps its size, so a delay begun with the last
  // ball cannot fire on the new one.
  for (PendingAction& action : g.PendingActions) {
    action.Active = False16;
    action.Elapsed = 0;
    action.StartTick = 0;
    action.Delay = 0;
  }

  g.LastCellX = g.LastCellY = 0;
  g.PrevX = g.PrevY = 0.0f;

  if (g.GameSpeed == 0) {
    g.StepDelay = 25.0f;
    g.DelayShort = 100;
    g.DelayLong = 200;
  } else if (g.GameSpeed == 1) {
    g.StepDelay = 50.0f;
    g.DelayShort = 50;
    g.DelayLong = 100;
  }

  g.BallX = g.StartX;
  g.BallY = g.StartY;
  const Cell& start = CellAt(p, CellOf(g.StartX), CellOf(g.StartY), CellField(-1, -1, "StartX"));
  // Heading 8 asks for a random heading, drawn anew at each serve between HeadingLow and
  // HeadingHigh; with another value StartAngle stays as loaded. The draw must come before
  // BallAngle is taken from StartAngle.
  if (start.params[param::BallStart::Heading] == 8) {
    g.StartAngle = static_cast<uint8_t>(RandomInRange(p, start.params[param::BallStart::HeadingLow],
                                                      start.params[param::BallStart::HeadingHigh]));
  }
  g.BallAngle = g.StartAngle;

  g.LastStepTick = 0;
  g.LastCurveTick = 0;
  g.HoldRecord = HoldRecordType{};
  g.BallSilenced = False16;
  g.BallStopped = False16;
  g.BallServed = False16;
}

}  // namespace zem
