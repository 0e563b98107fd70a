// What each element kind does when the ball meets it, the ball-lock release, the limit of the balls
// in reserve and the wall hit.
#include "ElementFixture.h"

#include <set>
#include <vector>

#include "elements/ElementState.h"
#include "elements/SoundSources.h"
#include "game/Scoring.h"
#include "platform/Platform.h"
#include "tables/Table.h"

namespace zem {
namespace {

using test::ElementTest;
using test::Kind;

// Shares the sound helpers of the tests below. Cells are prepared on `table` before Load() and
// read back through cell(), flag() and counter(), which look at the loaded program.
class Reactions : public ElementTest {
 protected:
  // The table's sound "bump" as the default sound of a kind.
  void KindSound(CellKind kind, const std::string& name = "bump") {
    // Load() adds "hit" only to a table without sounds. Adding just `name` would therefore leave
    // out the "hit" that Sounding() uses by default, so it goes in first.
    if (table.Info.Sounds.empty()) table.AddSound("hit", 4000);
    table.AddSound(name, 4000, 2);
    // The kind names its sound with the ".wav" ending, while TableSounds is looked up by the bare
    // name, as TableSound("bump") does.
    table.Info.KindSound[Kind(kind)] = name + ".wav";
  }
  SoundHandle& TableSound(const std::string& name) { return p().Table.TableSounds.at(name); }
  // The index counts the loaded positional sources, not cells: a test with a single Sounding()
  // cell finds it at 0, wherever that cell lies on the grid.
  SoundHandle& Source(size_t i) { return p().Sources.SoundSources[i].Buffer; }
};

// Calls BumperReaction directly, so the score holds just what the reaction itself gives and not
// what the rest of ProcessCell might add.
TEST_F(Reactions, ABumperRisesInPitchAndPointsWithTheStepDelay) {
  struct Case {
    float stepDelay;
    int levels;  // extra awards, 5,000 Hz each
  };
  // The expected levels are the step delay rounded, halves to the even number, less 1, and held
  // within 0 to 5. So 2.5 rounds to 2 and gives 1, 3.5 rounds to 4 and gives 3, 25 is cut to 5,
  // and 0 gives 0 rather than -1.
  const Case cases[] = {{25.0f, 5}, {1.4f, 0}, {2.5f, 1}, {3.5f, 3}, {6.0f, 5}, {0.0f, 0}};
  KindSound(CellKind::Bumper);
  Cell& b = Put(10, 20, CellKind::Bumper);
  b.soundFrequencyOffset = 1000;  // reset to 0 by the serve
  table.Info.KindPoints[Kind(CellKind::Bumper)] = 7;
  Load();
  // Has to follow Load(), because the serve inside it clears the offset. It makes the base pitch
  // 22050 + 1000 = 23050 Hz, so the case with five levels ends at 48050 Hz.
  cell(10, 20).soundFrequencyOffset = 1000;
  for (const Case& c : cases) {
    // The loop reuses one loaded table, so the score is cleared to measure each case alone.
    game().Player.Score = 0;
    game().StepDelay = c.stepDelay;
    BallAt(10, 20);
    BumperReaction(p());
    SoundHandle& sound = TableSound("bump");
    EXPECT_EQ(sound.GetFrequency(), 23050 + 5000 * c.levels) << c.stepDelay;
    EXPECT_EQ(game().Player.Score, 7 * c.levels) << c.stepDelay;
    // A bumper pans by 400 for each column away from column 18, here -3200. Walls and drains use
    // another scale, x * 167 - 3000.
    EXPECT_EQ(sound.GetPan(), (10 - 18) * 400);
    EXPECT_EQ(sound.GetStatus(), StatusPlaying);
  }
}

// The ball stands at 20.4 rather than on the cell's centre, which shows that the pan follows the
// ball's exact position and not the column. A step delay of 2 gives one level, hence 22050 + 5000
// = 27050 Hz.
TEST_F(Reactions, ABumperWithItsOwnSoundPlaysACopyAtTheBallsPan) {
  KindSound(CellKind::Bumper);
  Put(20, 20, CellKind::Bumper);
  Sounding(20, 20);
  Load();
  game().StepDelay = 2.0f;
  BallAt(20.4f, 20.0f);
  const size_t before = p().Elements.PlayingCopies.size();
  Meet(20.4f, 20.0f);
  ASSERT_EQ(p().Elements.PlayingCopies.size(), before + 1);
  const SoundHandle& copy = p().Elements.PlayingCopies.back();
  // The bumper must play a separate buffer, so that the cell's own source is left untouched and
  // can be checked as silent below.
  EXPECT_FALSE(copy.SameBuffer(Source(0)));
  EXPECT_EQ(copy.GetPan(), 960);  // (20.4 - 18) x 400
  EXPECT_EQ(copy.GetFrequency(), 27050);
  EXPECT_EQ(copy.GetStatus(), StatusPlaying);
  EXPECT_EQ(Source(0).GetStatus(), 0u);  // no cell sound besides the bumper's own
  EXPECT_EQ(TableSound("bump").GetStatus(), 0u);
}

// Each term has its own switch, operator (0 add, 1 subtract, 2 multiply, 3 divide), operand and
// variable, and the flag receives the sum of both. In the second case (7 - 10) + (5 * 3) gives 12.
TEST_F(Reactions, ACalculatorWritesTheSumOfItsTwoResults) {
  struct Case {
    int useA, opA, operandA;  // on flags(3) = 7
    int useB, opB, operandB;  // on counters(4) = 5
    int want;
  };
  // Halves round to the even number, which is why 7 / 2 gives 4 but 5 / 2 gives 2. A term that
  // fails counts as 0 without spoiling the other: with 7 / 0 the result is still 5 + 1 = 6.
  const Case cases[] = {
      {1, 0, 3, 0, 0, 0, 10},
      {1, 1, 10, 1, 2, 3, -3 + 15},
      {1, 3, 2, 0, 0, 0, 4},    // 3.5 rounds to 4
      {0, 0, 0, 1, 3, 2, 2},    // 2.5 rounds to 2
      {1, 3, 0, 1, 0, 1, 6},    // a division by zero gives 0
      {1, 4, 5, 1, -1, 5, 0},   // operators outside 0..3 leave 0
      {2, 0, 5, 0, 0, 0, 0},    // used only when its switch is 1
  };
  for (const Case& c : cases) {
    // Starts from an empty table, so that no cell or setting of the previous case is carried over.
    table = test::TableFixture();
    Cell& calc = Put(5, 5, CellKind::Calculator);
    calc.params[param::Calculator::ResultFlag] = 9;
    calc.params[param::Calculator::UseFlagTerm] = c.useA, calc.params[param::Calculator::FlagOp] = c.opA, calc.params[param::Calculator::FlagOperand] = c.operandA, calc.params[param::Calculator::FlagTermVar] = 3;
    calc.params[param::Calculator::UseCounterTerm] = c.useB, calc.params[param::Calculator::CounterOp] = c.opB, calc.params[param::Calculator::CounterOperand] = c.operandB, calc.params[param::Calculator::CounterTermVar] = 4;
    Load();
    flag(3) = 7;
    counter(4) = 5;
    // A value no case expects, so a result of 0 proves that the calculator wrote it and did not
    // merely leave the flag alone.
    flag(9) = -99;
    Trigger(5, 5);
    EXPECT_EQ(flag(9), c.want) << c.useA << c.opA << c.operandA << " " << c.useB << c.opB << c.operandB;
  }
}

TEST_F(Reactions, AnInactiveCalculatorDoesNothingWhenTheBallMeetsIt) {
  Cell& calc = Put(5, 5, CellKind::Calculator);
  calc.params[param::Calculator::ResultFlag] = 9, calc.params[param::Calculator::UseFlagTerm] = 1, calc.params[param::Calculator::FlagOp] = 0, calc.params[param::Calculator::FlagOperand] = 3;
  calc.disableVar = 2, calc.disableValue = 1;
  Load();
  flag(2) = 1;
  BallAt(5, 5);
  // Called without ProcessCell, so the reaction itself has to check that the cell is active. If it
  // ran, it would write flags(0) + 3 = 3.
  CalculatorReaction(p());
  EXPECT_EQ(flag(9), 0);
}

// A word "ABA" or as given, in words(0), its letters placed at (2 + i, 30).
class Letters : public Reactions {
 protected:
  // Sets up word 0 and one cell per letter. `text` must be upper case, since a letter is stored as
  // its distance from 'A'. Completing the word sets flags(12) to 3, which the tests use as the
  // sign of completion.
  void Word(const std::string& text, uint8_t anyOrder, uint8_t reset = 0, uint8_t directOnly = 0) {
    zem::Word& w = table.Info.Words[0];
    w.text = text;
    w.anyOrder = anyOrder;
    w.resetOnComplete = reset;
    w.directOnly = directOnly;
    w.completeVar = 12;
    w.completeValue = 3;
    for (size_t i = 0; i < text.size(); ++i) {
      Cell& c = Put(2 + static_cast<int>(i), 30, CellKind::Letter);
      c.params[param::Letter::Letter] = text[i] - 'A';
      c.params[param::Letter::Word] = 0;
    }
  }
  // Takes the position in the word, not the letter. Meet() clears the last cell first, so the same
  // letter can be hit again straight away.
  void Hit(int i) { Meet(static_cast<float>(2 + i), 30.0f); }
  int Lit() { return p().Table.LetterLitCount[0]; }
};

TEST_F(Letters, AnOrderedWordLightsOnlyItsNextLetter) {
  Word("CAT", 0);
  Load();
  Hit(1);  // "A" before "C"
  EXPECT_EQ(Lit(), 0);
  Hit(0);
  EXPECT_EQ(Lit(), 1);
  // The refused "A" left no mark here: the letter recorded is the "C" at (2, 30).
  EXPECT_EQ(std::pair(game().LastLetterX, game().LastLetterY), (std::pair<uint8_t, uint8_t>{2, 30}));
  EXPECT_NE(Trace().find("sounds/letter_C.wav"), std::string::npos);
  Hit(1);
  Hit(2);
  EXPECT_EQ(Lit(), 3);
  EXPECT_EQ(flag(12), 3);
  // The second index is the letter of the alphabet, not the place in the word: 2 is 'C' - 'A'.
  EXPECT_EQ(p().Table.LetterLit[0][2], True16);  // kept: no reset on complete
}

// The letters are hit back to front, which the any-order setting allows. The reset clears both the
// count and the lit marks but leaves the completion flag at 3, and the next "G" counts as 1 again.
TEST_F(Letters, ACompletedWordCanStartAgain) {
  Word("GO", 1, 1);
  Load();
  Hit(1);
  Hit(0);
  EXPECT_EQ(flag(12), 3);
  EXPECT_EQ(Lit(), 0);
  EXPECT_EQ(p().Table.LetterLit[0]['G' - 'A'], False16);
  Hit(0);
  EXPECT_EQ(Lit(), 1);
}

TEST_F(Letters, AWordWithARepeatedLetterNeverCompletes) {
  Word("ABA", 1);
  Load();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i) Hit(i);
  }
  // Lit marks are kept per letter of the alphabet, so both "A" cells share one. The count stops at
  // 2, one short of the three letters in the text, however often they are hit.
  EXPECT_EQ(Lit(), 2);
  EXPECT_EQ(flag(12), 0);
}

