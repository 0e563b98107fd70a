// The settings menu's rows for the player's keys: the list of the keys of play, changing a
// command's key with every refusal, and the reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/KeyCommands.h"
#include "menus/KeysMenu.h"
#include "menus/MenuFixture.h"
#include "settings/Preferences.h"
#include "settings/Registry.h"
#include "support/TestWav.h"

namespace zem {
namespace {

using test::Presses;
using test::Strings;

// Milliseconds at which the first key of a script goes down. Presses then spaces the keys 600 ms
// apart, so the second goes down at 1600 and the third at 2200.
constexpr int Live = 1000;

// Finds a command's position in KeyCommands(). The tests also use it as the row number in the
// change-keys menu, so both must keep the same order. An unknown name fails the test and falls
// back to 0, which keeps the index valid.
int Command(const std::string& name) {
  for (size_t c = 0; c < KeyCommands().size(); ++c) {
    if (name == KeyCommands()[c].name) return static_cast<int>(c);
  }
  ADD_FAILURE() << name;
  return 0;
}

// A phrase as MenuFixture::Phrases names it.
std::string Named(const std::string& clip) { return clip.substr(0, clip.size() - 4); }

class KeysMenuTest : public test::MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    const auto sounds = Folder() / "sounds";
    std::vector<std::string> clips = {"Menu/Keys/press_key_for.wav", "Menu/Keys/taken_by.wav",
                                      "Menu/Keys/screen_reader.wav", "Menu/Keys/not_choosable.wav",
                                      "Menu/Keys/cancelled.wav",     "Menu/Keys/now_on.wav",
                                      "Menu/Keys/keys_reset.wav",    "Menu/Keys/no_key.wav"};
    for (const KeyCommand& c : KeyCommands()) clips.emplace_back(c.phrase);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int k = 1; k < 256; ++k) {
      for (const std::string& clip : KeyNameClips(static_cast<uint8_t>(k))) clips.push_back(clip);
    }
    for (const std::string& clip : clips) test::WriteToneWav(sounds / clip, 100);
  }
  // Takes a function or a lambda, so a test can run one menu or several steps in a single program
  // run. Key times count from the program's start, not from the menu's opening.
  template <class Menu>
  void Open(const std::string& keys, Menu menu, uint32_t untilMs = 20000) {
    Start(keys, untilMs);
    Run([&] { menu(p()); });
  }
  // The keys script that moves to the command of the change-keys menu and presses Enter.
  static Strings ToCommand(const std::string& name) {
    // The menu opens on row 0, so the index is the number of Down presses: a command at index 2
    // gives Down, Down, Enter, and index 0 gives Enter alone.
    Strings keys(static_cast<size_t>(Command(name)), "Down");
    keys.emplace_back("Enter");
    return keys;
  }
  // The fallback text tells a command with no stored key from one with a key number.
  std::string Stored(const std::string& name) { return ReadSetting(p(), "keys", name, "(none)"); }
};

TEST_F(KeysMenuTest, AKeyGivenIsSpokenStoredAndActsAtOnce) {
  Strings keys = ToCommand("launch");
  // A answers the question that Enter opened; Escape then leaves the menu.
  keys.insert(keys.end(), {"A", "Escape"});
  Open(Presses(keys, Live), ChangeKeysMenu);
  EXPECT_EQ(Stored("launch"), "30");
  EXPECT_EQ(PhysicalKeyOf(p(), Key::Space), 30);
  EXPECT_EQ(Lines("settings"), Strings{"keys launch 30"});
  const Strings all = Phrases();
  ASSERT_GE(all.size(), 5u);
  // The first item as the menu opens: the command and its key.
  EXPECT_EQ(Strings(all.begin(), all.begin() + 2), (Strings{"Menu/Keys/left_flipper_menus", "Menu/Keys/key_left"}));
  // The command is spoken twice, once in the question and once in the confirmation that names its
  // new key.
  EXPECT_EQ(Strings(all.end() - 5, all.end()),
            (Strings{"Menu/Keys/press_key_for", "Menu/Keys/launch", "Menu/Keys/launch", "Menu/Keys/now_on",
                     "letter_A"}));
  // One line is expected for each row from 0 to launch. Had A also acted as a menu key and moved
  // the selection, an extra item would follow.
  std::vector<int> items;
  for (int i = 0; i <= Command("launch"); ++i) items.push_back(i);
  EXPECT_EQ(MenuItems("change-keys"), items) << "Escape leaves the menu; the answer did not act";
}

