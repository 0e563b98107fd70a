#include "game/StateCheck.h"

#include <cstddef>

#include "game/GameState.h"
#include "physics/BallMotion.h"
#include "program/Program.h"
#include "sound/MenuState.h"
#include "tables/Table.h"

namespace zem {

uint64_t StateCheck(Program& p) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](const auto& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (size_t i = 0; i < sizeof value; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  };
  const GameState& g = p.Game;
  add(g.Player.Score);
  add(g.Player.BallsLeft);
  add(g.Player.TrappedBalls);
  add(g.Player.Tilted);
  add(g.BallInPlay);
  add(g.GameOver);
  add(g.BallDrained);
  add(g.ScoreMultiplier);
  add(g.MultiplierOn);
  add(g.BallX);
  add(g.BallY);
  add(g.BallAngle);
  add(g.StepDelay);
  add(g.GameMode);
  add(g.GameSpeed);
  add(p.Physics.HeadingHistory);
  add(p.Physics.HeadingHistoryIndex);
  // The table's variables and letters.
  add(p.Table.flags);
  add(p.Table.counters);
  add(p.Table.LetterLit);
  // The sources and the menus' loops as the game last set them (these reads take no lock, so a
  // check places no pull of the sound device).
  auto addSound = [&add](const SoundHandle& s) {
    add(s.GetVolume());
    add(s.GetPan());
    add(s.GetFrequency());
  };
  for (const SoundSource& source : p.Sources.SoundSources) addSound(source.Buffer);
  for (const SoundHandle* loop : {&p.Menu.MenuLoop, &p.Menu.BuildLoop, &p.Menu.ArcadeLoop}) addSound(*loop);
  return h;
}

}  // namespace zem