TEST_F(Letters, ADirectOnlyLetterCountsOnlyOnAStraightShot) {
  Word("HI", 1, 0, 1);
  Load();
  game().NoCurve = False16;
  Hit(0);
  EXPECT_EQ(Lit(), 0);
  game().NoCurve = True16;
  Hit(0);
  EXPECT_EQ(Lit(), 1);
}

TEST_F(Letters, ALetterWithItsOwnSoundPlaysIt) {
  Word("Z", 1);
  Sounding(2, 30);
  Load();
  Hit(0);
  EXPECT_EQ(Source(0).GetStatus(), StatusPlaying);
  // The cell's own sound replaces the spoken letter instead of being added to it.
  EXPECT_EQ(Trace().find("letter_Z"), std::string::npos);
}

TEST_F(Letters, ALetterOutsideTheWordsRangeIsABrokenTable) {
  Word("A", 1);
  table.At(2, 30).params[param::Letter::Word] = 17;
  Load();
  // The word number is checked when the ball meets the letter and not while loading: Load() above
  // runs outside ExitCodeOf and has to succeed.
  EXPECT_EQ(ExitCodeOf([&] { Hit(0); }), ExitAfterFailure);
}

TEST_F(Reactions, ABallLockThatOnlyPausesLetsTheBallRollOn) {
  Cell& lock = Put(6, 6, CellKind::BallLock);
  lock.params[param::BallLock::PauseOnly] = 1;
  lock.hitFlagMode = 1, lock.hitFlagVar = 4, lock.hitFlagValue = 1;
  table.Info.KindPoints[Kind(CellKind::BallLock)] = 50;
  Load();
  const uint32_t start = p().Platform.Ticks();
  Meet(6, 6);
  EXPECT_GT(p().Platform.Ticks() - start, 50u);  // waited for the trap sound
  EXPECT_EQ(game().BallSilenced, False16);
  EXPECT_EQ(game().BallMoveSound.GetStatus(), 0u);  // no rolling sound loaded in this test
  EXPECT_EQ(flag(4), 1);                            // its actions ran
  EXPECT_EQ(game().Player.Score, 0);                // but no points
  // Meet() sets this pair to 0, 0 before processing. Finding it so afterwards means the lock is
  // not left recorded as the last cell met.
  EXPECT_EQ(std::pair(game().LastCellX, game().LastCellY), (std::pair<uint8_t, uint8_t>{0, 0}));
  EXPECT_NE(Trace().find("sounds/balltrap.wav"), std::string::npos);
}

