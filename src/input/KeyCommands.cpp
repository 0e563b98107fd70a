/*
 * Converts between two forms of the player's keys: an assignment, one physical key per command,
 * and a map from physical codes to the codes the game tests. The map in p.Prefs.KeyMap is the form
 * in play, and the assignment is worked out from it when needed. Loading and changing keys both
 * edit an assignment, check it against the command table, and hand the map built from it to
 * SetKeyMap.
 */
#include "input/KeyCommands.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "input/GameInput.h"
#include "platform/KeysFile.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "settings/Preferences.h"
#include "settings/Registry.h"

namespace zem {

namespace {

constexpr const char* KeysSection = "keys";

// Key codes that only this file names.
namespace Code {
inline constexpr uint8_t CapsLock = 58;
inline constexpr uint8_t Insert = 210;
}  // namespace Code

// A command's position here is its number in KeyAssignment and KeyCheck. The key codes must all
// differ: two commands sharing a default would keep the clash loop in LoadKeys running for ever.
constexpr std::array<KeyCommand, KeyCommandCount> Commands{{
    {"left-flipper", "Menu/Keys/left_flipper_menus.wav", Key::Left, true},
    {"left-flipper-2", "Menu/Keys/left_flipper_2.wav", Key::LCtrl, true},
    {"right-flipper", "Menu/Keys/right_flipper_menus.wav", Key::Right, true},
    {"right-flipper-2", "Menu/Keys/right_flipper_2.wav", Key::RCtrl, true},
    {"launch", "Menu/Keys/launch.wav", Key::Space, true},
    {"ambience-off", "Menu/Keys/ambience_off.wav", Key::F1, true},
    {"ambience-quieter", "Menu/Keys/ambience_quieter.wav", Key::F2, true},
    {"ambience-louder", "Menu/Keys/ambience_louder.wav", Key::F3, true},
    {"ambience-full", "Menu/Keys/ambience_full.wav", Key::F4, true},
    {"repeat-letter", "Menu/Keys/repeat_letter.wav", Key::F5, true},
    {"score", "Menu/Keys/score.wav", Key::F6, true},
    {"balls-left", "Menu/Keys/balls_left.wav", Key::F7, true},
    {"pause", "Menu/Keys/pause.wav", Key::F8, true},
    {"key-list", "Menu/Keys/key_list.wav", Key::F9, true},
    {"repeat", "Menu/Keys/repeat.wav", Key::F10, true},
    {"skip-speech", "Menu/Keys/skip_speech.wav", Key::F12, true},
    {"tilt", "Menu/Keys/tilt.wav", Key::T, true},
    {"give-up", "Menu/Keys/give_up.wav", Key::Escape, true},
    {"up", "Menu/Keys/up.wav", Key::Up, false},
    {"down", "Menu/Keys/down.wav", Key::Down, false},
    {"first", "Menu/Keys/first.wav", Key::Home, false},
    {"last", "Menu/Keys/last.wav", Key::End, false},
    {"select", "Menu/Keys/select.wav", Key::Enter, false},
}};

// The keys with a name of their own (letters, main-row digits and keypad digits are named from
// the clips the game has for them).
struct NamedKey {
  uint8_t code;
  const char* clip;
};
// An entry here also makes its key choosable, because RefusalAlone refuses a key for which
// KeyNameClips finds no clip.
constexpr NamedKey NamedKeys[] = {
    {1, "Menu/Keys/key_escape.wav"},      {14, "Menu/Keys/key_backspace.wav"},
    {15, "Menu/Keys/key_tab.wav"},        {28, "Menu/Keys/key_enter.wav"},
    {29, "Menu/Keys/key_left_control.wav"}, {57, "Menu/Keys/key_space.wav"},
    {59, "Menu/Keys/key_f1.wav"},         {60, "Menu/Keys/key_f2.wav"},
    {61, "Menu/Keys/key_f3.wav"},         {62, "Menu/Keys/key_f4.wav"},
    {63, "Menu/Keys/key_f5.wav"},         {64, "Menu/Keys/key_f6.wav"},
    {65, "Menu/Keys/key_f7.wav"},         {66, "Menu/Keys/key_f8.wav"},
    {67, "Menu/Keys/key_f9.wav"},         {68, "Menu/Keys/key_f10.wav"},
    {74, "Menu/Keys/key_keypad_minus.wav"}, {78, "Menu/Keys/key_keypad_plus.wav"},
    {87, "Menu/Keys/key_f11.wav"},        {88, "Menu/Keys/key_f12.wav"},
    {156, "Menu/Keys/key_keypad_enter.wav"}, {157, "Menu/Keys/key_right_control.wav"},
    {199, "Menu/Keys/key_home.wav"},      {200, "Menu/Keys/key_up.wav"},
    {201, "Menu/Keys/key_page_up.wav"},   {203, "Menu/Keys/key_left.wav"},
    {205, "Menu/Keys/key_right.wav"},     {207, "Menu/Keys/key_end.wav"},
    {208, "Menu/Keys/key_down.wav"},      {209, "Menu/Keys/key_page_down.wav"},
    {211, "Menu/Keys/key_delete.wav"},
};

// The keypad's digit keys, 0..9.
constexpr uint8_t KeypadDigits[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};

// The flippers' own keys, which the tables bind; no other command may take them.
bool IsFlipperKey(uint8_t key) {
  return key == Key::Left || key == Key::Right || key == Key::LCtrl || key == Key::RCtrl;
}

std::string DigitClip(int digit) {
  return digit == 0 ? "numbers/zero.wav" : "numbers/" + std::to_string(digit) + ".wav";
}

// The letter of a letter key, or 0.
char LetterOf(uint8_t key) {
  constexpr std::string_view rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  constexpr uint8_t starts[] = {16, 30, 44};
  for (size_t r = 0; r < 3; ++r) {
    // Codes run on without a gap along each row, so the offset from the row's start picks the
    // letter: 31 - 30 = 1 gives S.
    if (key >= starts[r] && key < starts[r] + rows[r].size()) return rows[r][key - starts[r]];
  }
  return 0;
}

// The key code a stored value names: a decimal code, or a key name as keys files spell them.
std::optional<uint8_t> StoredKey(const std::string& text) {
  // all_of is true for an empty text, hence the separate test. Text made only of digits is a code,
  // so "1" means Escape and not the digit key.
  if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int64_t code = ParseWhole(text, 1, 255, 0);
    // 0 lies outside the accepted 1..255, so it can stand for a number that names no key.
    if (code == 0) return std::nullopt;
    return static_cast<uint8_t>(code);
  }
  return platform::KeyCodeByName(text);
}

// Whether command may have the key whatever the other commands are on.
KeyCheck RefusalAlone(int command, uint8_t key) {
  // Tested first because neither key has a clip: the next test would refuse them as NotChoosable
  // and lose the real reason.
  if (key == Code::Insert || key == Code::CapsLock) return {KeyRefusal::ScreenReader, -1};
  if (KeyNameClips(key).empty()) return {KeyRefusal::NotChoosable, -1};
  // Holds even after the flipper has moved away: launch may not have Left, and the answer names
  // left-flipper, whose own key it is.
  if (IsFlipperKey(key) && Commands[static_cast<size_t>(command)].key != key) {
    return {KeyRefusal::Taken, CommandOfKey(key)};
  }
  return {};
}

}  // namespace