TEST_F(KeysMenuTest, KeysThatCannotBeGivenAreRefusedAloudAndNothingIsStored) {
  struct Case {
    const char* command;
    const char* key;  // pressed when asked
    Strings said;     // what the menu answers
  };
  // Where a key is taken, the second phrase names the command holding it. Escape belongs to give
  // up, yet it answers "cancelled" because cancelling comes before the taken check.
  const Case cases[] = {
      {"launch", "F6", {"Menu/Keys/taken_by", "Menu/Keys/score"}},
      {"launch", "Left", {"Menu/Keys/taken_by", "Menu/Keys/left_flipper_menus"}},
      {"launch", "RCtrl", {"Menu/Keys/taken_by", "Menu/Keys/right_flipper_2"}},
      {"give-up", "Enter", {"Menu/Keys/taken_by", "Menu/Keys/select"}},
      {"launch", "Insert", {"Menu/Keys/screen_reader"}},
      {"launch", "58", {"Menu/Keys/screen_reader"}},  // Caps Lock
      {"launch", "LAlt", {"Menu/Keys/not_choosable"}},
      {"select", "Escape", {"Menu/Keys/cancelled"}},
      {"launch", "Escape", {"Menu/Keys/cancelled"}},
  };
  for (const Case& c : cases) {
    Strings keys = ToCommand(c.command);
    keys.emplace_back(c.key);
    // No key after the refused one leaves the menu, so the run lasts until its 30 s limit.
    Open(Presses(keys, Live), ChangeKeysMenu, 30000);
    const Strings all = Phrases();
    ASSERT_GE(all.size(), c.said.size()) << c.command << " " << c.key;
    // Only the tail is compared, since the phrases before it depend on how many rows were passed.
    EXPECT_EQ(Strings(all.end() - static_cast<long>(c.said.size()), all.end()), c.said) << c.command << " " << c.key;
    EXPECT_TRUE(Lines("settings").empty()) << c.command << " " << c.key;
    EXPECT_EQ(p().Prefs.KeyMap, IdentityKeyMap()) << c.command << " " << c.key;
  }
}

TEST_F(KeysMenuTest, TheKeyActingAsEscapeCancelsAndAMovedCommandCanComeBack) {
  // Give up moved to B: B now cancels, and the free Escape key can take give up back.
  Strings keys = ToCommand("give-up");
  // In order: B is given, Enter asks again, B cancels, Enter asks once more, Escape is given back,
  // and the last B must do nothing now that it is an ordinary key.
  keys.insert(keys.end(), {"B", "Enter", "B", "Enter", "Escape", "B"});
  Open(Presses(keys, Live), ChangeKeysMenu, 30000);
  // Returning to the default key removes the entry instead of storing the default's number.
  EXPECT_EQ(Lines("settings"), (Strings{"keys give-up 48", "keys give-up (removed)"}));
  EXPECT_EQ(p().Prefs.KeyMap, IdentityKeyMap());
  const Strings all = Phrases();
  ASSERT_GE(all.size(), 8u);
  EXPECT_EQ(Strings(all.end() - 8, all.end()),
            (Strings{"Menu/Keys/press_key_for", "Menu/Keys/give_up", "Menu/Keys/cancelled",
                     "Menu/Keys/press_key_for", "Menu/Keys/give_up", "Menu/Keys/give_up", "Menu/Keys/now_on",
                     "Menu/Keys/key_escape"}));
}

TEST_F(KeysMenuTest, TheListSpeaksEveryKeyOfPlayAndResetPutsThemBack) {
  // The change comes first so that the reset has something to undo; Escape ends the list and lets
  // the reset run.
  Open(Presses({"Down", "End", "Home", "Up", "Escape"}, Live), [](Program& p) {
    ChangeKey(p, Command("score"), 30);
    KeyListMenu(p);
    ResetAllKeys(p);
  });
  // The list holds just the commands used in play, so its last row is this count less one. End
  // goes there, and Up from row 0 wraps to it.
  int inGame = 0;
  for (const KeyCommand& c : KeyCommands()) inGame += c.inGame ? 1 : 0;
  EXPECT_EQ(MenuItems("keys"), (std::vector<int>{0, 1, inGame - 1, 0, inGame - 1}));
  const Strings all = Phrases();
  // Five rows visited give two phrases each, command then key, and the reset adds the eleventh.
  EXPECT_EQ(all, (Strings{"Menu/Keys/left_flipper_menus", "Menu/Keys/key_left", "Menu/Keys/left_flipper_2",
                          "Menu/Keys/key_left_control", "Menu/Keys/give_up", "Menu/Keys/key_escape",
                          "Menu/Keys/left_flipper_menus", "Menu/Keys/key_left", "Menu/Keys/give_up",
                          "Menu/Keys/key_escape", "Menu/Keys/keys_reset"}));
  EXPECT_EQ(p().Prefs.KeyMap, IdentityKeyMap());
  // The reset writes a line for the moved command alone; those still on their own keys leave no
  // trace.
  EXPECT_EQ(Lines("settings"), (Strings{"keys score 30", "keys score (removed)"}));
}

}  // namespace
}  // namespace zem
