// Positional sound sources: restarting a cell's source, the ambience loops, stopping, finding.
#include <gtest/gtest.h>

#include "elements/SoundSources.h"
#include "game/GameState.h"
#include "platform/Platform.h"
#include "sound/Audio.h"
#include "tables/ElementParams.h"
#include "tables/Table.h"
#include "tables/TableFixture.h"

namespace zem {
namespace {

using test::TableFixture;

// Most tests here build a small table whose cells share one sound, load it into a running program,
// call the source functions and read volume, frequency, pan and status back from the sources'
// buffers. Sources are addressed by index, in the order the test lists their cells. Triggering
// starts one cell's source, refreshing starts the ambience loops, and the stop functions pick
// their targets by option, cell or enabling flag. The output advances only where a test yields, so
// readings without a yield in between can be compared exactly.
constexpr int16_t Ambient = static_cast<int16_t>(CellKind::AmbientSound);

// The test framework builds a new fixture for each test, so no playing source, flag or game volume
// carries over from one test to the next.
class SourcesTest : public ::testing::Test {
 protected:
  test::TableProgram tp;
  Program& p() { return tp.p(); }
  // A table with one sound "hum" and sources at the given cells (option, kind per cell).
  void LoadSources(const std::vector<std::tuple<int, int, uint8_t, int16_t>>& cells,
                   const std::function<void(TableFixture&)>& more = {}) {
    TableFixture t;
    t.AddSound("hum", 2000);
    for (auto [x, y, option, kind] : cells) {
      t.At(x, y).sourceName = "x";
      t.At(x, y).soundName = "hum";
      t.At(x, y).option = option;
      t.At(x, y).kind = kind;
    }
    // Runs after the cells are filled, so a test can add to or override their fields, and before
    // the load, so the program sees the result.
    if (more) more(t);
    tp.Load("sources.qmt", t);
  }
  SoundHandle& Source(size_t i) { return p().Sources.SoundSources[i].Buffer; }
};

// The rows run in order on one source, so a rejected value leaves what an earlier row set. In the
// second row 5 is above 0 and 50 is below 100, so -1200 and 30000 stay from the first. A rejected
// pan is different: it falls back to the column, 167 x 10 - 3000 = -1330.
TEST_F(SourcesTest, TriggerAppliesOnlyValuesInRange) {
  LoadSources({{10, 5, 0, 0}});
  struct Case {
    int32_t volume, frequency, pan;
    int32_t wantVolume, wantFrequency, wantPan;
  };
  const Case cases[] = {
      {-1200, 30000, 500, -1200, 30000, 500},
      {5, 50, 20000, -1200, 30000, 1670 - 3000},           // nothing applied; pan from the column
      {-20000, 200000, -10001, -1200, 30000, 1670 - 3000},
      {-10000, 100, -10000, -10000, 100, -10000},          // the ends of the ranges are in range
      {0, 100000, 10000, 0, 100000, 10000},
  };
  for (const Case& c : cases) {
    TriggerSource(p(), 10.0f, 5.0f, false, c.volume, c.frequency, c.pan);
    EXPECT_EQ(std::tuple(Source(0).GetVolume(), Source(0).GetFrequency(), Source(0).GetPan()),
              std::tuple(c.wantVolume, c.wantFrequency, c.wantPan))
        << c.volume << " " << c.frequency << " " << c.pan;
    EXPECT_EQ(Source(0).GetStatus(), StatusPlaying);
  }
}

// A pan of 0 lies in range but asks for the column's pan instead of the centre. Column 1 gives 167
// - 3000 = -2833 and column 35 gives 5845 - 3000 = 2845.
TEST_F(SourcesTest, PanZeroRoundsTheColumnsPanToTheNearest) {
  LoadSources({{10, 5, 0, 0}});
  // 167 x 10.2 - 3000 = -1296.6: rounding gives -1297, cutting the fraction would give -1296.
  TriggerSource(p(), 10.2f, 5.0f, false, 0, 22050, 0);
  EXPECT_EQ(Source(0).GetPan(), -1297);
  EXPECT_EQ(ColumnPan(1.0f), -2833);
  EXPECT_EQ(ColumnPan(35.0f), 2845);
}

TEST_F(SourcesTest, ALoopingSourceIsLeftAlone) {
  LoadSources({{10, 5, 0, 0}});
  TriggerSource(p(), 10.0f, 5.0f, true, -700, 20000, 300);
  ASSERT_EQ(Source(0).GetStatus(), StatusPlaying | StatusLooping);
  // Moves the play cursor off 0; without this a restart would go unnoticed, as both readings would
  // be 0.
  for (int i = 0; i < 50; ++i) p().Platform.Yield();
  int32_t before = 0, write = 0;
  Source(0).GetCurrentPosition(before, write);
  ASSERT_GT(before, 0);
  // All three values are in range, so they would show on the buffer if the looping source were not
  // skipped.
  TriggerSource(p(), 10.0f, 5.0f, false, -100, 40000, -300);
  int32_t after = 0;
  Source(0).GetCurrentPosition(after, write);
  EXPECT_EQ(std::tuple(Source(0).GetVolume(), Source(0).GetFrequency(), Source(0).GetPan()),
            std::tuple(-700, 20000, 300));
  EXPECT_EQ(after, before);  // not restarted
  EXPECT_EQ(Source(0).GetStatus(), StatusPlaying | StatusLooping);
}

TEST_F(SourcesTest, ACellWithoutASourceIsNotTriggered) {
  LoadSources({{10, 5, 0, 0}});
  TriggerSource(p(), 11.0f, 5.0f, false, 0, 22050, 0);
  EXPECT_EQ(Source(0).GetStatus(), 0u);
}

// The trigger leaves the cell's own source silent and loops a separate buffer of the same 2000
// bytes, held by the game state.
TEST_F(SourcesTest, Param16OfOneMakesTheSourceTheRollingBall) {
  LoadSources({{10, 5, 0, 0}}, [](TableFixture& t) { t.At(10, 5).params[param::Sounding::StartMode] = 1; });
  TriggerSource(p(), 10.0f, 5.0f, false, 0, 22050, 0);
  EXPECT_EQ(Source(0).GetStatus(), 0u);
  ASSERT_TRUE(p().Game.BallMoveSound);
  EXPECT_FALSE(p().Game.BallMoveSound.SameBuffer(Source(0)));
  EXPECT_EQ(p().Game.BallMoveSound.SizeBytes(), 2000u);
  EXPECT_EQ(p().Game.BallMoveSound.GetStatus(), StatusPlaying | StatusLooping);
}

// A volume of 0 counts as unset at both levels: with -4000 in the game and -1200 in the cell the
// game's wins, and with both 0 the result is -500.
TEST_F(SourcesTest, AmbienceVolumeComesFromTheGameThenTheCellThenMinus500) {
  struct Case {
    int16_t ambience;
    int32_t cellVolume;
    int32_t want;
  };
  for (Case c : {Case{0, 0, -500}, Case{-3000, 0, -3000}, Case{0, -1200, -1200}, Case{-4000, -1200, -4000}}) {
    LoadSources({{4, 4, 1, Ambient}});
    p().Game.AmbienceVolume = c.ambience;
    p().Table.At(4, 4).soundVolume = c.cellVolume;
    // The offset is added to the sound's own rate: 22050 - 2050 = 20000.
    p().Table.At(4, 4).soundFrequencyOffset = -2050;
    RefreshAmbience(p());
    EXPECT_EQ(Source(0).GetVolume(), c.want) << c.ambience << " " << c.cellVolume;
    EXPECT_EQ(Source(0).GetFrequency(), 20000);
    EXPECT_EQ(Source(0).GetPan(), ColumnPan(4.0f));
    EXPECT_EQ(Source(0).GetStatus(), StatusPlaying | StatusLooping);
  }
}

TEST_F(SourcesTest, StopAllSourcesKeepsOption1AmbienceWhenAsked) {
  // An option-1 ambience loop, an option-2 loop and a plain source.
  LoadSources({{4, 4, 1, Ambient}, {5, 5, 2, Ambient}, {6, 6, 0, 0}});
  RefreshAmbience(p());
  // The refresh does not start an option-2 loop, so it is triggered by hand to give the stop
  // something to silence.
  TriggerSource(p(), 5.0f, 5.0f, true, 0, 22050, 0);
  TriggerSource(p(), 6.0f, 6.0f, false, 0, 22050, 0);
  StopAllSources(p(), true);
  EXPECT_EQ(Source(0).GetStatus(), StatusPlaying | StatusLooping);
  EXPECT_EQ(Source(1).GetStatus(), 0u);
  EXPECT_EQ(Source(2).GetStatus(), 0u);
  StopAllSources(p(), false);
  EXPECT_EQ(Source(0).GetStatus(), 0u);
  RefreshAmbience(p());
  EXPECT_EQ(Source(0).GetStatus(), StatusPlaying | StatusLooping);
  EXPECT_EQ(Source(1).GetStatus(), 0u);  // option 2 is not ambience
}

TEST_F(SourcesTest, StopDisabledLoopsStopsOption2LoopsOfInactiveCells) {
  // Both cells hang on the same flag and are active while it equals 1, so only their option can
  // explain why one loop stops and the other plays on.
  LoadSources({{5, 5, 2, Ambient}, {6, 6, 1, Ambient}}, [](TableFixture& t) {
    t.At(5, 5).enableVar = 3;
    t.At(5, 5).enableValue = 1;
    t.At(6, 6).enableVar = 3;
    t.At(6, 6).enableValue = 1;
  });
  TriggerSource(p(), 5.0f, 5.0f, true, 0, 22050, 0);
  TriggerSource(p(), 6.0f, 6.0f, true, 0, 22050, 0);
  p().Table.flags[3] = 1;
  StopDisabledLoops(p());
  EXPECT_NE(Source(0).GetStatus(), 0u);
  p().Table.flags[3] = 0;
  StopDisabledLoops(p());
  EXPECT_EQ(Source(0).GetStatus(), 0u);
  EXPECT_NE(Source(1).GetStatus(), 0u);  // option 1 is not stopped here
}

TEST_F(SourcesTest, StopSourcesAtStopsOnlyThatCell) {
  LoadSources({{5, 5, 0, 0}, {6, 6, 0, 0}});
  TriggerSource(p(), 5.0f, 5.0f, true, 0, 22050, 0);
  TriggerSource(p(), 6.0f, 6.0f, true, 0, 22050, 0);
  StopSourcesAt(p(), 5, 5);
  EXPECT_EQ(Source(0).GetStatus(), 0u);
  EXPECT_NE(Source(1).GetStatus(), 0u);
}

TEST_F(SourcesTest, FindSourceAnswersMinus1AndFindSourceAt0WhenThereIsNone) {
  LoadSources({{5, 5, 0, 0}, {6, 7, 0, 0}});
  EXPECT_EQ(FindSource(p(), 6, 7), 1);
  // Positions round to the nearest cell, so (5.6, 7.4) is cell (6, 7); cutting the fraction would
  // look in column 5.
  EXPECT_EQ(FindSourceAt(p(), 5.6f, 7.4f), 1);
  EXPECT_EQ(FindSource(p(), 9, 9), -1);
  // The answer 0 is also the index of the first source, so a caller cannot tell a miss from a hit
  // on it; FindSource can, with -1.
  EXPECT_EQ(FindSourceAt(p(), 9.0f, 9.0f), 0);
  EXPECT_EQ(FindSource(p(), 0, 0), -1);  // the closing entry's (0, 0) is no source
  // Off the grid is no cell, even where 16 bits would wrap it onto (6, 7).
  EXPECT_EQ(FindSourceAt(p(), 65542.0f, 7.0f), 0);
}

// Only the declared format differs, the bytes are the same. Both run at 22050 frames a second
// (44100 / 2 and 88200 / 4), so the 2000 bytes are 1000 mono frames but 500 stereo ones.
TEST_F(SourcesTest, CopiesAreDeclaredMonoOrStereo) {
  LoadSources({{5, 5, 0, 0}});
  const SoundHandle mono = CopySoundMono(p(), Source(0));
  const SoundHandle stereo = CopySoundStereo(p(), Source(0));
  EXPECT_EQ(std::tuple(mono.Format().channels, mono.Format().blockAlign, mono.Format().avgBytesPerSec),
            std::tuple(uint16_t{1}, uint16_t{2}, uint32_t{44100}));
  EXPECT_EQ(std::tuple(stereo.Format().channels, stereo.Format().blockAlign, stereo.Format().avgBytesPerSec),
            std::tuple(uint16_t{2}, uint16_t{4}, uint32_t{88200}));
  EXPECT_EQ(stereo.Flags(), SlotFlags);
  std::vector<uint8_t> a, b;
  Source(0).ReadBuffer(0, 2000, a);
  stereo.ReadBuffer(0, 2000, b);
  EXPECT_EQ(a, b);
  // Copying an empty handle gives an empty handle.
  EXPECT_FALSE(CopySoundMono(p(), SoundHandle{}));
}

// Names that differ only after the first dot share a key, and a name that starts with a dot has an
// empty one.
TEST(SoundKey, IsTheNameBeforeItsFirstDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"bumper.wav", "bumper"}, {"a.b.wav", "a"}, {"", ""}, {"plain", "plain"}, {".wav", ""}};
  for (auto [name, key] : cases) EXPECT_EQ(SoundKey(name), key) << name;
}

}  // namespace
}  // namespace zem
