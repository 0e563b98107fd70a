#include "game/GameLoop.h"

#include <cstdint>

#include "elements/CodeProcesses.h"
#include "elements/SoundSources.h"
#include "game/GameState.h"
#include "game/GameTable.h"
#include "game/InGameCommands.h"
#include "game/Resets.h"
#include "game/Scoring.h"
#include "game/Serve.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "physics/AimSweep.h"
#include "physics/BallMotion.h"
#include "platform/Platform.h"
#include "program/GameObserver.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "tables/ElementParams.h"
#include "tables/FileOps.h"
#include "tables/Table.h"

namespace zem {

namespace {

// What a flipper zone does with the ball on this pass.
enum class ZoneAction { None, Shot, KeyWindow };

// The zone decision by the option byte of the cell under the ball and the game mode.
ZoneAction ZoneDecision(uint8_t option, uint8_t gameMode) {
  switch (option) {
    case 0: return gameMode == 1 ? ZoneAction::KeyWindow : ZoneAction::Shot;
    case 1: return ZoneAction::Shot;
    case 2: return ZoneAction::KeyWindow;
    default: return ZoneAction::None;
  }
}

// The cell under the ball, or nullptr while the ball lies off the grid (before the edge clamp has
// brought a teleported ball back).
const Cell* CellUnderBall(Program& p) {
  const int x = CellOf(p.Game.BallX);
  const int y = CellOf(p.Game.BallY);
  if (x < 0 || x >= GridSize || y < 0 || y >= GridSize) return nullptr;
  return &p.Table.At(x, y);
}

// The table's intro, Escape cutting it short.
void PlayIntro(Program& p) {
  const std::string& name = p.Table.Info.IntroSoundName;
  if (name.empty()) return;
  SoundHandle intro = CopySoundStereo(p, HeaderSound(p, name, "IntroSoundName"));
  intro.Play(0);
  while (intro.GetStatus() & StatusPlaying) {
    Yield(p);
    PollKeyboard(p);
    if (KeyPressedOnce(p, Key::Escape)) {
      intro.Stop();
      break;
    }
  }
}

}  // namespace

void StartGame(Program& p) {
  GameState& g = p.Game;
  const MenuCutKeys none(p, {});  // a game's phrases keep the fixed cut keys alone
  NewGame(p);
  TraceGame(p, "start");
  TraceScore(p);
  PlayIntro(p);
  while (!g.GameOver) {
    g.BallDrained = False16;
    if (!ServeBall(p)) {
      g.GameOver = True16;
      TraceGame(p, "given-up");
    } else {
      RunBall(p);
    }
  }
  StopAllSources(p, false);
  StopSound(g.BallMoveSound);
  TraceGame(p, "over");
}

void RunBall(Program& p) {
  GameState& g = p.Game;
  // Every draw of the generator mixes in the clock, which is the reseed.
  g.BallInPlay = True16;
  g.BallSilenced = False16;
  while (g.BallInPlay) {
    PollKeyboard(p);
    Yield(p);
    RefreshAmbience(p);

    if (const Cell* under = CellUnderBall(p); under && g.InFlipperZone && !g.FlipperMissed) {
      switch (ZoneDecision(under->option, g.GameMode)) {
        case ZoneAction::Shot:
          ShotDispatch(p);
          // The next step is timed from the end of the shot.
          g.LastStepTick = p.Platform.Ticks();
          break;
        case ZoneAction::KeyWindow:
          ZoneWait(p);
          break;
        case ZoneAction::None:
          break;
      }
    }

    if (g.FlipperMissed) {
      const Cell* under = CellUnderBall(p);
      if (!under || (!under->Is(CellKind::FlipperZone) && !under->Is(CellKind::Letter))) {
        g.FlipperMissed = False16;
        g.MissedKeyPair = 0;
        g.InFlipperZone = False16;
      }
    }

    EdgeClamp(p);
    BallStep(p);
    RunElementLogic(p);
    int16_t tiltOff = False16;
    int16_t escapeOff = False16;
    InGameCommands(p, false, tiltOff, escapeOff);
    StopDisabledLoops(p);
  }
}

void ZoneWait(Program& p) {
  GameState& g = p.Game;
  const int32_t pairIndex = p.Table.params[param::FlipperZone::KeyPair];
  const KeyPair& pair =
      KeyPairAt(p, pairIndex, ParamField(g.ZoneX, g.ZoneY, param::FlipperZone::KeyPair));
  const uint32_t window = g.GameSpeed == 1 ? 500 : 1000;
  const uint32_t start = p.Platform.Ticks();

  SoundHandle& cue = g.ScanWaitSound;
  cue.SetPan(ColumnPan(g.BallX));
  cue.SetCurrentPosition(0);
  cue.Play(PlayLooping);
  if (p.Observer != nullptr) p.Observer->KeyWindowOpened(p, pair.KeyA, pair.KeyB, window);
  for (;;) {
    Yield(p);
    PollKeyboard(p);
    if (KeyCodePressed(p, pair.KeyA) || KeyCodePressed(p, pair.KeyB)) {
      HoldKeyCode(p, pair.KeyA);
      HoldKeyCode(p, pair.KeyB);
      cue.Stop();
      ShotDispatch(p);
      return;
    }
    RunElementLogic(p);
    if (static_cast<uint32_t>(p.Platform.Ticks() - start) > window) break;
  }

  // No key within the window: the ball rolls on through the zone.
  RollOnThroughZone(p, static_cast<uint8_t>(pairIndex));
  cue.Stop();
}

void RollOnThroughZone(Program& p, uint8_t keyPair) {
  GameState& g = p.Game;
  g.BallMoveSound.SetPan(ColumnPan(g.BallX));
  g.BallMoveSound.Play(PlayLooping);
  g.BallSilenced = False16;
  g.BallStopped = False16;
  g.FlipperMissed = True16;
  g.MissedKeyPair = keyPair;
}

void ShotDispatch(Program& p) {
  const int32_t routine = p.Table.params[param::FlipperZone::SweepSense];
  switch (routine) {
    case 0:
      if (p.Game.ZoneX >= p.Table.params[param::FlipperZone::SplitColumn]) {
        AimSweepRightToLeft(p);
      } else {
        AimSweepLeftToRight(p);
      }
      break;
    case 1: AimSweepLeftToRight(p); break;
    case 2: AimSweepRightToLeft(p); break;
    default: break;
  }
}

void TableChange(Program& p, const std::string& name) {
  LoadGameTable(p, name);
  // Escape instead of a launch leaves the ball where it lies and play goes on.
  (void)ServeBall(p);
}

SoundHandle& HeaderSound(Program& p, const std::string& name, std::string_view field) {
  auto& sounds = p.Table.TableSounds;
  auto it = sounds.find(name);
  if (it == sounds.end()) it = sounds.find(SoundKey(name));
  if (it == sounds.end()) {
    TableError e;
    e.kind = TableError::Kind::IndexRange;
    e.fileName = p.Table.FileName;
    e.what = "the sound \"" + name + "\" is not one of the table's sounds";
    e.where = TableRef{-1, -1, field, -1};
    EndProgram(p, ExitAfterFailure, e.ShownMessage());
  }
  return it->second;
}

bool KeyCodePressed(Program& p, int32_t code) {
  if (code < 1 || code > 255) return false;
  const auto k = static_cast<uint8_t>(code);
  return KeyDown(p, k) && !p.Keys.KeyHeld[k];
}

void HoldKeyCode(Program& p, int32_t code) {
  if (code >= 1 && code <= 255) p.Keys.KeyHeld[static_cast<uint8_t>(code)] = true;
}

void TraceBall(Program& p, std::string_view what) { p.Platform.Log("ball", what); }
void TraceGame(Program& p, std::string_view what) { p.Platform.Log("game", what); }

}  // namespace zem
