#include "menus/KeysMenu.h"

#include <array>
#include <string>
#include <vector>

#include "input/GameInput.h"
#include "input/KeyCommands.h"
#include "input/Phrases.h"
#include "menus/Menu.h"
#include "program/Program.h"
#include "settings/Preferences.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"

namespace zem {

namespace {

// Yields. The phrases over the lowered menu loop (after the click of a new item when click),
// each after the first only when the one before was heard to its end.
void SpeakChain(Program& p, const std::vector<std::string>& phrases, bool click = false) {
  DuckMenuLoop(p, false);
  if (click) p.Menu.MenuSelectSound.Play(0);
  for (size_t i = 0; i < phrases.size(); ++i) {
    if (i > 0 && p.Sound.SoundInterrupted) break;
    PlayMenuSound(p, phrases[i]);
  }
  RestoreMenuLoop(p, false);
}

std::vector<std::string> KeyName(uint8_t physicalKey) {
  std::vector<std::string> name = KeyNameClips(physicalKey);
  if (name.empty()) name.emplace_back("Menu/Keys/no_key.wav");
  return name;
}

// The keys of a list of items: Up, Down, Home, End move, Escape leaves.
KeySet ListKeys() {
  KeySet keys;
  for (uint8_t k : {Key::Up, Key::Down, Key::Home, Key::End, Key::Escape, Key::Enter}) keys.set(k);
  return keys;
}

// Yields. A list of items (commands by their index) that Up, Down, Home and End move through,
// wrapping; each item is spoken by SpeakCommandKey. enter, when there is one, acts on the current
// item. Returns on Escape.
template <class Enter>
void CommandList(Program& p, const char* traceName, const std::vector<int>& commands, Enter enter) {
  const MenuCutKeys cut(p, ListKeys());
  const int last = static_cast<int>(commands.size()) - 1;
  int item = 0;
  TraceMenu(p, traceName, item);
  SpeakCommandKey(p, commands[0]);
  auto moveTo = [&](int next) {
    if (next != item) TraceMenu(p, traceName, next);
    item = next;
    SpeakCommandKey(p, commands[static_cast<size_t>(item)]);
  };
  for (;;) {
    PollKeyboard(p);
    Yield(p);
    if (KeyPressedOnce(p, Key::Up)) moveTo(PreviousItem(item, last));
    if (KeyPressedOnce(p, Key::Down)) moveTo(NextItem(item, last));
    if (KeyPressedOnce(p, Key::Home)) moveTo(0);
    if (KeyPressedOnce(p, Key::End)) moveTo(last);
    if (KeyPressedOnce(p, Key::Enter)) enter(commands[static_cast<size_t>(item)]);
    if (KeyPressedOnce(p, Key::Escape)) return;
  }
}

// Every key the game sees down now is held: the key that answered a question acts no further.
void HoldDownKeys(Program& p) {
  for (size_t k = 0; k < 256; ++k) {
    if (KeyDown(p, static_cast<uint8_t>(k))) p.Keys.KeyHeld[k] = true;
  }
}

// Yields. Asks for the key of command and moves the command there when it may go.
void AskForKey(Program& p, int command) {
  const KeyCommand& asked = KeyCommands()[static_cast<size_t>(command)];
  // The keys down when the question starts are not its answer until pressed again.
  std::array<bool, 256> wasDown{};
  for (size_t k = 0; k < 256; ++k) wasDown[k] = PhysicalKeyDown(p, static_cast<uint8_t>(k));
  {
    const MenuCutKeys cut(p, KeySet().set());
    SpeakChain(p, {"Menu/Keys/press_key_for.wav", asked.phrase});
  }
  uint8_t pressed = 0;
  while (pressed == 0) {
    Yield(p);
    PollKeyboard(p);
    for (size_t k = 1; k < 256 && pressed == 0; ++k) {
      const bool down = PhysicalKeyDown(p, static_cast<uint8_t>(k));
      if (down && !wasDown[k]) pressed = static_cast<uint8_t>(k);
      wasDown[k] = down;
    }
  }
  HoldDownKeys(p);
  const MenuCutKeys cut(p, ListKeys());
  if (p.Prefs.KeyMap[pressed] == Key::Escape) {
    SpeakChain(p, {"Menu/Keys/cancelled.wav"});
    return;
  }
  const KeyCheck check = ChangeKey(p, command, pressed);
  switch (check.refusal) {
    case KeyRefusal::None:
      // The keys down now read through the new map, and act no further either.
      PollKeyboard(p);
      HoldDownKeys(p);
      {
        std::vector<std::string> phrases{asked.phrase, "Menu/Keys/now_on.wav"};
        for (std::string& clip : KeyName(pressed)) phrases.push_back(std::move(clip));
        SpeakChain(p, phrases);
      }
      return;
    case KeyRefusal::Taken:
      SpeakChain(p, {"Menu/Keys/taken_by.wav", KeyCommands()[static_cast<size_t>(check.command)].phrase});
      return;
    case KeyRefusal::ScreenReader:
      SpeakChain(p, {"Menu/Keys/screen_reader.wav"});
      return;
    case KeyRefusal::NotChoosable:
      SpeakChain(p, {"Menu/Keys/not_choosable.wav"});
      return;
  }
}

}  // namespace

void SpeakCommandKey(Program& p, int command) {
  const KeyCommand& c = KeyCommands()[static_cast<size_t>(command)];
  std::vector<std::string> phrases{c.phrase};
  for (std::string& clip : KeyName(PhysicalKeyOf(p, c.key))) phrases.push_back(std::move(clip));
  SpeakChain(p, phrases, true);
}

void KeyListMenu(Program& p) {
  std::vector<int> commands;
  for (size_t c = 0; c < KeyCommands().size(); ++c) {
    if (KeyCommands()[c].inGame) commands.push_back(static_cast<int>(c));
  }
  CommandList(p, "keys", commands, [](int) {});
}

void ChangeKeysMenu(Program& p) {
  std::vector<int> commands;
  for (size_t c = 0; c < KeyCommands().size(); ++c) commands.push_back(static_cast<int>(c));
  CommandList(p, "change-keys", commands, [&p](int command) { AskForKey(p, command); });
}

void ResetAllKeys(Program& p) {
  ResetKeys(p);
  SpeakChain(p, {"Menu/Keys/keys_reset.wav"});
}

}  // namespace zem
