// A table built in code for the element tests: cells are set on `table` before Load(), then the
// program plays on it headless, with the build's generated sounds in reach of the phrase players.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "elements/CodeProcesses.h"
#include "elements/CollisionProcesses.h"
#include "game/GameState.h"
#include "game/Resets.h"
#include "input/GameInput.h"
#include "physics/BallMotion.h"
#include "physics/Collision.h"
#include "tables/ElementParams.h"
#include "tables/Table.h"
#include "tables/TableFixture.h"

namespace zem::test {

inline constexpr int16_t Kind(CellKind k) { return static_cast<int16_t>(k); }

class ElementTest : public ::testing::Test {
 public:
  TableProgram tp;
  TableFixture table;

  ElementTest() {
    std::filesystem::create_directory_symlink(ProgramDir() / "sounds", tp.Folder() / "sounds");
  }

  Program& p() { return tp.p(); }
  int32_t& flag(int i) { return p().Table.flags[static_cast<size_t>(i)]; }
  int32_t& counter(int i) { return p().Table.counters[static_cast<size_t>(i)]; }
  Cell& cell(int x, int y) { return p().Table.At(x, y); }  // the loaded grid
  GameState& game() { return p().Game; }

  // A cell of the table to be loaded, of the given kind.
  Cell& Put(int x, int y, CellKind kind) {
    Cell& c = table.At(x, y);
    c.kind = Kind(kind);
    return c;
  }
  // Gives a cell of the table to be loaded a positional source playing `sound`.
  void Sounding(int x, int y, const std::string& sound = "hit") {
    table.At(x, y).sourceName = "x";
    table.At(x, y).soundName = sound;
  }

  // Loads the table and starts a serve's state with the ball in play at (18, 18).
  void Load() {
    if (table.Info.Sounds.empty()) table.AddSound("hit", 4000);
    tp.Load("elements.qmt", table);
    InitKeyboard(p());
    p().Game.PendingActions.assign(1, PendingAction{});
    ResetBallState(p());
    game().BallInPlay = True16;
    game().NewBestAnnounced = True16;  // no new-best phrase in these tests
    game().Player = PlayerRecord{};
    game().Player.BallsLeft = 2;
    BallAt(18, 18);
  }
  // Puts the ball at (x, y) and takes the snapshot there, as a ball step does.
  void BallAt(float x, float y) {
    game().BallX = x;
    game().BallY = y;
    TakeCellSnapshot(p());
  }
  // The ball meets its cell (the dispatch of a ball step).
  void Meet(float x, float y) {
    BallAt(x, y);
    game().LastCellX = game().LastCellY = 0;
    ProcessCell(p(), false, 0, 0);
  }
  // Cell (x, y) acts as if met, set off by an element.
  void Trigger(int x, int y) {
    ProcessCell(p(), true, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
  }
  // n passes of the element logic, each followed by one millisecond.
  void Passes(int n) {
    for (int i = 0; i < n; ++i) {
      RunElementLogic(p());
      Yield(p());
    }
  }
  void Wait(int ms) {
    for (int i = 0; i < ms; ++i) Yield(p());
  }
  // Runs f; the exit code it ended the program with, -1 when it returned.
  template <class F>
  int ExitCodeOf(F&& f) {
    return tp.t().ExitCodeOf(std::forward<F>(f));
  }
  const std::string& Trace() { return tp.t().Trace(); }
};

}  // namespace zem::test
