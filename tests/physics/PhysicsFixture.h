// A program on the headless platform with the game's sounds loaded and an empty grid that a test
// fills in place, for the ball's motion, the collision dispatch, the bounce and the aim sweep.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game/GameState.h"
#include "game/Startup.h"
#include "physics/BallMotion.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "support/TestProgram.h"
#include "tables/ElementParams.h"
#include "tables/Table.h"

namespace zem::test {

inline constexpr int16_t KindOf(CellKind k) { return static_cast<int16_t>(k); }

class PhysicsTest : public ::testing::Test {
 protected:
  explicit PhysicsTest(platform::HeadlessOptions options = {}) : t_(std::move(options)) {
    InitSound(p());
    p().Table.Info.BallsPerGame = 3;
    p().Table.Info.MaxStepDelay = 100;
    p().Game.StepDelay = 25.0f;
    p().Game.DelayShort = 100;
    p().Game.DelayLong = 200;
    p().Game.PendingActions.assign(1, PendingAction{});
  }

  Program& p() { return t_.p; }
  TestProgram& t() { return t_; }
  GameState& g() { return t_.p.Game; }
  CellSnapshot& snap() { return t_.p.Physics.Snapshot; }
  Cell& At(int x, int y) { return t_.p.Table.At(x, y); }
  Cell& Put(int x, int y, CellKind kind) {
    Cell& c = At(x, y);
    c.kind = KindOf(kind);
    return c;
  }
  // The ball at (x, y) with a heading, and the snapshot taken there.
  void Ball(float x, float y, float heading) {
    g().BallX = x;
    g().BallY = y;
    g().BallAngle = heading;
    TakeCellSnapshot(p());
  }
  // A table sound made empty (its trace source is "empty"), registered under name.
  SoundHandle& AddSound(const std::string& name) {
    BufferDescription d;
    d.flags = CapsVolume | CapsPan | CapsFrequency;
    d.bufferBytes = 22050;
    SoundHandle h;
    EXPECT_EQ(p().Sound.Engine->CreateEmpty(d, h), DsOk);
    return p().Table.TableSounds[name] = h;
  }
  // The trace lines with this verb, each without its millisecond.
  std::vector<std::string> Lines(const std::string& verb) const {
    std::vector<std::string> out;
    std::istringstream in(t_.Trace());
    std::string line;
    while (std::getline(in, line)) {
      const size_t space = line.find(' ');
      if (space != std::string::npos && line.compare(space + 1, verb.size() + 1, verb + " ") == 0) {
        out.push_back(line.substr(space + 1));
      }
    }
    return out;
  }

 private:
  TestProgram t_;
};

}  // namespace zem::test
