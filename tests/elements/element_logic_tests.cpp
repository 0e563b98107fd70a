// The per-pass element logic: and-gates, copiers, sensors, pending actions, rules, the
// straight-shot check, key switches, gates, remote triggers, the ball hold and the multiplier.
#include "ElementFixture.h"
#include "elements/ElementState.h"
#include "elements/SoundSources.h"
#include "physics/BallMotion.h"
#include "platform/Platform.h"
#include "tables/Table.h"

#include <vector>

namespace zem {
namespace {

using test::ElementTest;
using test::Kind;

class ElementLogic : public ElementTest {};

// An and-gate at (x, y) whose inputs are params(1..6) and whose output is flags(out).
Cell& AndGate(ElementTest& e, int x, int y, std::vector<int> inputs, int out) {
  Cell& c = e.table.At(x, y);
  c.kind = test::Kind(CellKind::AndGate);
  for (size_t k = 0; k < inputs.size(); ++k) c.params[param::AndGate::Input1 + k] = inputs[k];
  c.params[param::AndGate::Output] = out;
  return c;
}

TEST_F(ElementLogic, ASingleAndGateFiresOnceThenIsSkipped) {
  AndGate(*this, 3, 3, {1}, 10);
  Load();
  flag(1) = 1;
  Passes(1);
  EXPECT_EQ(flag(10), 1);
  EXPECT_EQ(p().Elements.LastAndGate, 1);
  flag(10) = 0;
  Passes(3);
  EXPECT_EQ(flag(10), 0);  // the gate that fired last is passed over
}

TEST_F(ElementLogic, TwoAndGatesWhoseInputsHoldBothFireOnEveryPass) {
  AndGate(*this, 3, 3, {1}, 10);
  AndGate(*this, 4, 3, {1}, 11).option = 1;  // option 1 clears its output
  Load();
  flag(1) = 1;
  for (int pass = 0; pass < 3; ++pass) {
    flag(10) = 0;
    flag(11) = 1;
    Passes(1);
    EXPECT_EQ(std::pair(flag(10), flag(11)), std::pair(1, 0)) << pass;
  }
}

TEST_F(ElementLogic, AndGateInputsReadAsTheStoredTablesDo) {
  // Inputs 1, 3, 5 need their flag set (0 = unused). Inputs 2, 4, 6 give the flag or-ed with all
  // bits while it is clear: a clear flag never blocks, a set one takes part in the AND by value.
  struct Case {
    std::vector<int> inputs;  // params(1..6): flags 1..6 hold 1, 0, 1, 2, 1, 0
    int flag0;
    bool fires;
  };
  const Case cases[] = {
      {{1}, 0, true},
      {{2}, 0, false},           // input 1 on a clear flag
      {{1, 2}, 0, true},         // input 2 on a clear flag
      {{1, 1}, 0, true},         // input 2 on a set flag (1 & 1)
      {{1, 4}, 0, false},        // 1 & 2 = 0
      {{0, 0, 0, 0, 0, 0}, 0, true},   // nothing used: -1 everywhere
      {{0, 0, 0, 0, 0, 0}, 1, false},  // an unused even input follows flags(0)
  };
  for (const Case& c : cases) {
    table = test::TableFixture();
    AndGate(*this, 3, 3, c.inputs, 10);
    Load();
    const int values[] = {1, 0, 1, 2, 1, 0};
    for (int i = 0; i < 6; ++i) flag(i + 1) = values[i];
    flag(0) = c.flag0;
    p().Elements.LastAndGate = 0;
    Passes(1);
    EXPECT_EQ(flag(10), c.fires ? 1 : 0) << ::testing::PrintToString(c.inputs) << " flags(0)=" << c.flag0;
  }
}

TEST_F(ElementLogic, CopiersCopyOrClearTheirTargets) {
  Cell& copy = Put(3, 3, CellKind::Copier);
  copy.params[param::Copier::Source] = 1;  // source
  copy.params[param::Copier::Target1] = 5;
  copy.params[param::Copier::Target2] = 6;  // params(3..6) = 0: they write flags(0)
  Cell& clear = Put(4, 3, CellKind::Copier);
  clear.option = 1;
  clear.params[param::Copier::Source] = 2;
  for (int k = param::Copier::Target1; k <= param::Copier::Target6; ++k) clear.params[k] = 7;
  Load();
  flag(1) = 3;
  flag(2) = 1;
  flag(7) = 9;
  Passes(1);
  EXPECT_EQ(std::tuple(flag(5), flag(6), flag(0), flag(7)), std::tuple(3, 3, 3, 0));
  EXPECT_EQ(p().Elements.LastCopier, 2);
  // The copier that fired last waits while another one fires.
  flag(2) = 0;
  flag(5) = 0;
  Passes(1);
  EXPECT_EQ(flag(5), 3);
  EXPECT_EQ(p().Elements.LastCopier, 1);
  flag(5) = 0;
  Passes(1);
  EXPECT_EQ(flag(5), 0);
}

TEST_F(ElementLogic, ASensorActsOnceForEachVisitOfTheBall) {
  struct Case {
    uint8_t option;
    int from, to;            // params(6), params(7) for option 4
    std::vector<int> visits; // flags(4) after each visit, from 0
  };
  const Case cases[] = {
      {0, 0, 0, {7, 7}},          // params(5) = 7
      {1, 0, 0, {1, 1}},
      {2, 0, 0, {0, 0}},
      {3, 0, 0, {1, 0, 1}},
      {4, 0, 5, {0, 0, 0}},       // 0 restarts at params(6) = 0 for ever
      {4, 5, 1, {5, 4, 3, 2, 1, 1}},
      {4, 2, 4, {2, 3, 4, 4}},
      {9, 0, 0, {0}},
  };
  for (const Case& c : cases) {
    table = test::TableFixture();
    Cell& s = Put(10, 10, CellKind::Sensor);
    s.option = c.option;
    s.params[param::Sensor::Radius] = 2;  // range in cells
    s.params[param::Sensor::Flag] = 4;
    s.params[param::Sensor::Value] = 7;
    s.params[param::Sensor::StepFrom] = c.from;
    s.params[param::Sensor::StepTo] = c.to;
    Load();
    for (size_t v = 0; v < c.visits.size(); ++v) {
      BallAt(12, 10);  // distance 2: within range
      Passes(2);       // the second pass in range does nothing more
      EXPECT_EQ(flag(4), c.visits[v]) << int(c.option) << " visit " << v;
      BallAt(13, 10);  // out of range: disarmed
      Passes(1);
    }
  }
}

TEST_F(ElementLogic, ASensorWhoseEnableTestFailsStaysDisarmed) {
  Cell& s = Put(10, 10, CellKind::Sensor);
  s.option = 1;
  s.params[param::Sensor::Radius] = 1;
  s.params[param::Sensor::Flag] = 4;
  s.enableValue = 1;  // enableVar 0: flags(0) must be 1
  Load();
  BallAt(10, 10);
  Passes(1);
  EXPECT_EQ(flag(4), 0);
  flag(0) = 1;
  Passes(1);
  EXPECT_EQ(flag(4), 1);
}

// A Delay cell at (x, y) that sets flags(var) to value after ms.
Cell& DelayCell(ElementTest& e, int x, int y, int ms, int var, int value) {
  Cell& d = e.Put(x, y, CellKind::Delay);
  d.params[param::Delay::Delay] = ms;
  d.hitFlagMode = 1;
  d.hitFlagVar = static_cast<uint8_t>(var);
  d.hitFlagValue = static_cast<int16_t>(value);
  return d;
}

TEST_F(ElementLogic, APendingActionRunsOnceItsDelayHasPassed) {
  Cell& d = DelayCell(*this, 5, 5, 30, 3, 7);
  d.hitCountMode = 2;  // down, wrapping to the top below the low end
  d.hitCountVar = 4;
  d.hitCountLow = 0;
  d.hitCountHigh = 9;
  d.hitCountWrap = 1;
  Load();
  Trigger(5, 5);
  EXPECT_EQ(flag(3), 0);  // nothing at once
  ASSERT_EQ(game().PendingActions[0].Active, True16);
  Passes(30);
  EXPECT_EQ(flag(3), 0);  // not yet more than 30 ms
  Passes(2);
  EXPECT_EQ(std::pair(flag(3), counter(4)), std::pair(7, 9));
  EXPECT_EQ(game().PendingActions[0].Active, False16);
  flag(3) = 0;
  Passes(50);
  EXPECT_EQ(flag(3), 0);  // once
}

TEST_F(ElementLogic, PendingActionsWaitWhileNoBallIsInPlay) {
  DelayCell(*this, 5, 5, 5, 3, 7);
  Load();
  Trigger(5, 5);
  game().BallInPlay = False16;
  Passes(20);
  EXPECT_EQ(flag(3), 0);
  game().BallInPlay = True16;
  Passes(1);
  EXPECT_EQ(flag(3), 7);
}

TEST_F(ElementLogic, ACancelledPendingActionHoldsBackTheRecordsAfterIt) {
  DelayCell(*this, 5, 5, 5, 3, 7).disableVar = 9;  // inactive while flags(9) = 0
  DelayCell(*this, 6, 5, 5, 4, 8);
  Load();
  flag(9) = 1;
  Trigger(5, 5);
  Trigger(6, 5);
  ASSERT_EQ(game().PendingActions.size(), 2u);
  Wait(10);
  flag(9) = 0;
  RunPendingActions(p());
  EXPECT_EQ(game().PendingActions[0].Active, False16);  // cancelled
  EXPECT_EQ(flag(4), 0);                                // looked at only on the next pass
  RunPendingActions(p());
  EXPECT_EQ(std::pair(flag(3), flag(4)), std::pair(0, 8));
}

TEST_F(ElementLogic, PendingActionCyclesAndCountsUp) {
  Cell& d = DelayCell(*this, 5, 5, 1, 3, 0);
  d.hitFlagMode = 3;  // cycle 2..4
  d.hitFlagLow = 2;
  d.hitFlagHigh = 4;
  d.hitCountMode = 1;  // up 1..2, wrapping
  d.hitCountVar = 4;
  d.hitCountLow = 1;
  d.hitCountHigh = 2;
  d.hitCountWrap = 1;
  Load();
  std::vector<std::pair<int, int>> seen;
  for (int i = 0; i < 4; ++i) {
    Trigger(5, 5);
    Passes(3);
    seen.emplace_back(flag(3), counter(4));
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 1}, {3, 2}, {4, 1}, {2, 2}}));
}

