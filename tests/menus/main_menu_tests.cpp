// The main menu: its opening, moving between items, the letters and the song code, the ambient
// sweep, the exit sequence and the way back from the Start chain.
#include <gtest/gtest.h>

#include <algorithm>

#include "menus/MenuFixture.h"
#include "support/TraceBuffers.h"

namespace zem {
namespace {

using test::Presses;
using test::Strings;

// The opening (start loop, title, invitation, first item) is over by then.
constexpr int Live = 1000;

class MainMenuTest : public test::MenuFixture {
 protected:
  int exitCode = -1;
  void Open(const std::string& keys, uint32_t untilMs = 120000) {
    Start(keys, untilMs);
    exitCode = Run([&] { MainMenu(p()); });
  }
  // The phrases after the opening's four.
  Strings After(size_t opening = 4) const {
    const Strings all = Phrases();
    return all.size() < opening ? Strings{} : Strings(all.begin() + opening, all.end());
  }
};

TEST_F(MainMenuTest, OpensWithTheStartLoopTitleInvitationAndStartThenTheLoopIsGivenBack) {
  Open("", 3000);
  EXPECT_EQ(Phrases(), (Strings{"Menu/Background/startloop", "Menu/main_menu", "Menu/selectitem",
                                "Menu/start"}));
  EXPECT_EQ(MenuItems("main"), (std::vector<int>{0}));
  EXPECT_EQ(ValuesOf("vol", "menuloop.wav"), (std::vector<int>{-2000, -2000, 0, 0}));
  EXPECT_EQ(Count("play " + test::BufferNamed(Trace(), "sounds/Menu/Background/menuloop.wav") + " loop=1"), 1u) << Since();
}

TEST_F(MainMenuTest, AKeyDuringTheTitleSkipsStraightToTheMenu) {
  // Down pressed while "main_menu" plays cuts it; the invitation and Start are left out, and the
  // same press moves on to Test speakers.
  Open("150 down Down\n250 up Down\n", 3000);
  EXPECT_EQ(Phrases(), (Strings{"Menu/Background/startloop", "Menu/main_menu", "Menu/testspeakers"}));
  EXPECT_EQ(MenuItems("main"), (std::vector<int>{0, 1}));
}

// The opening's phrases are 100 ms each: startloop, then the title from 100, the invitation from
// 200 and Start from 300. A key the menu acts on, pressed and let go within one of them, cuts it
// and is acted on; before, only the arrows, Enter, Escape, Ctrl and Space were seen.
TEST_F(MainMenuTest, EveryKeyTheMenuActsOnCutsAPhraseAndIsActedOnThoughLetGoBeforeItsEnd) {
  struct Case {
    const char* keys;
    std::vector<int> items;
    Strings phrases;  // from the title on
  } cases[] = {
      // T during "Start": Test speakers.
      {"320 down T\n360 up T\n", {0, 1}, {"Menu/main_menu", "Menu/selectitem", "Menu/start",
                                         "Menu/testspeakers"}},
      // End during the invitation: Start is left out and Shut down is the item.
      {"220 down End\n260 up End\n", {0, 3}, {"Menu/main_menu", "Menu/selectitem", "Menu/shutdown"}},
      // Home during the title, from Start: the same item again, spoken.
      {"120 down Home\n160 up Home\n", {0}, {"Menu/main_menu", "Menu/start"}},
      // A digit (a keypad one too) repeats the item.
      {"320 down KP5\n360 up KP5\n", {0}, {"Menu/main_menu", "Menu/selectitem", "Menu/start",
                                            "Menu/start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Open(c.keys, 3000);
    EXPECT_EQ(MenuItems("main"), c.items);
    EXPECT_EQ(After(1), c.phrases);
  }
}

TEST_F(MainMenuTest, EndDuringTheInvitationThenEnterShutsDown) {
  Open("220 down End\n260 up End\n1000 down Enter\n1100 up Enter\n");
  EXPECT_EQ(exitCode, 0) << Since();
  EXPECT_TRUE(MenuItems("tables").empty());
  EXPECT_EQ(After().back(), "Menu/exiting");
}

TEST_F(MainMenuTest, ALetterHeldOnAfterItWasActedOnLetsTheNextPhrasePlayWhole) {
  // T cuts "Start" and moves to Test speakers; held, it is no new press to cut that phrase.
  Open("320 down T\n1000 up T\n", 3000);
  EXPECT_EQ(After(1), (Strings{"Menu/main_menu", "Menu/selectitem", "Menu/start", "Menu/testspeakers"}));
  auto stops = [&](const std::string& name) {
    const Strings lines = Lines("stop");
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.ends_with("sounds/Menu/" + name + ".wav");
    });
  };
  EXPECT_EQ(stops("start"), 1) << "Start is cut: " << Since();
  EXPECT_EQ(stops("testspeakers"), 0) << "Test speakers plays whole: " << Since();
}

TEST_F(MainMenuTest, ArrowsWrapAtBothEndsAndHomeHeldAnnouncesOnce) {
  Open(Presses({"Up", "Down", "Down", "Home*2000", "End", "Home"}, Live), 12000);
  EXPECT_EQ(MenuItems("main"), (std::vector<int>{0, 3, 0, 1, 0, 3, 0}));
  EXPECT_EQ(After(), (Strings{"Menu/shutdown", "Menu/start", "Menu/testspeakers", "Menu/start",
                              "Menu/shutdown", "Menu/start"}));
}

TEST_F(MainMenuTest, LettersJumpToTheirItemsAndVSpeaksTheVersion) {
  // S from Start goes to Shut down and back, T to Test speakers, U to Shut down; Z has no item
  // of its own and repeats the current one; Enter on Test speakers plays the speaker test; E goes
  // to Settings.
  Open(Presses({"S", "S", "T", "Enter", "U", "Z", "V", "E"}, Live), 14000);
  EXPECT_EQ(MenuItems("main"), (std::vector<int>{0, 3, 0, 1, 3, 2}));
  EXPECT_EQ(After(), (Strings{"Menu/shutdown", "Menu/start", "Menu/testspeakers",
                              "Menu/speakertest", "Menu/shutdown", "Menu/shutdown", "numbers/1",
                              "numbers/point", "numbers/3", "numbers/point", "numbers/zero",
                              "Menu/settings"}));
}

TEST_F(MainMenuTest, TheSongCodeBlipsThenPlaysAndLeavesTheSelectionAlone) {
  Open(Presses({"Q", "Q", "X", "S"}, Live), 6000);
  EXPECT_EQ(After(), (Strings{"Menu/blip", "Menu/blip", "Menu/blip", "Menu/start"}));
  EXPECT_EQ(MenuItems("main"), (std::vector<int>{0}));
  // The loop is lowered for the song (missing here, so skipped) and given back.
  const std::vector<int> volumes = ValuesOf("vol", "menuloop.wav");
  ASSERT_GE(volumes.size(), 2u);
  EXPECT_EQ(std::vector<int>(volumes.end() - 4, volumes.end() - 2), (std::vector<int>{-2500, 0}));
}

TEST_F(MainMenuTest, ThreeQsThenXSIsNoSongCode) {
  // The third Q breaks the prefix and empties the buffer; "XS" alone is no prefix, so S moves.
  Open(Presses({"Q", "Q", "Q", "X", "S"}, Live), 6000);
  EXPECT_EQ(After(), (Strings{"Menu/blip", "Menu/blip", "Menu/blip", "Menu/blip", "Menu/shutdown"}));
  EXPECT_EQ(Count("menuloop.wav -2500"), 0u) << Since();
  EXPECT_EQ(MenuItems("main"), (std::vector<int>{0, 3}));
}

TEST_F(MainMenuTest, TheLoopSweepsAfterAMinuteForTenSecondsThenReturnsToTheCentre) {
  Open(Presses({"Down", "Up"}, 65000, 2000), 135000);  // keys do not hold the timer up
  std::vector<std::pair<int, int>> pans;  // time, pan
  for (const std::string& l : Lines("pan", true)) {
    if (l.find("menuloop.wav") == std::string::npos) continue;
    pans.emplace_back(std::stoi(l), std::stoi(l.substr(l.rfind(' ') + 1)));
  }
  ASSERT_GE(pans.size(), 8u) << Since();
  // The first step, a little over a minute after the opening, then 500 left every 100 ms and
  // round at the ends.
  EXPECT_GT(pans[0].first, 60000);
  EXPECT_LT(pans[0].first, 61000);
  std::vector<int> first;
  for (size_t i = 0; i < 8; ++i) first.push_back(pans[i].second);
  EXPECT_EQ(first, (std::vector<int>{-500, -1000, -1500, -2000, -2500, -2000, -1500, -1000}));
  // Ten seconds on it rests at the centre; seventy seconds after its start it sweeps again.
  // Ten seconds on it rests at the centre: the last step before a long pause sets pan 0; seventy
  // seconds after its start it sweeps again.
  const int began = pans[0].first;
  auto centre = std::adjacent_find(pans.begin(), pans.end(),
                                   [](auto& a, auto& b) { return b.first - a.first > 1000; });
  ASSERT_NE(centre, pans.end()) << "the second sweep";
  EXPECT_EQ(centre->second, 0);
  EXPECT_NEAR(centre->first - began, 10000, 200);
  EXPECT_NEAR((centre + 1)->first - began, 70000, 300);
  EXPECT_NE((centre + 1)->second, -500) << "the sweep goes on from where it stood";
}

// Escape and Enter on Shut down leave the same way; only the exiting phrase's spelling differs.
TEST_F(MainMenuTest, TheExitSequenceFadesTheLoopStopsItSpeaksAndShutsDown) {
  for (const Strings& keys : {Strings{"Escape"}, Strings{"End", "Enter"}}) {
    SCOPED_TRACE(keys.back());
    Open(Presses(keys, Live));
    EXPECT_EQ(exitCode, 0);
    const Strings phrases = After();
    ASSERT_FALSE(phrases.empty()) << Since();
    EXPECT_EQ(phrases.back(), "Menu/exiting");
    const std::string text = Since();
    const auto sfx = text.find("play " + test::BufferNamed(Trace(), "sounds/Menu/sfx.wav"));
    const auto silent = text.find("menuloop.wav -10000");
    const auto stop = text.find("stop " + test::BufferNamed(Trace(), "sounds/Menu/Background/menuloop.wav"));
    const auto exiting = text.find("sounds/Menu/exiting.wav loop=0");
    ASSERT_NE(sfx, std::string::npos) << text;
    EXPECT_LT(sfx, silent);
    EXPECT_LT(silent, stop);
    EXPECT_LT(stop, exiting);
    const std::vector<int> volumes = ValuesOf("vol", "menuloop.wav");
    // A step every 200 ms: nine steps in the two seconds, then silence.
    const std::vector<int> fade = {0, -350, -700, -1050, -1400, -1750, -2100, -2450, -2800, -3150};
    ASSERT_GE(volumes.size(), fade.size() + 1);
    EXPECT_EQ(std::vector<int>(volumes.end() - 11, volumes.end() - 1), fade);
    EXPECT_EQ(volumes.back(), -10000);
  }
}

TEST_F(MainMenuTest, StartWithoutTablesComesBackAndReplaysTheOpeningOnTheSameItem) {
  Open(Presses({"Enter"}, Live), 6000);
  EXPECT_TRUE(MenuItems("tables").empty());
  EXPECT_EQ(MenuItems("main"), (std::vector<int>{0, 0}));
  EXPECT_EQ(After(), (Strings{"Menu/Background/startloop", "Menu/main_menu", "Menu/selectitem",
                              "Menu/start"}));
  const std::string text = Since();
  const auto stop = text.find("stop " + test::BufferNamed(Trace(), "sounds/Menu/Background/menuloop.wav"));
  const auto rewind = text.find("pos " + test::BufferNamed(Trace(), "sounds/Menu/Background/menuloop.wav") + " 0");
  ASSERT_NE(stop, std::string::npos) << text;
  EXPECT_LT(stop, rewind);
  EXPECT_EQ(Count("play " + test::BufferNamed(Trace(), "sounds/Menu/Background/menuloop.wav") + " loop=1"), 2u);
}

}  // namespace
}  // namespace zem
