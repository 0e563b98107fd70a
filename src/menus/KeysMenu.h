// The settings menu's rows for the player's keys: the list of the keys of play, the menu that moves
// a command to another key, and the reset of every key.
#pragma once

#include <cstdint>

namespace zem {

struct Program;

// Yields. Speaks a command and the key it is on: its name, then the key's name.
void SpeakCommandKey(Program& p, int command);
// Yields. The "Keys" row: every in-game command with its key, one item at a time (Up, Down, Home,
// End), Escape back. Trace "menu keys <item>".
void KeyListMenu(Program& p);
// Yields. The "Change keys" row: Up, Down, Home, End through every command; Enter asks for the
// command's new key and waits for it (the key that acts as Escape cancels); the change is checked,
// spoken and stored at once. Escape back. Trace "menu change-keys <item>".
void ChangeKeysMenu(Program& p);
// Yields. The "Reset all keys" row: every command back on its own key, and says so.
void ResetAllKeys(Program& p);

}  // namespace zem