// A rule at (x, y) with option 0 and no condition enabled: it fires on every pass.
Cell& RuleCell(ElementTest& e, int x, int y) { return e.Put(x, y, CellKind::Rule); }

TEST_F(ElementLogic, ARuleWithoutConditionsFiresOnEveryPassWhileEHolds) {
  Cell& r = RuleCell(*this, 8, 8);
  r.params[param::Rule::FlagAction] = 1;  // flags(params(25)) + params(26)
  r.params[param::Rule::FlagOp] = 1;
  r.params[param::Rule::FlagTarget] = 2;
  r.params[param::Rule::FlagAmount] = 3;
  r.params[param::Rule::StraightOnly] = 1;  // E: only while NoCurve
  Load();
  game().NoCurve = True16;
  BallAt(20, 20);
  Passes(3);
  EXPECT_EQ(flag(2), 9);
  game().NoCurve = False16;
  Passes(2);
  EXPECT_EQ(flag(2), 9);
}

TEST_F(ElementLogic, RuleConditionsGateItsActions) {
  struct Case {
    const char* what;
    uint8_t option;
    int flag1, counter2, score, balls;
    bool fires;
  };
  // A: flags(1) = 1 (enabled); B: counters(2) > 4 (enabled); C: Score < 100 (enabled);
  // D: BallsLeft = 2 (not enabled).
  const Case cases[] = {
      {"all hold", 0, 1, 5, 50, 2, true},
      {"A fails", 0, 0, 5, 50, 2, false},
      {"B fails", 0, 1, 4, 50, 2, false},
      {"C fails", 0, 1, 5, 100, 2, false},
      {"D not enabled", 0, 1, 5, 50, 7, true},
      {"option 1: A alone", 1, 1, 0, 500, 0, true},
      {"option 1: A fails", 1, 0, 5, 50, 2, false},
  };
  for (const Case& c : cases) {
    table = test::TableFixture();
    Cell& r = RuleCell(*this, 8, 8);
    r.option = c.option;
    r.hitFlagVar = 1, r.hitFlagMode = 0, r.hitFlagValue = 1;
    r.hitCountVar = 2, r.hitCountMode = 3, r.hitCountLow = 4;
    r.params[param::Rule::ScoreOp] = 2, r.params[param::Rule::ScoreValue] = 100;
    r.params[param::Rule::BallsOp] = 0, r.params[param::Rule::BallsValue] = 2;
    r.params[param::Rule::UseA] = r.params[param::Rule::UseB] = r.params[param::Rule::UseScore] = 1;
    r.params[param::Rule::CounterAction] = 1, r.params[param::Rule::CounterOp] = 0, r.params[param::Rule::CounterTarget] = 9, r.params[param::Rule::CounterAmount] = 42;  // counters(9) = 42
    Load();
    flag(1) = c.flag1;
    counter(2) = c.counter2;
    game().Player.Score = c.score;
    game().Player.BallsLeft = static_cast<uint8_t>(c.balls);
    RunRules(p());
    EXPECT_EQ(counter(9), c.fires ? 42 : 0) << c.what;
  }
}