std::span<const KeyCommand> KeyCommands() { return Commands; }

int CommandOfKey(uint8_t key) {
  for (size_t c = 0; c < Commands.size(); ++c) {
    if (Commands[c].key == key) return static_cast<int>(c);
  }
  return -1;
}

KeyAssignment DefaultAssignment() {
  KeyAssignment keys{};
  for (size_t c = 0; c < Commands.size(); ++c) keys[c] = Commands[c].key;
  return keys;
}

// Clears the own keys of all moved commands before placing any. With pause on F9 (67) and key-list
// on F8 (66), a single pass would set map[67] = 66 for pause and then wipe it while clearing
// key-list's own key.
KeyCodeMap KeyMapOf(const KeyAssignment& keys) {
  KeyCodeMap map = IdentityKeyMap();
  for (size_t c = 0; c < Commands.size(); ++c) {
    if (keys[c] != Commands[c].key) map[Commands[c].key] = 0;
  }
  for (size_t c = 0; c < Commands.size(); ++c) {
    // 0 means that no key reaches the command, so there is no entry to write.
    if (keys[c] != 0) map[keys[c]] = Commands[c].key;
  }
  return map;
}

KeyAssignment AssignmentOf(const KeyCodeMap& map) {
  KeyAssignment keys{};
  for (size_t c = 0; c < Commands.size(); ++c) {
    // A command on its own key is found there first.
    if (map[Commands[c].key] == Commands[c].key) {
      keys[c] = Commands[c].key;
      continue;
    }
    // Starts at 1 because 0 stands for no key; if several keys act as the command, the lowest code
    // is taken.
    for (size_t k = 1; k < map.size(); ++k) {
      if (map[k] == Commands[c].key) {
        keys[c] = static_cast<uint8_t>(k);
        break;
      }
    }
  }
  return keys;
}

KeyCheck CheckKey(const KeyAssignment& keys, int command, uint8_t physicalKey) {
  for (size_t c = 0; c < Commands.size(); ++c) {
    // The command's own entry is skipped, so choosing the key it is already on is no clash.
    if (static_cast<int>(c) != command && keys[c] == physicalKey) return {KeyRefusal::Taken, static_cast<int>(c)};
  }
  return RefusalAlone(command, physicalKey);
}

