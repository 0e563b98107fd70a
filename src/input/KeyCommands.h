// The player's keys: every command of the game with the key it comes on, the keys a command may be
// moved to, and the map from the keys pressed to the keys the game sees. The settings store keeps
// the moved commands in its [keys] section (command name = key code); every other command stays on
// its own key. The map is applied where the keyboard is read (PollKeyboard), so everything that
// tests a key, a table's own keys included, sees the player's keys.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zem {

struct Program;

// One command of the game.
struct KeyCommand {
  const char* name;    // its key in the store's [keys] section
  const char* phrase;  // its spoken name, relative to the sounds folder
  uint8_t key;         // the key code the game tests for it, which is also its default key
  bool inGame;         // one of the keys of play (the list F9 speaks and the Keys row reads)
};

// Every command, in the order the menus list them: the in-game commands first, then the keys that
// only the menus use.
std::span<const KeyCommand> KeyCommands();
inline constexpr size_t KeyCommandCount = 23;
// The command whose default key is key, or -1.
int CommandOfKey(uint8_t key);

// The physical key of every command, in the order of KeyCommands.
using KeyAssignment = std::array<uint8_t, KeyCommandCount>;
// Physical key code -> the key code the game sees; 0 sees nothing.
using KeyCodeMap = std::array<uint8_t, 256>;

// Every command on its own key.
KeyAssignment DefaultAssignment();
// The map of an assignment: a command moved to key X makes X act as the command's own key; the
// command's own key then acts as nothing, unless another command was moved onto it. Every key that
// no command is moved to or from stays itself.
KeyCodeMap KeyMapOf(const KeyAssignment& keys);
// The assignment a map stands for (the inverse of KeyMapOf); 0 for a command no key reaches.
KeyAssignment AssignmentOf(const KeyCodeMap& map);

// Why a key cannot be given to a command.
enum class KeyRefusal : uint8_t {
  None,          // it can
  Taken,         // another command is on it, or it is a flipper's own key (Left, Right, the
                 // Control keys), which the tables bind: by refusal.command
  ScreenReader,  // Insert or Caps Lock: the screen reader's keys
  NotChoosable,  // a key without a spoken name (Alt, Shift, the system keys, ...)
};
struct KeyCheck {
  KeyRefusal refusal = KeyRefusal::None;
  int command = -1;  // with Taken: the command that has the key
};
// Whether command may be moved to the physical key under keys.
KeyCheck CheckKey(const KeyAssignment& keys, int command, uint8_t physicalKey);

// The clips that name a key, relative to the sounds folder (a letter and a digit are the letter
// and number clips the game already has); empty for a key a player cannot choose.
std::vector<std::string> KeyNameClips(uint8_t key);

// The assignment in play (from p.Prefs.KeyMap).
KeyAssignment CurrentKeys(const Program& p);
// The physical key that acts as the game's key code, or 0 when none does.
uint8_t PhysicalKeyOf(const Program& p, uint8_t gameKey);

// Reads the [keys] section into p.Prefs.KeyMap. A value that is not a key code the command may
// have (or that clashes with another) puts its command back on its own key and is removed from
// the store; one message names every command so reset.
void LoadKeys(Program& p);
// Moves command to physicalKey when CheckKey allows it, stores it at once (a command back on its
// own key leaves the store) and makes the map take effect; answers the check.
KeyCheck ChangeKey(Program& p, int command, uint8_t physicalKey);
// Every command back on its own key: clears the store's [keys] section and the map.
void ResetKeys(Program& p);

}  // namespace zem