TEST_F(ElementLogic, ARuleClearsConditionAsFlagEvenWhenItDoesNotFire) {
  Cell& r = RuleCell(*this, 8, 8);
  r.hitFlagVar = 1, r.hitFlagMode = 0, r.hitFlagValue = 1;  // A: flags(1) = 1, not enabled
  r.params[param::Rule::UseBalls] = 1, r.params[param::Rule::BallsOp] = 0, r.params[param::Rule::BallsValue] = 99;    // D: BallsLeft = 99, fails
  r.params[param::Rule::ClearFlagA] = 1;
  r.params[param::Rule::AwardPoints] = 10;  // points when it fires
  Load();
  flag(1) = 1;
  RunRules(p());
  EXPECT_EQ(flag(1), 0);
  EXPECT_EQ(game().Player.Score, 0);
}

TEST_F(ElementLogic, RuleActionsScoreAddBallsMoveTheBallAndSetOffCells) {
  Cell& r = RuleCell(*this, 8, 8);
  r.params[param::Rule::AwardPoints] = 250;       // points
  r.params[param::Rule::AddBalls] = 2;         // balls
  r.params[param::Rule::MoveBall] = 1;        // move the ball to (30, 12)
  r.params[param::Rule::MoveX] = 30, r.params[param::Rule::MoveY] = 12;
  r.params[param::Rule::Process] = 1;        // process (3, 4)
  r.params[param::Rule::ProcessX] = 3, r.params[param::Rule::ProcessY] = 4;
  r.params[param::Rule::RandomFlagOn] = 1;        // flags(6) = a draw from 4..4
  r.params[param::Rule::RandomFlag] = 6, r.params[param::Rule::RandomLow] = 4, r.params[param::Rule::RandomHigh] = 4;
  Cell& award = Put(3, 4, CellKind::Award);
  award.params[param::Award::Award] = 1000;
  table.Info.KindPoints[Kind(CellKind::Award)] = 5;
  Load();
  game().Player.BallsLeft = 1;
  RunRules(p());
  EXPECT_EQ(game().Player.Score, 250 + 1000 + 5);
  EXPECT_EQ(game().Player.BallsLeft, 3);
  EXPECT_EQ(std::pair(game().BallX, game().BallY), std::pair(30.0f, 12.0f));
  EXPECT_EQ(std::pair(p().Physics.Snapshot.CurrentX, p().Physics.Snapshot.CurrentY),
            std::pair(30.0f, 12.0f));
  EXPECT_EQ(flag(6), 4);
  EXPECT_NE(Trace().find("score 1255 3"), std::string::npos) << Trace();
}

