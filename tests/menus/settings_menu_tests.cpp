// The settings menu: its opening, moving between rows, changing and speaking a value, Enter, and
// the way in from the main menu and back.
#include <gtest/gtest.h>

#include "menus/MenuFixture.h"
#include "input/Phrases.h"
#include "menus/SettingsMenu.h"
#include "settings/Preferences.h"
#include "support/TestWav.h"

namespace zem {
namespace {

using test::Presses;
using test::Strings;

constexpr int Live = 1000;

// What the test rows change and how often the row with an Enter of its own was entered.
int decibels = 0;
bool flag = false;
int entered = 0;

const SettingsRow TestRows[] = {
    {"Menu\\start.wav", [](Program& p) { SpeakDecibels(p, decibels); },
     [](Program&, int direction) { decibels += 2 * direction; }, nullptr},
    {"Menu\\testspeakers.wav", [](Program& p) { SpeakOnOff(p, flag); },
     [](Program&, int) { flag = !flag; }, nullptr},
    {"Menu\\shutdown.wav", nullptr, nullptr, [](Program& p) {
       ++entered;
       PlayMenuSound(p, "Menu\\blip.wav");
     }},
};

class SettingsMenuTest : public test::MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    test::WriteToneWav(Folder() / "sounds" / "numbers" / "2.wav", 100);
    decibels = 0;
    flag = false;
    entered = 0;
  }
  void Open(const std::string& keys, uint32_t untilMs = 12000) {
    Start(keys, untilMs);
    Run([&] { RunSettingsMenu(p(), TestRows); });
  }
};

TEST_F(SettingsMenuTest, OpensWithTitleInvitationAndTheFirstRowWithItsValue) {
  Open("", 3000);
  EXPECT_EQ(MenuItems("settings"), (std::vector<int>{0}));
  EXPECT_EQ(Phrases(), (Strings{"Menu/Settings/settings", "Menu/selectitem", "Menu/start", "numbers/zero",
                                "Menu/Settings/decibels"}));
}

TEST_F(SettingsMenuTest, ArrowsMoveAndWrapLeftAndRightChangeTheValueAndSayIt) {
  // Right on the last row, which has no value, does nothing.
  Open(Presses({"Left", "Up", "Right", "Down", "Down", "Right", "Home", "End"}, Live));
  EXPECT_EQ(decibels, -2);
  EXPECT_TRUE(flag);
  EXPECT_EQ(MenuItems("settings"), (std::vector<int>{0, 2, 0, 1, 0, 2}));
  const Strings all = Phrases();
  EXPECT_EQ(Strings(all.begin() + 5, all.end()),
            (Strings{"Menu/Settings/minus", "numbers/2", "Menu/Settings/decibels",  // Left
                     "Menu/shutdown",                                                // Up wraps
                     "Menu/start", "Menu/Settings/minus", "numbers/2", "Menu/Settings/decibels",
                     "Menu/testspeakers", "Menu/Settings/off", "Menu/Settings/on",  // Right
                     "Menu/start", "Menu/Settings/minus", "numbers/2", "Menu/Settings/decibels",
                     "Menu/shutdown"}));
}

TEST_F(SettingsMenuTest, EnterActsOnTheRowOrMovesItsValueOnAndEscapeLeaves) {
  Open(Presses({"Down", "Enter", "Down", "Enter", "Escape", "Down"}, Live));
  EXPECT_TRUE(flag);
  EXPECT_EQ(entered, 1);
  const Strings all = Phrases();
  EXPECT_EQ(Strings(all.begin() + 5, all.end()),
            (Strings{"Menu/testspeakers", "Menu/Settings/off", "Menu/Settings/on", "Menu/shutdown",
                     "Menu/blip"}))
      << "nothing is heard after Escape";
}

TEST_F(SettingsMenuTest, TheMainMenuOpensItWithEAndEnterAndSpeaksItsItemOnTheWayBack) {
  Start(Presses({"E", "Enter", "Escape"}, Live), 12000);
  Run([&] { MainMenu(p()); });
  EXPECT_EQ(MenuItems("main"), (std::vector<int>{0, 2, 2}));
  const Strings all = Phrases();
  ASSERT_GE(all.size(), 8u);
  EXPECT_EQ(Strings(all.begin() + 4, all.begin() + 8),
            (Strings{"Menu/settings", "Menu/Settings/settings", "Menu/selectitem", "Menu/Settings/rate"}));
  EXPECT_EQ(all.back(), "Menu/settings") << "the first row, then back in the main menu";
}

// The speech rate row, the menu's first: Left and Right step by 0.2 within 0.8x..3x, each step
// stored at once and its value said at the new rate.
TEST_F(SettingsMenuTest, TheSpeechRateRowStepsStoresAndSpeaksAtTheNewRate) {
  for (const char* number : {"2", "4", "6", "8"}) {
    test::WriteToneWav(Folder() / "sounds" / "numbers" / (std::string(number) + ".wav"), 100);
  }
  ASSERT_FALSE(SettingsRows().empty());
  ASSERT_STREQ(SettingsRows()[0].phrase, "Menu\\Settings\\rate.wav");
  Start(Presses({"Left", "Left", "Right", "Right", "Right"}, Live), 12000);
  Run([&] { RunSettingsMenu(p(), SettingsRows().first(1)); });
  EXPECT_EQ(p().Prefs.SpeechRateTenths, 14);
  EXPECT_EQ(p().Sound.Speech.RateTenths, 14);
  const Strings all = Phrases();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(Strings(all.begin() + 2, all.end()),
            (Strings{"Menu/Settings/rate", "numbers/1", "Menu/Settings/times",             // 1x
                     "numbers/zero", "numbers/point", "numbers/8", "Menu/Settings/times",  // Left
                     "numbers/zero", "numbers/point", "numbers/8", "Menu/Settings/times",  // at 0.8x
                     "numbers/1", "Menu/Settings/times",                                   // Right
                     "numbers/1", "numbers/point", "numbers/2", "Menu/Settings/times",
                     "numbers/1", "numbers/point", "numbers/4", "Menu/Settings/times"}))
      << "Left at 0.8x only says the value again";
  // One write a step that changed the rate: 0.8, 1, 1.2, 1.4.
  EXPECT_EQ(Lines("settings"), (Strings{"speech rate 8", "speech rate 10", "speech rate 12", "speech rate 14"}));
  // The last "times" was heard at 1.4x: a 100 ms tone of 4,410 bytes in about 3,150.
  EXPECT_NEAR(p().Sound.VoiceChannel.SizeBytes(), 4410 / 1.4, 4410 * 0.03);
}

}  // namespace
}  // namespace zem
