// The player's keys: the map from the keys pressed to the keys the game sees, the refusals, the
// [keys] section of the store and its damaged values.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "input/GameInput.h"
#include "input/KeyCommands.h"
#include "settings/Preferences.h"
#include "settings/Registry.h"
#include "support/TestProgram.h"

namespace zem {
namespace {

constexpr uint8_t A = 30, B = 48, Z = 44, CapsLock = 58, Insert = 210, F9 = 67;

int Command(const std::string& name) {
  const auto commands = KeyCommands();
  for (size_t c = 0; c < commands.size(); ++c) {
    if (name == commands[c].name) return static_cast<int>(c);
  }
  ADD_FAILURE() << "no command " << name;
  return 0;
}

struct KeysTest : ::testing::Test {
  test::TestProgram t;
  Program& p = t.p;
  void SetUp() override { InitKeyboard(p); }
  void Press(uint8_t k) {
    t.platform.SetKey(k, true);
    PollKeyboard(p);
  }
  void Release(uint8_t k) {
    t.platform.SetKey(k, false);
    PollKeyboard(p);
  }
  // The key codes the game sees down while physical key k alone is down.
  std::vector<int> SeenFor(uint8_t k) {
    Press(k);
    std::vector<int> seen;
    for (int code = 0; code < 256; ++code) {
      if (KeyDown(p, static_cast<uint8_t>(code))) seen.push_back(code);
    }
    Release(k);
    return seen;
  }
  std::string Stored(const std::string& name) { return ReadSetting(p, "keys", name, "(none)"); }
};

TEST_F(KeysTest, TheDefaultMapChangesNothingAndEveryCommandIsOnItsOwnKey) {
  EXPECT_EQ(p.Prefs.KeyMap, IdentityKeyMap());
  EXPECT_EQ(KeyMapOf(DefaultAssignment()), IdentityKeyMap());
  EXPECT_EQ(CurrentKeys(p), DefaultAssignment());
  EXPECT_FALSE(p.Keys.Remapped);
  for (uint8_t k : {Key::Space, A, Key::Escape, uint8_t{255}}) {
    EXPECT_EQ(SeenFor(k), std::vector<int>{k}) << int{k};
  }
}

TEST_F(KeysTest, AMovedCommandActsOnItsNewKeyAndItsOldKeyIsSilent) {
  struct Case {
    const char* moves;    // "command=key ..." applied in order
    uint8_t pressed;      // a physical key
    std::vector<int> seen;  // what the game sees for it
  };
  const std::vector<Case> cases = {
      {"launch=30", A, {Key::Space}},
      {"launch=30", Key::Space, {}},
      {"launch=30", B, {B}},  // a key no command touches stays itself (a table's own key)
      // A flipper's key of the table goes through the map: Z now works the left flipper.
      {"left-flipper=44", Z, {Key::Left}},
      {"left-flipper=44", Key::Left, {}},
      // A command moved onto a key another command left acts there.
      {"launch=30 ambience-off=57", Key::Space, {Key::F1}},
      {"launch=30 ambience-off=57", Key::F1, {}},
      {"launch=30 ambience-off=57", A, {Key::Space}},
      // Back on its own key, a command leaves the map as it was.
      {"launch=30 launch=57", Key::Space, {Key::Space}},
      {"launch=30 launch=57", A, {A}},
      {"select=48", B, {Key::Enter}},
      {"select=48", Key::Enter, {}},
  };
  for (const Case& c : cases) {
    ResetKeys(p);
    std::istringstream moves(c.moves);
    for (std::string move; moves >> move;) {
      const auto eq = move.find('=');
      const KeyCheck check = ChangeKey(p, Command(move.substr(0, eq)), static_cast<uint8_t>(std::stoi(move.substr(eq + 1))));
      EXPECT_EQ(check.refusal, KeyRefusal::None) << c.moves;
    }
    EXPECT_EQ(SeenFor(c.pressed), c.seen) << c.moves << ", key " << int{c.pressed};
  }
}

TEST_F(KeysTest, AHeldKeyStillActsOncePerPressThroughTheMap) {
  ChangeKey(p, Command("launch"), A);
  Press(A);
  EXPECT_TRUE(KeyPressedOnce(p, Key::Space));
  PollKeyboard(p);
  EXPECT_FALSE(KeyPressedOnce(p, Key::Space));
  Release(A);
  EXPECT_FALSE(p.Keys.KeyHeld[Key::Space]);
  Press(A);
  EXPECT_TRUE(KeyPressedOnce(p, Key::Space));
}

TEST_F(KeysTest, KeysThatCannotBeGivenAreRefusedWithTheirReason) {
  ChangeKey(p, Command("pause"), A);  // pause now on A, F8 free
  struct Case {
    const char* command;
    uint8_t key;
    KeyRefusal refusal;
    const char* by;  // the command named with Taken
  };
  const Case cases[] = {
      {"launch", Key::F6, KeyRefusal::Taken, "score"},
      {"launch", A, KeyRefusal::Taken, "pause"},
      {"launch", Key::Left, KeyRefusal::Taken, "left-flipper"},
      {"launch", Key::LCtrl, KeyRefusal::Taken, "left-flipper-2"},
      {"launch", Key::RCtrl, KeyRefusal::Taken, "right-flipper-2"},
      {"left-flipper", Key::Right, KeyRefusal::Taken, "right-flipper"},
      {"select", Key::Escape, KeyRefusal::Taken, "give-up"},
      {"give-up", Key::Enter, KeyRefusal::Taken, "select"},
      {"launch", Insert, KeyRefusal::ScreenReader, nullptr},
      {"select", CapsLock, KeyRefusal::ScreenReader, nullptr},
      {"launch", Key::LAlt, KeyRefusal::NotChoosable, nullptr},
      {"launch", Key::LShift, KeyRefusal::NotChoosable, nullptr},
      {"launch", 0, KeyRefusal::NotChoosable, nullptr},
      {"launch", Key::F8, KeyRefusal::None, nullptr},  // left by pause
      {"launch", B, KeyRefusal::None, nullptr},
      {"left-flipper", Key::Left, KeyRefusal::None, nullptr},  // its own key
      {"pause", Key::F8, KeyRefusal::None, nullptr},
  };
  for (const Case& c : cases) {
    const KeyCheck check = CheckKey(CurrentKeys(p), Command(c.command), c.key);
    EXPECT_EQ(check.refusal, c.refusal) << c.command << " to " << int{c.key};
    if (c.by != nullptr) {
      ASSERT_GE(check.command, 0) << c.command << " to " << int{c.key};
      EXPECT_STREQ(KeyCommands()[static_cast<size_t>(check.command)].name, c.by);
    }
    // A refused change changes nothing, in the map or the store.
    const KeyCodeMap before = p.Prefs.KeyMap;
    if (c.refusal != KeyRefusal::None) {
      EXPECT_EQ(ChangeKey(p, Command(c.command), c.key).refusal, c.refusal);
      EXPECT_EQ(p.Prefs.KeyMap, before);
    }
  }
  EXPECT_EQ(Stored("pause"), std::to_string(A));
  EXPECT_EQ(Stored("launch"), "(none)");
}

TEST_F(KeysTest, NoSequenceOfChangesLeavesACommandWithoutAKey) {
  // Enter and Escape above all: whatever is tried, every command keeps exactly one key, and the
  // store read back gives the same keys.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> command(0, static_cast<int>(KeyCommandCount) - 1);
  std::uniform_int_distribution<int> key(0, 255);
  for (int attempt = 0; attempt < 1500; ++attempt) {
    ChangeKey(p, command(random), static_cast<uint8_t>(key(random)));
    const KeyAssignment keys = CurrentKeys(p);
    for (size_t c = 0; c < KeyCommandCount; ++c) {
      ASSERT_NE(keys[c], 0) << KeyCommands()[c].name << " after attempt " << attempt;
      ASSERT_EQ(std::count(keys.begin(), keys.end(), keys[c]), 1) << KeyCommands()[c].name;
    }
    ASSERT_EQ(KeyMapOf(keys), p.Prefs.KeyMap);
  }
  const KeyCodeMap played = p.Prefs.KeyMap;
  p.Prefs.KeyMap = IdentityKeyMap();
  LoadKeys(p);
  EXPECT_EQ(p.Prefs.KeyMap, played);
  EXPECT_TRUE(t.platform.Messages().empty());
  EXPECT_EQ(PhysicalKeyOf(p, Key::Enter), CurrentKeys(p)[static_cast<size_t>(Command("select"))]);
  EXPECT_EQ(PhysicalKeyOf(p, Key::Escape), CurrentKeys(p)[static_cast<size_t>(Command("give-up"))]);
}

TEST_F(KeysTest, ResetPutsEveryCommandBackAndEmptiesTheSection) {
  ChangeKey(p, Command("launch"), A);
  ChangeKey(p, Command("give-up"), B);
  ResetKeys(p);
  EXPECT_EQ(p.Prefs.KeyMap, IdentityKeyMap());
  EXPECT_FALSE(p.Keys.Remapped);
  EXPECT_EQ(Stored("launch"), "(none)");
  EXPECT_EQ(Stored("give-up"), "(none)");
  EXPECT_NE(t.Trace().find("settings keys launch (removed)"), std::string::npos);
  EXPECT_EQ(SeenFor(Key::Escape), std::vector<int>{Key::Escape});
}

TEST_F(KeysTest, TheStoredKeysAreLoadedAndADamagedValueFallsBackWithOneMessage) {
  struct Case {
    std::vector<SettingWrite> stored;
    std::vector<std::pair<const char*, uint8_t>> keys;  // commands and the keys they load on
    std::vector<const char*> reset;                      // named in the one message
  };
  const std::vector<Case> cases = {
      {{}, {{"launch", Key::Space}}, {}},
      {{{"keys", "launch", "30"}}, {{"launch", A}}, {}},
      {{{"keys", "launch", "a"}}, {{"launch", A}}, {}},  // a key's name, as keys files spell it
      {{{"keys", "launch", "64"}, {"keys", "score", "30"}}, {{"launch", Key::F6}, {"score", A}}, {}},
      {{{"keys", "launch", "banana"}}, {{"launch", Key::Space}}, {"launch"}},
      {{{"keys", "launch", "300"}, {"keys", "pause", "210"}, {"keys", "tilt", "58"}},
       {{"launch", Key::Space}, {"pause", Key::F8}, {"tilt", Key::T}},
       {"launch", "pause", "tilt"}},
      {{{"keys", "launch", "56"}}, {{"launch", Key::Space}}, {"launch"}},   // Alt
      {{{"keys", "launch", "203"}}, {{"launch", Key::Space}}, {"launch"}},  // a flipper's key
      // Two on one key: the one moved later in the list goes back.
      {{{"keys", "launch", "30"}, {"keys", "pause", "30"}}, {{"launch", A}, {"pause", Key::F8}}, {"pause"}},
      // Onto a key whose command stayed: the one moved goes back.
      {{{"keys", "launch", "64"}}, {{"launch", Key::Space}, {"score", Key::F6}}, {"launch"}},
      {{{"keys", "no-such-command", "30"}}, {{"launch", Key::Space}}, {}},
  };
  for (const Case& c : cases) {
    test::TestProgram run;
    InitKeyboard(run.p);
    if (!c.stored.empty()) WriteSettings(run.p, c.stored);
    LoadKeys(run.p);
    const KeyAssignment keys = CurrentKeys(run.p);
    std::string label;
    for (const SettingWrite& w : c.stored) label += w.key + "=" + w.value + " ";
    for (const auto& [name, key] : c.keys) {
      EXPECT_EQ(keys[static_cast<size_t>(Command(name))], key) << label << name;
    }
    const std::vector<std::string>& messages = run.platform.Messages();
    if (c.reset.empty()) {
      EXPECT_TRUE(messages.empty()) << label;
      continue;
    }
    ASSERT_EQ(messages.size(), 1u) << label;
    for (const char* name : c.reset) {
      EXPECT_NE(messages[0].find(name), std::string::npos) << label << messages[0];
      // The damaged value leaves the store, so the message is not shown again.
      EXPECT_EQ(ReadSetting(run.p, "keys", name, "(none)"), "(none)") << label << name;
    }
  }
}

TEST_F(KeysTest, EveryKeyThatMayBeChosenHasAName) {
  // Letters and digits are the clips the game has for them; the keypad's digits add a word.
  EXPECT_EQ(KeyNameClips(A), std::vector<std::string>{"letter_A.wav"});
  EXPECT_EQ(KeyNameClips(11), std::vector<std::string>{"numbers/zero.wav"});
  EXPECT_EQ(KeyNameClips(2), std::vector<std::string>{"numbers/1.wav"});
  EXPECT_EQ(KeyNameClips(76), (std::vector<std::string>{"Menu/Keys/key_keypad.wav", "numbers/5.wav"}));
  EXPECT_EQ(KeyNameClips(F9), std::vector<std::string>{"Menu/Keys/key_f9.wav"});
  for (const KeyCommand& command : KeyCommands()) {
    EXPECT_FALSE(KeyNameClips(command.key).empty()) << command.name;
  }
  for (uint8_t k : {Key::LAlt, Key::RAlt, Key::LShift, Key::RShift, Insert, CapsLock}) {
    EXPECT_TRUE(KeyNameClips(k).empty()) << int{k};
  }
  // Every clip is a sound of the build.
  for (int k = 1; k < 256; ++k) {
    for (const std::string& clip : KeyNameClips(static_cast<uint8_t>(k))) {
      EXPECT_TRUE(std::filesystem::exists(test::ProgramDir() / "sounds" / clip)) << clip;
    }
  }
  for (const KeyCommand& command : KeyCommands()) {
    EXPECT_TRUE(std::filesystem::exists(test::ProgramDir() / "sounds" / command.phrase)) << command.phrase;
  }
}

}  // namespace
}  // namespace zem