TEST_F(ElementLogic, ARuleCancelsThePendingActionsOfACell) {
  DelayCell(*this, 5, 5, 5, 3, 7);
  Cell& r = RuleCell(*this, 8, 8);
  r.enableVar = 1, r.enableValue = 1;
  r.params[param::Rule::CancelDelays] = 1, r.params[param::Rule::CancelX] = 5, r.params[param::Rule::CancelY] = 5;
  Load();
  Trigger(5, 5);
  flag(1) = 1;
  Passes(20);
  EXPECT_EQ(flag(3), 0);
  EXPECT_EQ(game().PendingActions[0].Delay, 0);
}

TEST_F(ElementLogic, ARuleCanDrainTheBall) {
  Cell& r = RuleCell(*this, 8, 8);
  r.params[param::Rule::Drain] = 1;
  Load();
  game().Player.BallsLeft = 2;
  RunRules(p());
  EXPECT_EQ(game().BallInPlay, False16);
  EXPECT_EQ(game().Player.BallsLeft, 1);
  EXPECT_EQ(game().BallSilenced, True16);
}

TEST_F(ElementLogic, RuleSoundActionsTakeTheCellsSound) {
  table.AddSound("hit", 4000);
  table.AddSound("tune", 9000, 3);  // about 200 ms
  Cell& r = RuleCell(*this, 8, 8);
  Sounding(8, 8, "tune");
  r.enableVar = 1, r.enableValue = 1;
  r.params[param::Rule::BallSound] = 1;  // the rolling ball takes the rule's sound
  r.params[param::Rule::StopSources] = 1, r.params[param::Rule::StopSourcesX] = 9, r.params[param::Rule::StopSourcesY] = 9;  // stops the sources of (9, 9)
  Put(9, 9, CellKind::AmbientSound);
  Sounding(9, 9);
  Cell& wait = RuleCell(*this, 10, 8);
  Sounding(10, 8, "tune");
  wait.enableVar = 2, wait.enableValue = 1;
  wait.params[param::Rule::PlaySound] = 1, wait.params[param::Rule::WaitSound] = 1;  // plays its sound once and waits for it
  Load();
  TriggerSource(p(), 9, 9, true, 0, 22050, 0);
  flag(1) = 1;
  RunRules(p());
  flag(1) = 0;
  SoundHandle& ball = game().BallMoveSound;
  EXPECT_EQ(ball.GetStatus(), StatusPlaying | StatusLooping);
  EXPECT_EQ(ball.SizeBytes(), 9000u);
  EXPECT_FALSE(ball.SameBuffer(p().Sources.SoundSources[0].Buffer));
  EXPECT_EQ(p().Sources.SoundSources[1].Buffer.GetStatus(), 0u);

  flag(2) = 1;
  const uint32_t start = p().Platform.Ticks();
  RunRules(p());
  EXPECT_GE(p().Platform.Ticks() - start, 190u);
  EXPECT_EQ(p().Elements.PlayingCopies.back().GetStatus(), 0u);
}

