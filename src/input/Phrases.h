// The phrase players: a phrase through the shared voice channel that waits for its end while
// the keyboard may cut it short (the menu keys, F12 in a game).
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

namespace zem {

struct Program;

// Gives a menu's keys to the phrases it plays, for the scope's life; the enclosing menu's keys
// are back when it ends.
class MenuCutKeys {
 public:
  MenuCutKeys(Program& p, const std::bitset<256>& keys);
  ~MenuCutKeys();
  MenuCutKeys(const MenuCutKeys&) = delete;
  MenuCutKeys& operator=(const MenuCutKeys&) = delete;

 private:
  Program& p_;
  std::bitset<256> outer_;
};

// Yields. Plays "sounds\" + fileName through VoiceChannel and returns when it ends or a key cuts
// it: Enter, Escape, left Ctrl, Space or an arrow down, or a key of the running menu newly pressed.
void PlayMenuSound(Program& p, const std::string& fileName);
// Yields. The same for "Tables\" + fileName (the spoken table titles), or for fileName in
// p.Table.TablesFolder when a table folder of its own is set.
void PlayTableSound(Program& p, const std::string& fileName);
// Yields. Plays path (relative to the program folder) through VoiceChannel; with wait, returns when
// it has ended or F12 skipped it. volume above 0 is set to 0 in the caller's variable.
void PlaySound(Program& p, const std::string& path, int16_t pan, bool wait, int16_t& volume);

}  // namespace zem
