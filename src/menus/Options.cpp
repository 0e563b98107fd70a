#include "menus/Options.h"

#include <string>

#include "game/GameSettings.h"
#include "game/GameState.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "menus/Menu.h"
#include "menus/SoundDescriptions.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "scoreboard/Krs.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"

namespace zem {

namespace {

constexpr uint8_t LastItem = OptionItem::Exit;

// BuildLoop's fade-in: from -4,500, a step of 350 every 200 ms over two seconds, the first step
// setting -3,150.
constexpr int32_t FadeInStart = -4500;
constexpr int32_t FadeInBase = -3500;
constexpr int32_t FadeInStep = 350;
constexpr uint32_t FadeInStepMs = 200;
constexpr uint32_t FadeInMs = 2000;

void FadeInBuildLoop(Program& p) {
  SoundHandle& loop = p.Menu.BuildLoop;
  loop.SetVolume(FadeInStart);
  loop.SetCurrentPosition(0);
  loop.Play(PlayLooping);
  const uint32_t start = p.Platform.Ticks();
  uint32_t lastStep = start;
  int32_t total = 0;
  while (p.Platform.Ticks() - start <= FadeInMs) {
    Yield(p);
    if (p.Platform.Ticks() - lastStep > FadeInStepMs) {
      lastStep = p.Platform.Ticks();
      total += FadeInStep;
      loop.SetVolume(total + FadeInBase);
    }
  }
}

// The value phrase of a two-valued setting; empty for a value that has none.
const char* ValuePhrase(uint8_t value, const char* zero, const char* one) {
  if (value == 0) return zero;
  if (value == 1) return one;
  return nullptr;
}

// Toggles a two-valued setting (anything but 1 becomes 1), stores the table's settings and says
// the new value over the lowered BuildLoop. The store is written before the phrase, so a window
// closed while it plays does not lose the change.
void ToggleSetting(Program& p, uint8_t& value, const char* zeroPhrase, const char* onePhrase) {
  if (value == 1) {
    value = 0;
  } else {
    value = 1;
  }
  SaveSettings(p);
  DuckMenuLoop(p, true);
  PlayMenuSound(p, value == 0 ? zeroPhrase : onePhrase);
  RestoreMenuLoop(p, true);
}

// The item a typed character selects; any other character keeps the current item.
uint8_t ItemForLetter(const std::string& c, uint8_t current) {
  if (c == "E" || c == "X") return OptionItem::Exit;
  if (c == "G") return current == OptionItem::GameSpeed ? OptionItem::GameMode : OptionItem::GameSpeed;
  if (c == "H") return OptionItem::HighScores;
  if (c == "P") return OptionItem::Play;
  if (c == "S") return OptionItem::SoundDescriptions;
  return current;
}

// The sound descriptions, opened with BuildLoop faded out; the transition effect brings the loop
// back lowered, and it is restored once the effect has ended.
void OpenSoundDescriptions(Program& p) {
  FadeOutMenuLoop(p, true);
  SoundDescriptions(p);
  p.Menu.SfxSound.Play(0);
  DuckMenuLoop(p, true);
  while (p.Menu.SfxSound.GetStatus() & StatusPlaying) Yield(p);
  RestoreMenuLoop(p, true);
}

}  // namespace

void SpeakOptionItem(Program& p, uint8_t item) {
  const GameState& g = p.Game;
  DuckMenuLoop(p, true);
  p.Menu.MenuSelectSound.Play(0);
  // Each later phrase plays only when the one before was heard to its end.
  auto then = [&p](const char* phrase) {
    if (phrase != nullptr && !p.Sound.SoundInterrupted) PlayMenuSound(p, phrase);
  };
  switch (item) {
    case OptionItem::Play:
      PlayMenuSound(p, "Menu\\play.wav");
      break;
    case OptionItem::GameSpeed:
      PlayMenuSound(p, "Menu\\gamespeed.wav");
      then("Menu\\beep.wav");
      then(ValuePhrase(g.GameSpeed, "Menu\\normal.wav", "Menu\\insane.wav"));
      break;
    case OptionItem::GameMode:
      PlayMenuSound(p, "Menu\\gamemode.wav");
      then("Menu\\beep.wav");
      then(ValuePhrase(g.GameMode, "Menu\\accessible.wav", "Menu\\classic.wav"));
      break;
    case OptionItem::HighScores:
      PlayMenuSound(p, "Menu\\highscores.wav");
      break;
    case OptionItem::SoundDescriptions:
      PlayMenuSound(p, "Menu\\sounddesc.wav");
      break;
    case OptionItem::Exit:
      PlayMenuSound(p, "Menu\\exit.wav");
      break;
    default:
      break;
  }
  RestoreMenuLoop(p, true);
}

bool OptionsMenu(Program& p) {
  GameState& g = p.Game;
  FadeInBuildLoop(p);
  LoadSettings(p);

  uint8_t item = OptionItem::Play;
  TraceMenu(p, "options", item);
  const MenuCutKeys keys(p, LetterMenuKeys(p));
  DuckMenuLoop(p, true);
  PlayMenuSound(p, "Menu\\to_menu.wav");
  if (!p.Sound.SoundInterrupted) PlayMenuSound(p, "Menu\\selectitem.wav");
  if (!p.Sound.SoundInterrupted) SpeakOptionItem(p, item);
  RestoreMenuLoop(p, true);

  auto moveTo = [&](uint8_t next) {
    if (next != item) TraceMenu(p, "options", next);
    item = next;
    SpeakOptionItem(p, item);
  };

  bool play = false;
  bool more = true;
  while (more) {
    const std::string typed = MenuPass(p);

    if (KeyPressedOnce(p, Key::Up)) moveTo(item == 0 ? LastItem : item - 1);
    if (KeyPressedOnce(p, Key::Down)) moveTo(item >= LastItem ? 0 : item + 1);
    if (KeyPressedOnce(p, Key::Home)) moveTo(OptionItem::Play);
    if (KeyPressedOnce(p, Key::End)) moveTo(OptionItem::Exit);
    if (KeyPressedOnce(p, Key::Enter)) {
      switch (item) {
        case OptionItem::Play:
          more = false;
          play = true;
          break;
        case OptionItem::GameSpeed:
          ToggleSetting(p, g.GameSpeed, "Menu\\normal.wav", "menu\\insane.wav");
          break;
        case OptionItem::GameMode:
          ToggleSetting(p, g.GameMode, "Menu\\accessible.wav", "menu\\classic.wav");
          break;
        case OptionItem::HighScores:
          ScoreMenu(p);
          TraceMenu(p, "options", item);
          SpeakOptionItem(p, item);
          break;
        case OptionItem::SoundDescriptions:
          OpenSoundDescriptions(p);
          TraceMenu(p, "options", item);
          SpeakOptionItem(p, item);
          break;
        case OptionItem::Exit:
          more = false;
          play = false;
          break;
        default:
          break;
      }
    }
    if (more && KeyPressedOnce(p, Key::Escape)) {
      more = false;
      play = false;
    }
    if (more && !typed.empty()) moveTo(ItemForLetter(typed, item));
  }

  FadeOutMenuLoop(p, true);
  p.Menu.BuildLoop.Stop();
  return play;
}

}  // namespace zem