TEST_F(ElementLogic, ARuleThatChangesTheTableEndsTheRulesButNotThePass) {
  // The new table's second rule scores; it must wait for a pass of its own. The steps after the
  // rules run on the new table in the same pass: its remote trigger, which watches a flag for the
  // 0 it holds after loading, sets off an award at once.
  test::TableFixture other;
  other.AddSound("hit", 4000);
  other.At(1, 1).kind = Kind(CellKind::Rule);
  other.At(2, 1).kind = Kind(CellKind::Rule);
  other.At(2, 1).params[param::Rule::AwardPoints] = 100;
  Cell& award = other.At(5, 5);
  award.kind = Kind(CellKind::Award);
  award.params[param::Award::Award] = 7;
  award.autoFlagVar = 3;
  award.autoFlagValue = 0;
  tp.Write("other.qmt", other);
  Cell& r = RuleCell(*this, 8, 8);
  r.params[param::Rule::ChangeTable] = 1;
  r.text = "other.qmt";
  Load();
  tp.t().platform.SetKey(Key::Space, true);  // launches the new table's ball
  RunElementLogic(p());
  EXPECT_EQ(p().Table.FileName, "other.qmt");
  EXPECT_EQ(game().BallServed, True16);
  EXPECT_EQ(game().Player.Score, 7);
  RunElementLogic(p());
  EXPECT_EQ(game().Player.Score, 107);
}

TEST_F(ElementLogic, ABrokenRuleStopsWithTheTableError) {
  Cell& r = RuleCell(*this, 8, 8);
  r.params[param::Rule::FlagAction] = 1;
  r.params[param::Rule::FlagTarget] = 65;  // flags(65) does not exist
  Load();
  EXPECT_EQ(ExitCodeOf([&] { RunRules(p()); }), ExitAfterFailure);
  EXPECT_NE(tp.LastMessage().find("params(25)"), std::string::npos) << tp.LastMessage();
}

