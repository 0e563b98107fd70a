#include "game/StateCheck.h"

#include <cstddef>

#include "game/GameState.h"
#include "physics/BallMotion.h"
#include "program/Program.h"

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
  return h;
}

}  // namespace zem