// Locking the ball takes one from the reserve (3 to 2), raises both the trapped count and the
// lock's counter, and runs the next serve before Meet() returns.
TEST_F(Reactions, ABallLockKeepsTheBallAndServesAnother) {
  Cell& lock = Put(6, 6, CellKind::BallLock);
  lock.params[param::BallLock::LockCounter] = 64;  // the locked-ball count (kept by the serve)
  lock.params[param::BallLock::Capacity] = 1;   // holds one ball
  lock.params[param::BallLock::ReleaseFlag] = 5, lock.params[param::BallLock::ReleaseValue] = 1;  // released while flags(5) = 1
  Load();
  game().Player.BallsLeft = 3;
  // The serve happens inside Meet(), so the launch key must already be down when it is called.
  tp.t().platform.SetKey(Key::Space, true);
  Meet(6, 6);
  EXPECT_EQ(game().Player.TrappedBalls, 1);
  EXPECT_EQ(game().Player.BallsLeft, 2);
  EXPECT_EQ(counter(64), 1);
  EXPECT_EQ(game().BallServed, True16);
  EXPECT_NE(Trace().find("ball serve"), std::string::npos);

  // Full: the next ball met there rolls on instead of standing held for ever.
  tp.t().platform.SetKey(Key::Space, false);
  // The capacity of 1 is used up, so neither the trapped count nor the reserve may change. The
  // rolling sound has to start again, otherwise the ball would move on silently.
  Meet(6, 6);
  EXPECT_EQ(game().Player.TrappedBalls, 1);
  EXPECT_EQ(game().Player.BallsLeft, 2);
  EXPECT_EQ(game().BallSilenced, False16);
  EXPECT_EQ(game().BallMoveSound.GetStatus(), StatusPlaying | StatusLooping);
}

