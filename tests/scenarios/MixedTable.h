// A table with an element of nearly every kind, for whole-game scenarios and the games benchmark:
// a walled box draining at the bottom, bumpers, a kicker, a one-way wall, a gate, a sensor, a rule,
// a copier, an and-gate, letters, an award, a multiplier, a delay, a calculator, an ambience loop
// and a flipper zone above the drain whose keys are Space and LCtrl.
#pragma once

#include <cstdint>
#include <vector>

#include "tables/Table.h"
#include "tables/TableWriter.h"

namespace zem::test {

inline void AddPatternSound(TableInfo& info, const std::string& name, size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
  AddTableSound(info, name, bytes);
}

struct MixedTable {
  TableInfo Info;
  Grid Cells;
  Cell& At(int x, int y) { return Cells[static_cast<size_t>(x + GridSize * y)]; }
  Cell& Put(int x, int y, CellKind kind) {
    Cell& c = At(x, y);
    c.kind = static_cast<int16_t>(kind);
    return c;
  }
  std::vector<uint8_t> Bytes() const { return WriteTable(Info, Cells); }
};

inline MixedTable BuildMixedTable() {
  MixedTable t;
  TableInfo& info = t.Info;
  info.BallsPerGame = 3;
  info.title = "Mixed";
  AddPatternSound(info, "wall", 2205, 1);
  AddPatternSound(info, "bumper", 2205, 2);
  AddPatternSound(info, "drain", 4410, 3);
  AddPatternSound(info, "amb", 22050, 4);
  AddPatternSound(info, "kick", 2205, 5);
  AddPatternSound(info, "letter", 2205, 6);
  AddPatternSound(info, "zone", 2205, 7);
  info.KindSound[1] = "wall.wav";
  info.KindSound[2] = "kick.wav";
  info.KindSound[3] = "bumper.wav";
  info.KindSound[19] = "drain.wav";
  info.KindSound2[3] = "bumper.wav";
  info.KindSound2[6] = "letter.wav";
  for (int k = 1; k < KindCount; ++k) info.KindPoints[k] = 10 * k;
  info.Words[1].text = "AB";
  info.Words[1].completeVar = 5;
  info.Words[1].completeValue = 1;
  info.Words[1].resetOnComplete = 1;
  info.KickPower = 2.0f;
  info.FlipperStepDelay = 10.0f;
  info.CurveStrength = 0.0f;
  info.Slope = 0.1f;
  info.CurveBand = 4;
  info.Friction = 0.02f;
  info.MaxStepDelay = 40;

  for (int i = 2; i <= 34; ++i) {
    for (Cell* c : {&t.At(2, i), &t.At(34, i), &t.At(i, 2)}) {
      c->kind = static_cast<int16_t>(CellKind::Wall);
      c->wall = 1;
    }
  }
  for (int x = 3; x <= 33; ++x) t.Put(x, 34, CellKind::Drain);

  Cell& start = t.Put(18, 30, CellKind::BallStart);
  start.params[1] = 8;  // a heading drawn from params(4)..params(5) at every serve
  start.params[4] = 18;
  start.params[5] = 30;

  for (auto [x, y] : {std::pair{19, 25}, {26, 13}, {13, 9}, {14, 26}, {22, 28}}) {
    t.Put(x, y, CellKind::Bumper);
  }
  Cell& kicker = t.Put(6, 20, CellKind::Kicker);
  kicker.wall = 1;
  Cell& oneWay = t.Put(30, 20, CellKind::OneWay);
  oneWay.wall = 1;
  oneWay.params[1] = 1;
  oneWay.params[3] = 1;
  Cell& gate = t.Put(18, 6, CellKind::Gate);
  gate.option = 0;
  gate.params[1] = 1;
  gate.params[2] = 2;
  Cell& sensor = t.Put(12, 20, CellKind::Sensor);
  sensor.params[1] = 3;
  sensor.params[2] = 3;
  sensor.hitFlagVar = 4;
  sensor.hitFlagMode = 2;
  Cell& letterA = t.Put(21, 20, CellKind::Letter);
  letterA.params[1] = 0;
  letterA.params[2] = 1;
  Cell& letterB = t.Put(9, 16, CellKind::Letter);
  letterB.params[1] = 1;
  letterB.params[2] = 1;
  Cell& award = t.Put(24, 15, CellKind::Award);
  award.params[1] = 500;
  Cell& multiplier = t.Put(20, 22, CellKind::Multiplier);
  multiplier.params[1] = 2;
  multiplier.params[3] = 3000;
  Cell& delay = t.Put(28, 10, CellKind::Delay);
  delay.params[1] = 200;
  delay.hitFlagVar = 6;
  delay.hitFlagMode = 1;
  delay.hitFlagValue = 1;
  Cell& calculator = t.Put(8, 26, CellKind::Calculator);
  calculator.params[1] = 7;
  Cell& rule = t.Put(1, 1, CellKind::Rule);
  rule.hitFlagVar = 5;
  rule.hitFlagMode = 1;
  rule.hitFlagValue = 1;
  Cell& copier = t.Put(1, 3, CellKind::Copier);
  copier.params[1] = 4;
  copier.params[2] = 8;
  Cell& andGate = t.Put(1, 5, CellKind::AndGate);
  andGate.params[1] = 4;
  andGate.params[2] = 1;
  Cell& ambience = t.Put(5, 5, CellKind::AmbientSound);
  ambience.option = 1;
  ambience.sourceName = "amb";
  ambience.soundName = "amb";
  Cell& zone = t.Put(18, 33, CellKind::FlipperZone);
  zone.params[1] = 1;
  zone.params[2] = 57;   // Space
  zone.params[11] = 29;  // LCtrl
  zone.params[3] = 0;    // preset range, facing up
  zone.params[4] = 0;
  zone.altSoundMode = 1;
  return t;
}

}  // namespace zem::test
