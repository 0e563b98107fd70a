// Module Menu: the menu sounds every menu shares, the conventions of their wait loops, and the
// main menu, the program's top level.
#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "game/Startup.h"
#include "sound/MenuState.h"

namespace zem {

struct Program;

// The program's version, spoken by V in the main menu.
struct VersionRecord {
  int32_t Major;
  int32_t Minor;
  int32_t Revision;
};
inline constexpr VersionRecord ProgramVersion{ZEM_VERSION_MAJOR, ZEM_VERSION_MINOR,
                                               ZEM_VERSION_PATCH};


// Lowers MenuLoop to -2000 (which false) or BuildLoop to -1000 (which true).
void DuckMenuLoop(Program& p, bool which);
// Gives MenuLoop (false) or BuildLoop (true) its full volume back.
void RestoreMenuLoop(Program& p, bool which);
// Plays MenuLoop looping from where its cursor stands.
void StartMenuLoop(Program& p);
// Stops MenuLoop.
void StopMenuLoop(Program& p);
// Yields. Fades MenuLoop (false) or BuildLoop (true) to silence over two seconds, 350 every
// 200 ms, and leaves it at -10000 without stopping it; returns when the fade is done.
void FadeOutMenuLoop(Program& p, bool which);
// Yields. Fades loop down by step every stepMs until more than durationMs have passed; the
// attenuation starts at 0. Used by the table selection's closing fades.
void FadeLoop(Program& p, SoundHandle& loop, uint32_t durationMs, int32_t step, uint32_t stepMs);

// Yields. One pass of a menu's wait loop: PollKeyboard, ReadTypedKey, Yield. Answers the typed
// letter or digit ("" when none).
std::string MenuPass(Program& p);
// The keys a menu that jumps by letter acts on, besides the fixed phrase cut keys: every letter
// and digit, Home and End. The main menu, the table selection and the options menu cut their
// phrases with them.
std::bitset<256> LetterMenuKeys(const Program& p);
// The trace line "menu <name> <item>", written when a menu opens and whenever its current item
// changes (names: main, tables, options, descriptions, scores).
void TraceMenu(Program& p, std::string_view name, int item);
// The item before item in a menu of last + 1 items, wrapping from the first to the last.
int PreviousItem(int item, int last);
// The item after item, wrapping from the last to the first.
int NextItem(int item, int last);

// Yields. Announces a main menu item: duck, the click, the item's phrase (none above 3), restore.
void SpeakMainMenuItem(Program& p, uint8_t item);
// Yields. Runs the main menu until the player leaves the program through its exit sequence; never
// returns.
[[noreturn]] void MainMenu(Program& p);

}  // namespace zem