// Each cell processed gives back one trapped ball, whichever cell it is: (20, 20), (21, 20) and
// (22, 20) are all empty. Trapped and reserve go from 2 and 1 to 1 and 2, then to 0 and 3, and
// stay there once nothing is trapped.
TEST_F(Reactions, TrappedBallsComeBackWhileTheReleaseConditionHolds) {
  Cell& lock = Put(6, 6, CellKind::BallLock);
  lock.params[param::BallLock::LockCounter] = 8;                       // counter of locked balls
  lock.params[param::BallLock::ReleaseFlag] = 5, lock.params[param::BallLock::ReleaseValue] = 2;   // released while flags(5) = 2
  Load();
  game().Player.TrappedBalls = 2;
  game().Player.BallsLeft = 1;
  flag(5) = 2;
  Meet(20, 20);
  EXPECT_EQ(std::pair(game().Player.TrappedBalls, int(game().Player.BallsLeft)), (std::pair<int16_t, int>{1, 2}));
  // The counter matches the one ball still held although it was 0 before the release; merely
  // lowering it by one would have given -1.
  EXPECT_EQ(counter(8), 1);
  Trigger(21, 20);  // every processing, also one set off by an element
  EXPECT_EQ(game().Player.TrappedBalls, 0);
  Meet(22, 20);
  EXPECT_EQ(std::pair(game().Player.TrappedBalls, int(game().Player.BallsLeft)), (std::pair<int16_t, int>{0, 3}));
  EXPECT_NE(Trace().find("sounds/ballrecovered.wav"), std::string::npos);
}

TEST_F(Reactions, EveryWayOfGivingBallsStopsTheReserveAt255) {
  enum class Way { Rule, LockRelease, ExtraBall };
  struct Case {
    Way way;
    int from, added, balls;
  };
  // The reserve is kept in a byte, so the limit must be applied to the full sum before it is
  // stored: 255 + 1 would wrap to 0, and 1 + 300 = 301 would wrap to 45. The cases that end at 250
  // and 4 check that sums below the limit are left alone.
  const Case cases[] = {
      {Way::Rule, 254, 1, 255},        {Way::Rule, 255, 1, 255},        {Way::Rule, 250, 10, 255},
      {Way::Rule, 245, 10, 255},       {Way::Rule, 240, 10, 250},       {Way::Rule, 1, 300, 255},
      {Way::LockRelease, 254, 1, 255}, {Way::LockRelease, 255, 1, 255}, {Way::LockRelease, 3, 1, 4},
      {Way::ExtraBall, 254, 1, 255},   {Way::ExtraBall, 255, 1, 255},   {Way::ExtraBall, 3, 1, 4},
  };
  Put(8, 8, CellKind::Rule);  // no condition: it fires whenever the rules run
  Cell& lock = Put(6, 6, CellKind::BallLock);
  lock.params[param::BallLock::ReleaseFlag] = 5, lock.params[param::BallLock::ReleaseValue] = 2;  // released while flags(5) = 2
  Load();
  for (const Case& c : cases) {
    game().Player.BallsLeft = static_cast<uint8_t>(c.from);
    switch (c.way) {
      case Way::Rule:
        // Changes the rule on the loaded grid, because this test loads its table only once for all
        // cases.
        cell(8, 8).params[param::Rule::AddBalls] = c.added;
        RunRules(p());
        break;
      case Way::LockRelease:
        game().Player.TrappedBalls = 1;
        flag(5) = 2;
        Meet(20, 20);
        // Closes the lock again, so that no later case can be given a ball by it.
        flag(5) = 0;
        break;
      case Way::ExtraBall:
        // One point short of 10,000,000, so the single point added next crosses the mark that
        // earns an extra ball.
        game().Player.Score = 9'999'999;
        AddScore(p(), 1, 20, 20);
        break;
    }
    EXPECT_EQ(int(game().Player.BallsLeft), c.balls) << int(c.way) << ": " << c.from << " + " << c.added;
  }
}