TEST_F(ElementLogic, TheStraightShotEndsNextToAPlainElement) {
  struct Case {
    CellKind neighbour;
    CellKind other;  // a second neighbour
    bool straightAfter;
  };
  const Case cases[] = {
      {CellKind::Bumper, CellKind::Empty, false},
      {CellKind::Wall, CellKind::Empty, false},
      {CellKind::Letter, CellKind::Empty, true},
      {CellKind::Calculator, CellKind::BallStart, true},
      {CellKind::Bumper, CellKind::FlipperZone, true},  // a zone nearby keeps it
      {CellKind::Empty, CellKind::Empty, true},
  };
  for (const Case& c : cases) {
    table = test::TableFixture();
    Put(10, 9, c.neighbour);
    Put(11, 10, c.other);
    Load();
    BallAt(10, 10);
    game().NoCurve = True16;
    StraightShotCheck(p());
    EXPECT_EQ(game().NoCurve != 0, c.straightAfter) << KindName(Kind(c.neighbour));
  }
}

TEST_F(ElementLogic, KeySwitchesFireOnAPressOrWhileHeld) {
  // (3, 3) presses: its on-hit action counts counters(1) up; (4, 3) while held, Shift needed.
  Cell& press = Put(3, 3, CellKind::KeySwitch);
  press.params[param::KeySwitch::Key] = Key::A;
  press.hitCountMode = 1, press.hitCountVar = 1, press.hitCountHigh = 100;
  Cell& hold = Put(4, 3, CellKind::KeySwitch);
  hold.option = 1;
  hold.params[param::KeySwitch::Modifier] = 1;  // either Shift
  hold.params[param::KeySwitch::Key] = Key::B;
  hold.hitCountMode = 1, hold.hitCountVar = 2, hold.hitCountHigh = 100;
  hold.params[param::KeySwitch::Chain] = 1;  // chain to (5, 3)
  hold.params[param::KeySwitch::TargetX] = 5, hold.params[param::KeySwitch::TargetY] = 3;
  Put(5, 3, CellKind::Award).params[param::Award::Award] = 10;
  Load();
  tp.t().platform.SetKey(Key::A, true);
  Passes(5);
  EXPECT_EQ(counter(1), 1);  // once per press
  tp.t().platform.SetKey(Key::A, false);
  Passes(1);
  tp.t().platform.SetKey(Key::A, true);
  Passes(1);
  EXPECT_EQ(counter(1), 2);

  tp.t().platform.SetKey(Key::B, true);
  Passes(3);
  EXPECT_EQ(counter(2), 0);  // no Shift
  tp.t().platform.SetKey(Key::RShift, true);
  Passes(4);
  EXPECT_EQ(counter(2), 4);
  EXPECT_EQ(game().Player.Score, 40);
}

TEST_F(ElementLogic, GatesFollowTheirRequestFlags) {
  Cell& g = Put(7, 7, CellKind::Gate);
  g.params[param::Gate::CloseFlag] = 1;  // close request
  g.params[param::Gate::OpenFlag] = 2;  // open request
  g.option = 0;     // open at the serve
  Load();
  ASSERT_EQ(std::tuple(cell(7, 7).wall, flag(1), flag(2)), std::tuple(0, 0, 1));
  flag(1) = 1;
  RunGates(p());
  EXPECT_EQ(std::tuple(cell(7, 7).wall, flag(1), flag(2)), std::tuple(1, 1, 0));
  flag(2) = 1;  // both set on a closed gate: it opens and clears the close request
  RunGates(p());
  EXPECT_EQ(std::tuple(cell(7, 7).wall, flag(1), flag(2)), std::tuple(0, 0, 1));
  flag(1) = 1;  // both set on an open gate: it closes, and the open request is cleared
  RunGates(p());
  EXPECT_EQ(std::tuple(cell(7, 7).wall, flag(1), flag(2)), std::tuple(1, 1, 0));
}

