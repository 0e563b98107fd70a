// The options menu: its fade-in, moving between items by keys and letters, the toggles stored at
// once and read back, and the ways out.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game/GameSettings.h"
#include "game/GameState.h"
#include "menus/LoadedTableMenu.h"
#include "menus/Options.h"
#include "settings/Registry.h"
#include "sound/MenuState.h"

namespace zem {
namespace {

using test::LoadedTableMenu;
using Strings = std::vector<std::string>;

// The menu is live once the fade-in (2 s) and the opening phrases have played.
constexpr int Live = 3000;

// A keys script: each key pressed at Live + 500 * its position and released 100 ms later.
std::string Presses(const Strings& keys, int from = Live) {
  std::string script;
  int at = from;
  for (const std::string& k : keys) {
    script += std::to_string(at) + " down " + k + "\n" + std::to_string(at + 100) + " up " + k + "\n";
    at += 500;
  }
  return script;
}

class OptionsTest : public LoadedTableMenu {
 protected:
  bool answer = false;
  void Open(const std::string& keys) {
    Start(keys);
    Run([&] { answer = OptionsMenu(p()); });
  }
  std::vector<int> BuildLoopVolumes() {
    std::vector<int> out;
    for (const std::string& l : Lines("vol")) {
      if (l.find("sounds/Menu/Background/buildloop.wav ") != std::string::npos) {
        out.push_back(std::stoi(l.substr(l.rfind(' ') + 1)));
      }
    }
    return out;
  }
};

TEST_F(OptionsTest, FadesInFromMinus4500ByStepsOf350ThenOpensOnPlay) {
  Open(Presses({"Escape"}));
  const std::vector<int> volumes = BuildLoopVolumes();
  const std::vector<int> fadeIn = {-4500, -3150, -2800, -2450, -2100, -1750, -1400, -1050, -700, -350};
  ASSERT_GE(volumes.size(), fadeIn.size()) << Since();
  EXPECT_EQ(std::vector<int>(volumes.begin(), volumes.begin() + fadeIn.size()), fadeIn);
  // Then lowered under the opening phrases and given back.
  EXPECT_EQ(volumes[fadeIn.size()], -1000);
  EXPECT_EQ(Phrases(), (Strings{"to_menu", "selectitem", "play"}));
  EXPECT_EQ(MenuItems("options"), (std::vector<int>{0}));
}

TEST_F(OptionsTest, ArrowsWrapAndLettersJumpByTheirItem) {
  // Item after each key: Up 5, Down 0, End 5, Home 0, G 1, G 2, G 1, H 3, S 4, G 1, X 5, P 0, E 5,
  // Q stays on 5.
  Open(Presses({"Up", "Down", "End", "Home", "G", "G", "G", "H", "S", "G", "X", "P", "E", "Q",
                "Escape"}));
  EXPECT_FALSE(answer);
  EXPECT_EQ(MenuItems("options"), (std::vector<int>{0, 5, 0, 5, 0, 1, 2, 1, 3, 4, 1, 5, 0, 5}));
  const Strings speed = {"gamespeed", "beep", "normal"};
  const Strings mode = {"gamemode", "beep", "accessible"};
  Strings expected = {"to_menu", "selectitem", "play", "exit", "play", "exit", "play"};
  for (const Strings* s : {&speed, &mode, &speed}) expected.insert(expected.end(), s->begin(), s->end());
  for (const char* s : {"highscores", "sounddesc"}) expected.push_back(s);
  expected.insert(expected.end(), speed.begin(), speed.end());
  for (const char* s : {"exit", "play", "exit", "exit"}) expected.push_back(s);
  EXPECT_EQ(Phrases(), expected);
}

TEST_F(OptionsTest, HoldingHomeOrEndAnnouncesOnce) {
  Open(std::to_string(Live) + " down End\n" + std::to_string(Live + 3000) + " up End\n" +
       std::to_string(Live + 3500) + " down Home\n" + std::to_string(Live + 6500) + " up Home\n" +
       Presses({"Escape"}, Live + 7000));
  EXPECT_EQ(Phrases(), (Strings{"to_menu", "selectitem", "play", "exit", "play"}));
}

TEST_F(OptionsTest, AKeyDuringTheTitleSkipsStraightToTheMenu) {
  // Down while "to_menu" plays cuts it; the menu is live at once and the press moves to item 1.
  Open(Presses({"Down"}, 2050) + Presses({"Escape"}, Live + 500));
  EXPECT_EQ(Phrases(), (Strings{"to_menu", "gamespeed", "beep", "normal"}));
  EXPECT_EQ(MenuItems("options"), (std::vector<int>{0, 1}));
}

// The opening's phrases follow the two seconds of fade-in, 100 ms each: the title from 2000, the
// invitation from 2100, Play from 2200.
TEST_F(OptionsTest, ALetterHomeOrEndDuringAPhraseCutsItAndIsActedOn) {
  struct Case {
    const char* keys;
    std::vector<int> items;
    Strings phrases;
  } cases[] = {
      // S during Play: Sound descriptions, so the next Enter would not start a game.
      {"2220 down S\n2260 up S\n", {0, 4}, {"to_menu", "selectitem", "play", "sounddesc"}},
      {"2120 down End\n2160 up End\n", {0, 5}, {"to_menu", "selectitem", "exit"}},
      // Home on Play speaks Play again; a letter of no item too.
      {"2220 down Home\n2260 up Home\n", {0}, {"to_menu", "selectitem", "play", "play"}},
      {"2220 down Q\n2260 up Q\n", {0}, {"to_menu", "selectitem", "play", "play"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Open(c.keys + Presses({"Escape"}, Live + 500));
    EXPECT_FALSE(answer);
    EXPECT_EQ(MenuItems("options"), c.items);
    EXPECT_EQ(Phrases(), c.phrases);
  }
}

TEST_F(OptionsTest, EnterOnPlayAnswersPlayAndExitOrEscapeAnswerExitAfterTheFadeOut) {
  struct Case {
    Strings keys;
    bool play;
  };
  for (const Case& c : {Case{{"Enter"}, true}, Case{{"End", "Enter"}, false}, Case{{"Escape"}, false}}) {
    SCOPED_TRACE(c.keys.back());
    Open(Presses(c.keys));
    EXPECT_EQ(answer, c.play);
    // Whatever the answer, the loop is faded to silence and stopped before the menu returns.
    ASSERT_FALSE(BuildLoopVolumes().empty());
    EXPECT_EQ(BuildLoopVolumes().back(), -10000);
    ASSERT_FALSE(Lines("stop").empty());
    EXPECT_NE(Lines("stop").back().find("buildloop.wav"), std::string::npos) << Since();
    EXPECT_FALSE(p().Menu.BuildLoop.GetStatus() & StatusPlaying);
  }
}

TEST_F(OptionsTest, EachToggleIsStoredAtOnceAndReadBackAtTheNextOpening) {
  // Speed twice (insane, then normal again), mode once (classic); each Enter is stored.
  Open(Presses({"Down", "Enter", "Enter", "Down", "Enter", "Escape"}));
  const std::string key = TableKey(p());
  Strings stored;
  for (const std::string& l : Lines("settings")) {
    if (l.rfind("GameSpeed ", 0) == 0 || l.rfind("GameMode ", 0) == 0) stored.push_back(l);
  }
  // Every save writes both; the last of each pair is the value stored by that Enter.
  EXPECT_EQ(stored,
            (Strings{"GameMode " + key + " 0", "GameSpeed " + key + " 1", "GameMode " + key + " 0",
                     "GameSpeed " + key + " 0", "GameMode " + key + " 1", "GameSpeed " + key + " 0"}))
      << Since();
  Strings heard = Phrases();
  EXPECT_EQ(Strings(heard.begin() + 6, heard.begin() + 8), (Strings{"insane", "normal"}));
  EXPECT_EQ(heard[11], "classic");
}

TEST_F(OptionsTest, AToggleIsInTheStoreEvenWhenTheWindowClosesDuringItsPhrase) {
  // The run ends 50 ms into "insane", the toggled value's phrase (it waits for Enter's release).
  Start(Presses({"Down", "Enter"}), {}, Live + 650);
  WriteSetting(p(), "GameSpeed", TableKey(p()), "0");
  EXPECT_EQ(EndCodeOf([&] { OptionsMenu(p()); }), ExitAfterShutdown);
  EXPECT_EQ(Phrases().back(), "insane");
  std::ifstream in(p().Settings.StorePath);
  std::stringstream store;
  store << in.rdbuf();
  const std::string text = store.str();
  const auto section = text.find("[GameSpeed]");
  ASSERT_NE(section, std::string::npos) << text;
  const auto next = text.find('[', section + 1);
  const std::string speeds = text.substr(section, next == std::string::npos ? next : next - section);
  EXPECT_TRUE(speeds.find("Box = '1'") != std::string::npos ||
              speeds.find("Box = \"1\"") != std::string::npos)
      << text;
}

TEST_F(OptionsTest, EveryOpeningReadsSpeedAndModeFromTheStore) {
  // Each opening: Down to speed, Down to mode, Escape. The second opening starts well before 15 s.
  Start(Presses({"Down", "Down", "Escape"}) + Presses({"Down", "Down", "Escape"}, 15000));
  struct Case {
    const char* stored;
    uint8_t inMemory;
    Strings values;
  };
  for (const Case& c : {Case{"1", 0, {"insane", "classic"}}, Case{"0", 1, {"normal", "accessible"}}}) {
    WriteSetting(p(), "GameSpeed", TableKey(p()), c.stored);
    WriteSetting(p(), "GameMode", TableKey(p()), c.stored);
    p().Game.GameSpeed = p().Game.GameMode = c.inMemory;
    const size_t before = Phrases().size();
    Run([&] { OptionsMenu(p()); });
    const Strings all = Phrases();
    const Strings heard(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(heard, (Strings{"to_menu", "selectitem", "play", "gamespeed", "beep", c.values[0],
                              "gamemode", "beep", c.values[1]}));
  }
}

TEST_F(OptionsTest, AHandEditedValueHasNoValuePhraseAndBecomesOneAtTheToggle) {
  Start(Presses({"Down", "Enter", "Down", "Escape"}));
  WriteSetting(p(), "GameSpeed", TableKey(p()), "7");
  Run([&] { OptionsMenu(p()); });
  EXPECT_EQ(p().Game.GameSpeed, 1);
  EXPECT_EQ(Phrases(), (Strings{"to_menu", "selectitem", "play", "gamespeed", "beep", "insane",
                                "gamemode", "beep", "accessible"}));
}

TEST_F(OptionsTest, TheScoreBoardMenuAndTheDescriptionsReturnToTheirItem) {
  // H, Enter: the score board menu, left with Escape. S, Enter: the descriptions (this table has
  // none, so they open on Exit), left with Enter after the two-second fade-out.
  Open(Presses({"H", "Enter", "Escape", "S", "Enter"}) + Presses({"Enter"}, Live + 5000) +
       Presses({"Escape"}, Live + 6500));
  EXPECT_EQ(MenuItems("options"), (std::vector<int>{0, 3, 3, 4, 4}));
  EXPECT_EQ(MenuItems("scores"), (std::vector<int>{0}));
  EXPECT_EQ(MenuItems("descriptions"), (std::vector<int>{0}));
  EXPECT_EQ(Phrases(), (Strings{"to_menu", "selectitem", "play", "highscores", "krs-menu", "krsyhs",
                                "highscores", "sounddesc", "exit", "sfx", "sounddesc"}));
  // Around the descriptions: faded to silence, then brought back lowered under the transition
  // effect, and given its full volume once the effect has ended.
  const std::string t = Since();
  const auto silent = t.find("buildloop.wav -10000");
  const auto sfx = t.find("sounds/Menu/sfx.wav loop=0", t.find("menu descriptions 0"));
  ASSERT_NE(silent, std::string::npos) << t;
  ASSERT_NE(sfx, std::string::npos) << t;
  EXPECT_LT(silent, t.find("menu descriptions 0"));
  const auto lowered = t.find("buildloop.wav -1000", sfx);
  const auto restored = t.find("buildloop.wav 0", sfx);
  ASSERT_NE(lowered, std::string::npos) << t;
  EXPECT_LT(lowered, restored);
  EXPECT_LT(restored, t.find("sounds/Menu/sounddesc.wav", sfx));
}

}  // namespace
}  // namespace zem