// Mode 0 sets the value, 1 adds to it, 2 subtracts from it, 3 reads a flag and 4 reads a counter.
// A result out of range is dropped and the old value kept, rather than being cut to the limit.
// Volume and pitch are judged separately, so one can change while the other stays.
TEST_F(Reactions, SoundControlChangesAnotherCellsVolumeAndPitch) {
  struct Case {
    int volumeMode, volume;  // P(4), P(3)
    int freqMode, freq;      // P(6), P(5)
    int32_t startVolume, startOffset;
    int32_t wantVolume, wantOffset;
  };
  // Pitch is worked out in Hz but stored as an offset from 22050. In the fifth case 22050 + 1000 -
  // 950 = 22100 is stored as 50, while the volume -9900 - 200 = -10100 is refused. The sixth
  // reaches exactly -10000, which is still allowed. In the last, 99 Hz is too low.
  const Case cases[] = {
      {0, -500, 0, 30000, -100, 0, -500, 30000 - 22050},
      {0, 5, 0, 50, -100, 7, -100, 7},                 // out of range: kept
      {1, 100, 1, 1000, -100, 0, -100, 1000},          // -100 + 100 is not below 0: volume mode 1 never reaches 0
      {1, 60, 1, 80000, -100, 0, -40, 0},              // 22050 + 80000 > 100000
      {2, 200, 2, 950, -9900, 1000, -9900, 50},        // -10100 too quiet; 23050 - 950
      {2, 100, 2, 22000, -9900, 0, -10000, 0},         // 50 Hz too low
      {3, 0, 3, 0, 0, 0, -3000, 44100 - 22050},        // from flags(7) and flags(9)
      {4, 0, 4, 0, 0, 0, -10000, 0},                   // counters(8) = -10000, counters(10) = 99
  };
  for (const Case& c : cases) {
    table = test::TableFixture();
    Cell& sc = Put(4, 4, CellKind::SoundControl);
    sc.params[param::SoundControl::TargetX] = 12, sc.params[param::SoundControl::TargetY] = 3;
    sc.params[param::SoundControl::Volume] = c.volume, sc.params[param::SoundControl::VolumeMode] = c.volumeMode;
    sc.params[param::SoundControl::Frequency] = c.freq, sc.params[param::SoundControl::FrequencyMode] = c.freqMode;
    sc.params[param::SoundControl::VolumeFlag] = 7, sc.params[param::SoundControl::VolumeCounter] = 8, sc.params[param::SoundControl::FrequencyFlag] = 9, sc.params[param::SoundControl::FrequencyCounter] = 10;
    Sounding(12, 3);
    Load();
    flag(7) = -3000, flag(9) = 44100;
    counter(8) = -10000, counter(10) = 99;
    // Written after Load(), as the serve would clear a pitch offset set earlier.
    cell(12, 3).soundVolume = c.startVolume;
    cell(12, 3).soundFrequencyOffset = c.startOffset;
    Trigger(4, 4);
    EXPECT_EQ(std::pair(cell(12, 3).soundVolume, cell(12, 3).soundFrequencyOffset),
              std::pair(c.wantVolume, c.wantOffset))
        << c.volumeMode << "/" << c.freqMode;
  }
}

// Mode 9 lies outside the known modes and leaves its value alone, so the first control changes
// only the pitch and the second only stops the source. The loop has to be running beforehand for
// either effect to be visible.
TEST_F(Reactions, SoundControlRestartsARunningLoopAtItsNewPitchOrStopsIt) {
  Cell& sc = Put(4, 4, CellKind::SoundControl);
  sc.params[param::SoundControl::TargetX] = 12, sc.params[param::SoundControl::TargetY] = 3;
  sc.params[param::SoundControl::VolumeMode] = 9;                       // volume untouched
  sc.params[param::SoundControl::Frequency] = 30000, sc.params[param::SoundControl::FrequencyMode] = 0;
  Cell& stop = Put(5, 4, CellKind::SoundControl);
  stop.params[param::SoundControl::TargetX] = 12, stop.params[param::SoundControl::TargetY] = 3, stop.params[param::SoundControl::VolumeMode] = 9, stop.params[param::SoundControl::FrequencyMode] = 9;
  stop.params[param::SoundControl::StopSource] = 1;
  Sounding(12, 3);
  Load();
  TriggerSource(p(), 12, 3, true, -200, 22050, 0);
  ASSERT_EQ(Source(0).GetStatus(), StatusPlaying | StatusLooping);
  Trigger(4, 4);
  EXPECT_EQ(Source(0).GetFrequency(), 30000);
  EXPECT_EQ(Source(0).GetStatus(), StatusPlaying | StatusLooping);
  Trigger(5, 4);
  EXPECT_EQ(Source(0).GetStatus(), 0u);
}