std::vector<std::string> KeyNameClips(uint8_t key) {
  if (const char letter = LetterOf(key); letter != 0) return {std::string("letter_") + letter + ".wav"};
  // The main row runs 1..9 and then 0: code 2 is digit 1, code 10 is digit 9 and code 11 is digit
  // 0.
  if (key >= 2 && key <= 11) return {DigitClip(key == 11 ? 0 : key - 1)};
  for (int d = 0; d < 10; ++d) {
    // Two clips, so that keypad 1 (code 79) is told apart from the 1 of the main row.
    if (KeypadDigits[d] == key) return {"Menu/Keys/key_keypad.wav", DigitClip(d)};
  }
  for (const NamedKey& named : NamedKeys) {
    if (named.code == key) return {named.clip};
  }
  return {};
}

KeyAssignment CurrentKeys(const Program& p) { return AssignmentOf(p.Prefs.KeyMap); }

uint8_t PhysicalKeyOf(const Program& p, uint8_t gameKey) {
  const KeyCodeMap& map = p.Prefs.KeyMap;
  // In the map 0 marks a key that acts as nothing, so it must not be searched for as a game key.
  if (gameKey == 0) return 0;
  if (map[gameKey] == gameKey) return gameKey;
  for (size_t k = 1; k < map.size(); ++k) {
    if (map[k] == gameKey) return static_cast<uint8_t>(k);
  }
  return 0;
}

void LoadKeys(Program& p) {
  KeyAssignment keys = DefaultAssignment();
  std::array<bool, KeyCommandCount> moved{};
  std::vector<std::string> damaged;
  for (size_t c = 0; c < Commands.size(); ++c) {
    const std::string text = ReadSetting(p, KeysSection, Commands[c].name, "");
    // A command without a stored value stays on its own key and is not reported.
    if (text.empty()) continue;
    const std::optional<uint8_t> key = StoredKey(text);
    // Alone, the key must be one the command may have; clashes are settled below.
    if (!key || RefusalAlone(static_cast<int>(c), *key).refusal != KeyRefusal::None) {
      damaged.push_back(Commands[c].name);
      continue;
    }
    keys[c] = *key;
    moved[c] = *key != Commands[c].key;
  }
  // Two commands on one key: the later moved one (or, when it stayed, the one moved onto its key)
  // goes back to its own key, until no key has two commands.
  for (bool clash = true; clash;) {
    clash = false;
    for (size_t a = 0; a < Commands.size() && !clash; ++a) {
      for (size_t b = a + 1; b < Commands.size() && !clash; ++b) {
        if (keys[a] != keys[b]) continue;
        // Going back can cause a new clash, so the search starts again. With launch stored on F8
        // and pause on F9, pause meets key-list and returns to F8, where it meets launch, which
        // then returns to Space. Each round turns one moved flag off and none on, so the loop
        // ends.
        const size_t back = moved[b] ? b : a;
        keys[back] = Commands[back].key;
        moved[back] = false;
        damaged.push_back(Commands[back].name);
        clash = true;
      }
    }
  }
  // Set before the early return, so the map takes effect whether or not some values were damaged.
  SetKeyMap(p, KeyMapOf(keys));
  if (damaged.empty()) return;
  std::string names;
  for (const std::string& name : damaged) {
    // Removing the value keeps the next load from reporting it again.
    RemoveSetting(p, KeysSection, name);
    names += (names.empty() ? "" : ", ") + name;
  }
  p.Platform.MessageBox("The settings' [keys] section held keys that cannot be used (" + names +
                        "); those commands are back on their own keys.");
}

KeyCheck ChangeKey(Program& p, int command, uint8_t physicalKey) {
  KeyAssignment keys = CurrentKeys(p);
  const KeyCheck check = CheckKey(keys, command, physicalKey);
  // A refusal leaves both the store and the map untouched.
  if (check.refusal != KeyRefusal::None) return check;
  const KeyCommand& moved = Commands[static_cast<size_t>(command)];
  keys[static_cast<size_t>(command)] = physicalKey;
  if (physicalKey == moved.key) {
    RemoveSetting(p, KeysSection, moved.name);
  } else {
    // Stored as a decimal code, which StoredKey reads back.
    WriteSetting(p, KeysSection, moved.name, std::to_string(physicalKey));
  }
  // The map is rebuilt from the whole assignment, which also frees the key the command was on
  // before.
  SetKeyMap(p, KeyMapOf(keys));
  return check;
}

void ResetKeys(Program& p) {
  // Clearing the map alone would not last: a later LoadKeys would bring the stored keys back.
  RemoveSection(p, KeysSection);
  SetKeyMap(p, IdentityKeyMap());
}

}  // namespace zem
