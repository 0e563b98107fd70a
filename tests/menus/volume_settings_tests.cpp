// The settings menu's volumes by kind, mono and balance: each value spoken as it changes, kept
// within its range, stored at once and given to the sound engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "menus/MenuFixture.h"
#include "menus/SettingsMenu.h"
#include "settings/Preferences.h"
#include "settings/Registry.h"
#include "sound/Mixer.h"
#include "support/TestWav.h"

namespace zem {
namespace {

using test::Presses;
using test::Strings;

// The time given for the first key press; with presses 500 apart, the menu tests end their run
// 2000 after the slot of the last one, so its phrases can still be heard.
constexpr int Live = 1000;
// Order matters here: Ours() looks for the first name and takes as many rows as this list has, and
// the order test compares them one by one.
const char* const OurRows[] = {"Menu\\Settings\\speechvol.wav", "Menu\\Settings\\effectsvol.wav",
                               "Menu\\Settings\\ambiencevol.wav", "Menu\\Settings\\musicvol.wav",
                               "Menu\\Settings\\menusvol.wav", "Menu\\Settings\\mono.wav",
                               "Menu\\Settings\\balance.wav"};

class VolumeSettingsTest : public test::MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    for (const char* phrase : {"speechvol", "effectsvol", "ambiencevol", "musicvol", "menusvol", "mono",
                               "balance", "left", "right", "centre"}) {
      test::WriteToneWav(Folder() / "sounds" / "Menu" / "Settings" / (std::string(phrase) + ".wav"), 100);
    }
    // 1 to 10 serve the balance, the even numbers and 30 the volumes. 22 to 28 get no file of
    // their own here, and the expected phrases below leave those values out.
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 20, 30}) {
      test::WriteToneWav(Folder() / "sounds" / "numbers" / (std::to_string(n) + ".wav"), 100);
    }
  }
  // The menu's own rows for the volumes, mono and balance, found among all its rows.
  std::span<const SettingsRow> Ours() {
    const std::span<const SettingsRow> rows = SettingsRows();
    // The names are compared as text, since equal literals in two source files need not share an
    // address.
    auto first = std::find_if(rows.begin(), rows.end(),
                              [](const SettingsRow& r) { return std::strcmp(r.phrase, OurRows[0]) == 0; });
    // EXPECT, because a failed ASSERT returns without a value and so cannot stand in a function
    // that returns a span.
    EXPECT_LE(first + std::size(OurRows), rows.end());
    return {first, std::size(OurRows)};
  }
  // Phrases heard after the first n of the opening (title, invitation, first row and its value).
  Strings After(size_t n) {
    // With fewer than n phrases the result is empty instead of a range that starts past the end;
    // the callers then fail on their own size or find checks.
    const Strings all = Phrases();
    return n <= all.size() ? Strings(all.begin() + static_cast<long>(n), all.end()) : Strings{};
  }
};

// The first row matches by the way Ours() finds it, so the loop really proves that the other six
// follow it without a gap, and that each can both say and change its value.
TEST_F(VolumeSettingsTest, TheRowsComeInTheirOrderAfterSpeechAndBeforeKeys) {
  const std::span<const SettingsRow> ours = Ours();
  for (size_t i = 0; i < std::size(OurRows); ++i) {
    EXPECT_STREQ(ours[i].phrase, OurRows[i]);
    EXPECT_NE(ours[i].speakValue, nullptr);
    EXPECT_NE(ours[i].change, nullptr);
  }
}