// Option 0 pays on every hit, 1 only on the first, 2 on every nth, and an unknown option never.
// With every = 2 hits two and four pay, giving 0, 10, 10, 20. An interval of 0 behaves like 1.
TEST_F(Reactions, AwardsAlwaysOnceOrEveryNthTime) {
  struct Case {
    uint8_t option;
    int every;  // P(2)
    std::vector<int> scores;  // after each of four hits
  };
  const Case cases[] = {
      {0, 0, {10, 20, 30, 40}},
      {1, 0, {10, 10, 10, 10}},
      {2, 3, {0, 0, 10, 10}},
      {2, 2, {0, 10, 10, 20}},
      {2, 1, {10, 20, 30, 40}},
      {2, 0, {10, 20, 30, 40}},
      {7, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    table = test::TableFixture();
    Cell& a = Put(8, 8, CellKind::Award);
    a.option = c.option;
    a.params[param::Award::Award] = 10;
    a.params[param::Award::Every] = c.every;
    Load();
    std::vector<int> scores;
    for (int i = 0; i < 4; ++i) {
      Trigger(8, 8);
      scores.push_back(game().Player.Score);
    }
    EXPECT_EQ(scores, c.scores) << int(c.option) << " every " << c.every;
  }
}

TEST_F(Reactions, AnAwardCellsOwnPointsReplaceTheAmount) {
  Cell& a = Put(8, 8, CellKind::Award);
  a.params[param::Award::Award] = 10;
  a.points = 333;
  Load();
  Trigger(8, 8);
  // The kind's share is paid as 333 even though this table gives awards no points by kind.
  EXPECT_EQ(game().Player.Score, 333 * 2);  // the award and the kind's points, both replaced
}

// Entering the zone depends on the missed mark alone: the same meeting does nothing while it is
// set, and stops the ball and records the zone's cell once it is cleared.
TEST_F(Reactions, AFlipperZoneCatchesTheBallOnlyWhenNotMissed) {
  Put(15, 30, CellKind::FlipperZone);
  Load();
  game().FlipperMissed = True16;
  Meet(15, 30);
  EXPECT_EQ(game().InFlipperZone, False16);
  game().FlipperMissed = False16;
  Meet(15, 30);
  EXPECT_EQ(game().InFlipperZone, True16);
  EXPECT_EQ(game().BallStopped, True16);
  EXPECT_EQ(std::pair(game().ZoneX, game().ZoneY), (std::pair<uint8_t, uint8_t>{15, 30}));
  // Moves the ball without taking a new snapshot, so the reaction still sees cell (15, 30) and
  // pulls the ball back from 15.3 to its centre.
  game().BallX = 15.3f;
  FlipperZoneReaction(p());  // already in the zone: the ball is put back on it
  EXPECT_EQ(game().BallX, 15.0f);
}

// The heading codes used in these tests follow 16 * (code + 1): code 6 gives 112 and code 1 gives
// 32. The teleport is set off before and after the writer, to show that a changed parameter takes
// effect on the loaded grid at once.
TEST_F(Reactions, SimpleReactionsSetTheBallAndTheVariables) {
  Cell& tp1 = Put(3, 3, CellKind::Teleport);
  tp1.params[param::Teleport::ToX] = 30, tp1.params[param::Teleport::ToY] = 5, tp1.params[param::Teleport::Heading] = 6;  // heading 112
  Cell& w = Put(4, 3, CellKind::ParamWriter);
  w.params[param::ParamWriter::TargetX] = 3, w.params[param::ParamWriter::TargetY] = 3, w.params[param::ParamWriter::Param] = 3, w.params[param::ParamWriter::Value] = 1;  // the teleport's heading
  w.params[param::ParamWriter::Flag] = 2, w.params[param::ParamWriter::FlagValue] = -4, w.params[param::ParamWriter::Counter] = 3, w.params[param::ParamWriter::CounterValue] = 9;
  Cell& m = Put(5, 3, CellKind::Multiplier);
  m.params[param::Multiplier::Factor] = 4, m.params[param::Multiplier::EndFlag] = 11, m.params[param::Multiplier::Duration] = 500, m.option = 1;
  Load();
  Trigger(3, 3);
  EXPECT_EQ(std::tuple(game().BallX, game().BallY, game().BallAngle), std::tuple(30.0f, 5.0f, 112.0f));
  Trigger(4, 3);
  EXPECT_EQ(cell(3, 3).params[param::Teleport::Heading], 1);
  EXPECT_EQ(std::pair(flag(2), counter(3)), std::pair(-4, 9));
  Trigger(3, 3);
  EXPECT_EQ(game().BallAngle, 32.0f);
  Trigger(5, 3);
  // The end flag and the duration are both stored whatever the mode; the mode, taken from the
  // option, is kept beside them.
  const ElementState& e = p().Elements;
  EXPECT_EQ(std::tuple(game().MultiplierOn, game().ScoreMultiplier, e.MultiplierEndVar, e.MultiplierMode,
                       e.MultiplierDuration),
            std::tuple(True16, uint8_t{4}, uint8_t{11}, uint8_t{1}, 500));
}

// Column and parameter number are tested apart, each with the other in range, so both checks must
// exist. They are made when the writer acts, since both tables load without an error.
TEST_F(Reactions, AParamWriterOutsideTheGridIsABrokenTable) {
  Cell& w = Put(4, 3, CellKind::ParamWriter);
  w.params[param::ParamWriter::TargetX] = 37, w.params[param::ParamWriter::Param] = 1;
  Load();
  EXPECT_EQ(ExitCodeOf([&] { Trigger(4, 3); }), ExitAfterFailure);
  table = test::TableFixture();
  Cell& w2 = Put(4, 3, CellKind::ParamWriter);
  w2.params[param::ParamWriter::TargetX] = 2, w2.params[param::ParamWriter::Param] = 64;
  Load();
  EXPECT_EQ(ExitCodeOf([&] { Trigger(4, 3); }), ExitAfterFailure);
}

class Drains : public Reactions {
 protected:
  // Places the drain at (18, 34). `p1` matters to option 1 and `p2` to option 2, so each test
  // gives only the one it needs.
  Cell& DrainAt(uint8_t option, int p1 = 0, int p2 = 0) {
    Cell& d = Put(18, 34, CellKind::Drain);
    d.option = option;
    d.params[param::Drain::Forgive] = p1;
    d.params[param::Drain::Chance] = p2;
    return d;
  }
  // Meets the drain with a ball in play; true when the ball was lost.
  bool Drain() {
    // A lost ball leaves no ball in play and one fewer in reserve. Restoring both makes each call
    // independent, so Drain() can be repeated, and a loss always ends with 4 balls.
    game().BallInPlay = True16;
    game().Player.BallsLeft = 5;
    Meet(18, 34);
    return game().BallInPlay == False16;
  }
};

TEST_F(Drains, ADrainInMode1ForgivesItsPassesThenLosesTheBall) {
  DrainAt(1, 2);
  Load();
  // The number of forgiven passes lives in the element state rather than in the cell, so it is set
  // to a known start. It begins anew after a loss, which gives the repeating pattern of two passes
  // and a loss.
  p().Elements.DrainCount = 0;
  std::vector<bool> lost;
  for (int i = 0; i < 6; ++i) lost.push_back(Drain());
  EXPECT_EQ(lost, (std::vector<bool>{false, false, true, false, false, true}));
  EXPECT_EQ(game().BallDrained, True16);
  EXPECT_EQ(game().Player.BallsLeft, 4);
}

TEST_F(Drains, ADrainInMode2IsAOneInNChance) {
  DrainAt(2, 0, 1);  // 1 / 2 rounds to 0: never
  Load();
  for (int i = 0; i < 30; ++i) {
    ASSERT_FALSE(Drain());
    Yield(p());
  }
  table = test::TableFixture();
  DrainAt(2, 0, 3);  // 3 / 2 rounds to 2: about one in three
  Load();
  int losses = 0;
  for (int i = 0; i < 300; ++i) {
    losses += Drain() ? 1 : 0;
    Yield(p());
  }
  // About 100 losses are expected in 300 tries, with a standard deviation near 8, so limits 40
  // away on either side leave ample room for chance yet still tell one in three from one in two.
  EXPECT_GT(losses, 60);
  EXPECT_LT(losses, 140);
}

TEST_F(Drains, ALostBallSoundsTheDrainWhileTheAmbienceFades) {
  // Needed because adding "drain" leaves the list non-empty, and Load() then no longer supplies
  // the "hit" that the two ambient cells play.
  table.AddSound("hit", 4000);
  table.AddSound("drain", 30000, 2);  // about 680 ms
  table.Info.KindSound[Kind(CellKind::Drain)] = "drain.wav";
  DrainAt(0);
  for (int x : {3, 4}) {
    Put(x, 3, CellKind::AmbientSound).option = 1;
    Sounding(x, 3);
  }
  Load();
  TriggerSource(p(), 3, 3, true, -1000, 22050, 0);
  TriggerSource(p(), 4, 3, true, -1000, 22050, 0);
  ASSERT_TRUE(Drain());
  SoundHandle& drain = TableSound("drain");
  EXPECT_EQ(drain.GetPan(), 18 * 167 - 3000);
  // Meeting the drain returns only once its sound has finished, so the whole fade is already in
  // the trace here.
  EXPECT_EQ(drain.GetStatus(), 0u);         // waited for it to end
  EXPECT_EQ(Source(1).GetStatus(), 0u);     // every source stopped afterwards
  EXPECT_EQ(Source(1).GetVolume(), -1000);  // and the ambience given back its volume
  // Meanwhile the ambience came down by 350 every 200 ms.
  EXPECT_NE(Trace().find(" -1350\n"), std::string::npos);
  // In about 680 ms there is time for three steps, at 200, 400 and 600 ms: -1350, -1700 and -2050.
  // A fourth, to -2400, would come at 800 ms, after the sound has ended.
  EXPECT_NE(Trace().find(" -2050\n"), std::string::npos);
  EXPECT_EQ(Trace().find(" -2400\n"), std::string::npos);
  EXPECT_NE(Trace().find("ball lost"), std::string::npos);
}

TEST_F(Reactions, ADelayCellMetAgainWhileItsActionIsPendingDoesNothing) {
  Cell& d = Put(5, 5, CellKind::Delay);
  d.params[param::Delay::Delay] = 40;
  // Mode 2 toggles the flag, so an action run twice would show up as 0 again.
  d.hitFlagMode = 2, d.hitFlagVar = 3;
  Cell& r = Put(6, 5, CellKind::Delay);  // a random delay from 10 to 20
  r.params[param::Delay::DelayLow] = 10, r.params[param::Delay::DelayHigh] = 20;
  Cell& none = Put(7, 5, CellKind::Delay);  // no delay: nothing follows
  none.params[param::Delay::DelayLow] = 20, none.params[param::Delay::DelayHigh] = 20;
  Load();
  // Set before the cells are triggered, because the delay is halved when the record is made: 40
  // becomes 20, and the random 10 to 20 becomes 5 to 10.
  game().GameSpeed = 1;
  Trigger(5, 5);
  Wait(10);
  Trigger(5, 5);
  // Load() leaves one free record, which the first trigger takes; the second must not add another.
  ASSERT_EQ(game().PendingActions.size(), 1u);
  EXPECT_EQ(game().PendingActions[0].Delay, 20);  // halved at insane speed
  Trigger(6, 5);
  Trigger(7, 5);
  ASSERT_EQ(game().PendingActions.size(), 3u);
  EXPECT_EQ(game().PendingActions[1].Active, True16);
  EXPECT_GE(game().PendingActions[1].Delay, 5);
  EXPECT_LE(game().PendingActions[1].Delay, 10);
  // A cell without any delay still takes up a record, but an inactive one.
  EXPECT_EQ(game().PendingActions[2].Active, False16);
  // The first trigger is now 10 ms old, so these passes carry it beyond its 20 ms. Had the second
  // trigger restarted the delay, it would end only after 30 ms and the flag would still be 0.
  Passes(15);
  EXPECT_EQ(flag(3), 1);  // toggled once
}

class WallHits : public Reactions {};

TEST_F(WallHits, KickersSpeedTheBallAndWallsSlowIt) {
  struct Case {
    CellKind kind;
    int16_t strength;
    float kickPower;
    uint8_t speed;
    float wantStepDelay;
  };
  // A kicker takes 100 times its strength off the step delay, and strength 0 falls back on the
  // table's kick power: 20 - 100 * 0.5 = -30. Strength -1 also takes 100, but from 50 instead of
  // 20. At game speed 1 the power of 0.5 takes 150 rather than 50. Results below 0 are expected
  // here.
  const Case cases[] = {
      {CellKind::Wall, 0, 0.0f, 0, 50.0f},
      {CellKind::Kicker, 1, 0.0f, 0, 20.0f - 100.0f},
      {CellKind::Kicker, 0, 0.5f, 0, 20.0f - 50.0f},
      {CellKind::Kicker, -1, 0.0f, 0, 50.0f - 100.0f},
      {CellKind::Kicker, 0, 0.5f, 1, 20.0f - 150.0f},
  };
  for (const Case& c : cases) {
    table = test::TableFixture();
    table.Info.KickPower = c.kickPower;
    Put(10, 10, c.kind);
    Load();
    game().GameSpeed = c.speed;
    // Lets more than the 100 ms of the repeat check pass, so the first hit cannot be mistaken for
    // a repeat.
    Wait(200);
    WallHit(p(), static_cast<uint8_t>(Kind(c.kind)), c.strength, 10, 10);
    EXPECT_EQ(game().StepDelay, c.wantStepDelay) << KindName(Kind(c.kind)) << " " << c.strength;
  }
}

// Only (10, 10) counts into counters(2), while both walls score 3 points, so the score shows hits
// on either wall and the counter those on the first.
TEST_F(WallHits, TheSameWallWithin100MsCountsOnce) {
  KindSound(CellKind::Wall);
  Cell& w = Put(10, 10, CellKind::Wall);
  w.hitCountMode = 1, w.hitCountVar = 2, w.hitCountHigh = 99;
  Put(11, 10, CellKind::Wall);
  table.Info.KindPoints[Kind(CellKind::Wall)] = 3;
  Load();
  Wait(200);
  const uint8_t wall = static_cast<uint8_t>(Kind(CellKind::Wall));
  WallHit(p(), wall, 0, 10, 10);
  EXPECT_EQ(TableSound("bump").GetStatus(), StatusPlaying);
  EXPECT_EQ(TableSound("bump").GetPan(), 10 * 167 - 3000);
  Wait(50);
  WallHit(p(), wall, 0, 10, 10);
  EXPECT_EQ(std::pair(counter(2), game().Player.Score), std::pair(1, 3));
  WallHit(p(), wall, 0, 11, 10);  // another wall at once
  Wait(99);
  WallHit(p(), wall, 0, 11, 10);
  // Completes exactly 100 ms since the counted hit on (11, 10), which is enough. The ignored hit
  // at 99 ms did not restart the time, or this one would be ignored too. The score goes 3, 6, 9.
  Wait(1);
  WallHit(p(), wall, 0, 11, 10);
  EXPECT_EQ(game().Player.Score, 9);
  Wait(100);
  WallHit(p(), wall, 0, 10, 10);
  EXPECT_EQ(std::pair(counter(2), game().Player.Score), std::pair(2, 12));
}

// The one-way stays silent although its kind has a sound, while a wall with its own source plays
// that source directly, panned by its column: 12 * 167 - 3000 = -996.
TEST_F(WallHits, AOneWayIsSilentAndASoundingWallPlaysItsSource) {
  KindSound(CellKind::OneWay);
  Put(10, 10, CellKind::OneWay);
  Put(12, 10, CellKind::Wall);
  Sounding(12, 10);
  Load();
  Wait(200);
  WallHit(p(), static_cast<uint8_t>(Kind(CellKind::OneWay)), 0, 10, 10);
  EXPECT_EQ(TableSound("bump").GetStatus(), 0u);
  WallHit(p(), static_cast<uint8_t>(Kind(CellKind::Wall)), 0, 12, 10);
  EXPECT_EQ(Source(0).GetStatus(), StatusPlaying);
  EXPECT_EQ(Source(0).GetPan(), 12 * 167 - 3000);
}

}  // namespace
}  // namespace zem