TEST_F(ElementLogic, ARemoteTriggerFiresOnceEachTimeItsVariableMatches) {
  Cell& byFlag = Put(3, 3, CellKind::Award);
  byFlag.params[param::Award::Award] = 1;
  byFlag.autoFlagVar = 1, byFlag.autoFlagValue = 2;
  Cell& byCounter = Put(4, 3, CellKind::Award);
  byCounter.params[param::Award::Award] = 100;
  byCounter.autoMode = 1, byCounter.autoCountVar = 2, byCounter.autoCountValue = 3;
  byCounter.disableVar = 9, byCounter.disableValue = 1;
  Load();
  flag(1) = 2;
  counter(2) = 3;
  Passes(3);
  EXPECT_EQ(game().Player.Score, 101);
  flag(1) = 0;
  counter(2) = 0;
  Passes(1);
  flag(1) = 2;
  counter(2) = 3;
  flag(9) = 1;  // the counter's cell is inactive: it waits, latch open
  Passes(2);
  EXPECT_EQ(game().Player.Score, 102);
  flag(9) = 0;
  Passes(1);
  EXPECT_EQ(game().Player.Score, 202);
}

TEST_F(ElementLogic, RemoteTriggersFireInScanOrderXThenY) {
  // (3, 9) fires on flags(1) and sets flags(2); (4, 0) comes after it in the scan and fires in the
  // same pass, (2, 20) comes before it and waits for the next one.
  Cell& first = Put(3, 9, CellKind::Empty);
  first.autoFlagVar = 1, first.autoFlagValue = 1;
  first.hitFlagMode = 1, first.hitFlagVar = 2, first.hitFlagValue = 1;
  Cell& later = Put(4, 0, CellKind::Award);
  later.params[param::Award::Award] = 10;
  later.autoFlagVar = 2, later.autoFlagValue = 1;
  Cell& earlier = Put(2, 20, CellKind::Award);
  earlier.params[param::Award::Award] = 100;
  earlier.autoFlagVar = 2, earlier.autoFlagValue = 1;
  Load();
  flag(1) = 1;
  RunRemoteTriggers(p());
  EXPECT_EQ(game().Player.Score, 10);
  RunRemoteTriggers(p());
  EXPECT_EQ(game().Player.Score, 110);
}

TEST_F(ElementLogic, AHeldBallIsReleasedWhenItsFlagMatches) {
  Cell& hold = Put(9, 9, CellKind::BallHold);
  hold.params[param::BallHold::Heading] = 2;  // heading code 2: 48, right
  hold.params[param::BallHold::Flag] = 5, hold.params[param::BallHold::Value] = 3;
  hold.params[param::BallHold::ReleaseX] = 20, hold.params[param::BallHold::ReleaseY] = 6;
  Load();
  Meet(9, 9);
  ASSERT_EQ(game().BallSilenced, True16);
  Passes(3);
  EXPECT_EQ(game().BallSilenced, True16);
  flag(5) = 3;
  Passes(1);
  EXPECT_EQ(game().BallSilenced, False16);
  EXPECT_EQ(game().BallStopped, False16);
  EXPECT_EQ(std::tuple(game().BallX, game().BallY, game().BallAngle), std::tuple(20.0f, 6.0f, 48.0f));
  EXPECT_NE(Trace().find("ball held"), std::string::npos);
  EXPECT_NE(Trace().find("ball released"), std::string::npos);
}

TEST_F(ElementLogic, TheMultiplierEndsByItsFlagOrItsTime) {
  Cell& byFlag = Put(3, 3, CellKind::Multiplier);
  byFlag.params[param::Multiplier::Factor] = 3, byFlag.params[param::Multiplier::EndFlag] = 7;
  Cell& byTime = Put(4, 3, CellKind::Multiplier);
  byTime.option = 1;
  byTime.params[param::Multiplier::Factor] = 2, byTime.params[param::Multiplier::Duration] = 50;
  Load();
  Trigger(3, 3);
  ASSERT_EQ(game().MultiplierOn, True16);
  EXPECT_EQ(game().ScoreMultiplier, 3);
  Passes(5);
  EXPECT_EQ(game().MultiplierOn, True16);
  flag(7) = 1;
  Passes(1);
  EXPECT_EQ(game().MultiplierOn, False16);

  Trigger(4, 3);
  Passes(50);
  EXPECT_EQ(game().MultiplierOn, True16);
  Passes(2);
  EXPECT_EQ(game().MultiplierOn, False16);
  EXPECT_NE(Trace().find("sounds/Menu/beep.wav"), std::string::npos);
}

}  // namespace
}  // namespace zem