TEST_F(VolumeSettingsTest, AVolumeMovesInStepsOfTwoWithinItsRangeIsSpokenStoredAndHeard) {
  // Speech down 6 steps; effects up 4 (the fourth stays at 6 dB); music down 16 (the last stays).
  Strings keys(6, "Left");
  // Effects go 0, 2, 4, 6 and stay at 6. The two Downs then pass over ambience to music, which
  // leaves ambience as the volume that is never touched.
  keys.insert(keys.end(), {"Down", "Right", "Right", "Right", "Right", "Down", "Down"});
  // Fifteen steps of two reach -30; the sixteenth has nowhere to go.
  keys.insert(keys.end(), 16, "Left");
  Start(Presses(keys, Live, 500), Live + 500 * static_cast<int>(keys.size()) + 2000);
  // Only these rows are handed to the menu, so it opens on the speech volume and the key counts do
  // not depend on the other settings.
  EXPECT_EQ(Run([&] { RunSettingsMenu(p(), Ours()); }), 0) << "the run ends at its time, no failure first";
  const PreferencesState& prefs = p().Prefs;
  EXPECT_EQ(prefs.VolumeDb, (std::array<int, SoundKindCount>{-12, 6, 0, -30, 0}));
  EXPECT_EQ(ReadSetting(p(), "volume", "speech", ""), "-12");
  EXPECT_EQ(ReadSetting(p(), "volume", "effects", ""), "6");
  EXPECT_EQ(ReadSetting(p(), "volume", "music", ""), "-30");
  // The default comes back only when nothing is stored, so "none" tells an unwritten volume from a
  // written 0.
  EXPECT_EQ(ReadSetting(p(), "volume", "ambience", "none"), "none") << "a volume never changed is not written";
  // The gains follow the order of VolumeDb: speech, effects, ambience, music, menus. An untouched
  // 0 dB must be a gain of exactly 1.
  const auto& gains = p().Sound.Engine->KindGains();
  EXPECT_FLOAT_EQ(gains[0], GainOfDecibels(-12));
  EXPECT_FLOAT_EQ(gains[1], GainOfDecibels(6));
  EXPECT_EQ(gains[2], 1.0f);
  EXPECT_FLOAT_EQ(gains[3], GainOfDecibels(-30));
  const Strings heard = After(5);  // title, invitation, "speech volume", "0", "decibels"
  ASSERT_GE(heard.size(), 6u);
  // The first two presses, -2 and -4: the sign is a phrase of its own, and the row's name is not
  // said again when its value changes.
  EXPECT_EQ(Strings(heard.begin(), heard.begin() + 6),
            (Strings{"Menu/Settings/minus", "numbers/2", "Menu/Settings/decibels", "Menu/Settings/minus",
                     "numbers/4", "Menu/Settings/decibels"}));
  const auto effects = std::find(heard.begin(), heard.end(), "Menu/Settings/effectsvol");
  ASSERT_NE(effects, heard.end());
  // Arriving at a row says its name and value; zero has a word file, not a digit one, and positive
  // values get no sign.
  EXPECT_EQ(Strings(effects, effects + 7),
            (Strings{"Menu/Settings/effectsvol", "numbers/zero", "Menu/Settings/decibels", "numbers/2",
                     "Menu/Settings/decibels", "numbers/4", "Menu/Settings/decibels"}));
  // The last six phrases are two announcements, from the fifteenth and the sixteenth press.
  EXPECT_EQ(Strings(heard.end() - 6, heard.end()),
            (Strings{"Menu/Settings/minus", "numbers/30", "Menu/Settings/decibels", "Menu/Settings/minus",
                     "numbers/30", "Menu/Settings/decibels"}))
      << "at the end of its range the value is said again";
}

TEST_F(VolumeSettingsTest, MonoTurnsOnAndOffAndTheBalanceStepsFromSideToSide) {
  // To mono: on. To balance: right twice, then left three times, then all the way left and past.
  Strings keys = {"End", "Up", "Right", "Down", "Right", "Right", "Left", "Left", "Left"};
  // The balance stands at -1 here: nine of these presses bring it to -10 and the tenth changes
  // nothing.
  keys.insert(keys.end(), 10, "Left");
  Start(Presses(keys, Live, 500), Live + 500 * static_cast<int>(keys.size()) + 2000);
  EXPECT_EQ(Run([&] { RunSettingsMenu(p(), Ours()); }), 0) << "the run ends at its time, no failure first";
  EXPECT_TRUE(p().Prefs.Mono);
  EXPECT_EQ(p().Prefs.Balance, -10);
  EXPECT_EQ(ReadSetting(p(), "output", "mono", ""), BoolText(true));
  EXPECT_EQ(ReadSetting(p(), "output", "balance", ""), "-10");
  const OutputStage& stage = p().Sound.Engine->Output();
  EXPECT_TRUE(stage.mono);
  // At the far left the right side is silent while the left keeps its full level.
  EXPECT_EQ(stage.left, 1.0f);
  EXPECT_EQ(stage.right, 0.0f);
  const Strings heard = After(5);
  const auto mono = std::find(heard.begin(), heard.end(), "Menu/Settings/mono");
  ASSERT_NE(mono, heard.end());
  // The centre is said without a number. The list stops at the side word of -1, before its number.
  EXPECT_EQ(Strings(mono, mono + 13),
            (Strings{"Menu/Settings/mono", "Menu/Settings/off", "Menu/Settings/on",  // Right
                     "Menu/Settings/balance", "Menu/Settings/centre",                  // Down
                     "Menu/Settings/right", "numbers/1", "Menu/Settings/right", "numbers/2",
                     "Menu/Settings/right", "numbers/1", "Menu/Settings/centre", "Menu/Settings/left"}));
  EXPECT_EQ(Strings(heard.end() - 4, heard.end()),
            (Strings{"Menu/Settings/left", "numbers/10", "Menu/Settings/left", "numbers/10"}));
}

TEST_F(VolumeSettingsTest, StoredPreferencesReachTheEngineAtStartUp) {
  Start("", 100);
  p().Prefs.VolumeDb = {-4, 0, 2, 0, -30};
  p().Prefs.Balance = 4;
  // No menu runs in this test: the preferences are set directly, and this call alone must carry
  // them to the engine.
  ApplySoundPreferences(p());
  const auto& gains = p().Sound.Engine->KindGains();
  EXPECT_FLOAT_EQ(gains[0], GainOfDecibels(-4));
  EXPECT_EQ(gains[1], 1.0f);
  EXPECT_FLOAT_EQ(gains[2], GainOfDecibels(2));
  EXPECT_FLOAT_EQ(gains[4], GainOfDecibels(-30));
  EXPECT_FALSE(p().Sound.Engine->Output().mono);
  // A balance of 4 to the right takes 4 tenths off the left side, 1 - 0.4 = 0.6, and leaves the
  // right side whole.
  EXPECT_FLOAT_EQ(p().Sound.Engine->Output().left, 0.6f);
  EXPECT_EQ(p().Sound.Engine->Output().right, 1.0f);
}

}  // namespace
}  // namespace zem
