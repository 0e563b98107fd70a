// The kind of sound each buffer of a game is, for the player's volumes by kind: a table's sounds
// by their role, the phrase players' by what they play, the program's loops by their file.
#include <gtest/gtest.h>

#include "ElementFixture.h"
#include "elements/SoundSources.h"
#include "game/Startup.h"
#include "input/Phrases.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"

namespace zem::test {
namespace {

class SoundKinds : public ElementTest {
 protected:
  SoundHandle& SourceAt(int x, int y) {
    for (SoundSource& s : p().Sources.SoundSources) {
      if (s.X == x && s.Y == y && s.Buffer) return s.Buffer;
    }
    ADD_FAILURE() << "no source at " << x << "," << y;
    return p().Sources.SoundSources.back().Buffer;
  }
};

TEST_F(SoundKinds, ATablesSoundsAreOfTheirRoleAndItsDescriptionsSpoken) {
  // One sample behind every cell: its kind follows the cell, not the sample.
  Put(3, 3, CellKind::AmbientSound).option = 1;
  Sounding(3, 3);
  Put(4, 3, CellKind::AmbientSound).option = 2;
  Sounding(4, 3);
  Put(5, 5, CellKind::Bumper);
  Sounding(5, 5);
  table.AddSound("hit", 4000);
  table.AddSound("desc_hit", 6000, 2);
  Load();
  EXPECT_EQ(SourceAt(3, 3).Kind(), SoundKind::Ambience);
  EXPECT_EQ(SourceAt(4, 3).Kind(), SoundKind::Ambience);
  EXPECT_EQ(SourceAt(5, 5).Kind(), SoundKind::Effects);
  EXPECT_EQ(p().Table.TableSounds.at("hit").Kind(), SoundKind::Effects);
  ASSERT_EQ(p().Table.Descriptions.size(), 2u);
  EXPECT_EQ(p().Table.Descriptions[1].Buffer.Kind(), SoundKind::Speech);
  // The ball made from a cell's sound (start mode 1) is the ball, an effect.
  cell(3, 3).params[param::Sounding::StartMode] = 1;
  StopAllSources(p(), false);
  TriggerSource(p(), 3, 3, false, 0, 22050, 0);
  ASSERT_TRUE(game().BallMoveSound);
  EXPECT_EQ(game().BallMoveSound.Kind(), SoundKind::Effects);
}

TEST_F(SoundKinds, ThePhrasePlayersSpeakButAProgramSoundKeepsItsFilesKind) {
  Load();
  struct Case {
    const char* what;
    void (*play)(Program&);
    SoundKind kind;
  };
  const Case cases[] = {
      {"a menu phrase", [](Program& q) { PlayMenuSound(q, "Menu\\play.wav"); }, SoundKind::Speech},
      {"the menus' beep", [](Program& q) { PlayMenuSound(q, "Menu\\beep.wav"); }, SoundKind::Menus},
      {"a game phrase", [](Program& q) {
         int16_t volume = 0;
         PlaySound(q, "sounds\\v_nhs.wav", 0, false, volume);
       }, SoundKind::Speech},
      {"the tilt", [](Program& q) {
         int16_t volume = 0;
         PlaySound(q, "sounds\\tilt.wav", 0, false, volume);
       }, SoundKind::Effects},
      {"the logo", [](Program& q) {
         int16_t volume = 0;
         PlaySound(q, "\\sounds\\logo.wav", 0, false, volume);
       }, SoundKind::Menus},
  };
  // At another speech rate the spoken clips are stretched copies, of the same kinds.
  for (const int rate : {10, 20}) {
    ApplySpeechRate(p(), rate);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at rate " + std::to_string(rate));
      c.play(p());
      EXPECT_EQ(p().Sound.VoiceChannel.Kind(), c.kind);
    }
  }
  ApplySpeechRate(p(), 10);
  LoadMenuSounds(p());
  EXPECT_EQ(p().Menu.MenuLoop.Kind(), SoundKind::Menus);
  EXPECT_EQ(p().Menu.SfxSound.Kind(), SoundKind::Menus);
  EXPECT_EQ(p().Game.FlipperSound.Kind(), SoundKind::Effects);
}

}  // namespace
}  // namespace zem::test
