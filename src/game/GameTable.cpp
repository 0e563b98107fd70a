/*
 * Turns a loaded table into game state: key pairs, serve position and heading go straight into
 * p.Game, while NewGameRecord waits there until NewGame copies it into Player.
 */
#include "game/GameTable.h"

#include "game/GameState.h"
#include "program/Program.h"
#include "tables/FileOps.h"

namespace zem {

void LoadGameTable(Program& p, const std::string& fileName) {
  ApplyTableToGame(p, LoadTable(p, fileName));
}

void ApplyTableToGame(Program& p, const TableStart& d) {
  GameState& g = p.Game;
  for (int i = 0; i < KeyPairCount; ++i) {
    if (d.KeyPairs[i]) g.KeyPairs[i] = *d.KeyPairs[i];
  }
  if (d.Start) {
    g.StartX = g.BallX = d.Start->x;
    g.StartY = g.BallY = d.Start->y;
    if (d.StartAngle) g.StartAngle = *d.StartAngle;
    g.BallAngle = g.StartAngle;
  }
  g.NewGameRecord = PlayerRecord{};
  g.NewGameRecord.BallsLeft = static_cast<uint8_t>(p.Table.Info.BallsPerGame - 1);
  g.NewGameRecord.OverLimit = False16;
}

KeyPair& KeyPairAt(Program& p, int64_t index, const TableRef& where) {
  // The 64-bit index is tested before the cast, which would turn a negative one into a huge
  // position.
  if (index < 0 || index >= KeyPairCount) BrokenTable(p, where, index, "key pairs 0..16");
  return p.Game.KeyPairs[static_cast<size_t>(index)];
}

}  // namespace zem
