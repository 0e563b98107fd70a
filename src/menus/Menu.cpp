/*
 * Runs the program's top-level menu and holds the fade, volume and item-stepping helpers that
 * other menus use on the two background loops. MainMenu turns in one endless loop: MenuPass reads
 * the keyboard and yields, the ambient sweep takes its turn, then the navigation keys and the
 * typed letter are acted on. Table selection, options, games and settings run as nested calls
 * inside that loop, so their return brings the main menu back. Items are spoken between
 * DuckMenuLoop and RestoreMenuLoop. The way out is ExitSequence, which ends in Shutdown.
 */
#include "menus/Menu.h"

#include <string>

#include "game/GameLoop.h"
#include "game/Resets.h"
#include "game/SpokenNumbers.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "menus/Options.h"
#include "menus/SettingsMenu.h"
#include "menus/TableSelection.h"
#include "music/MP3Control.h"
#include "platform/Platform.h"
#include "program/Common.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"

namespace zem {

namespace {

constexpr uint8_t MainMenuLast = 3;  // items 0 Start, 1 Test speakers, 2 Settings, 3 Shut down
constexpr uint8_t ShutDownItem = 3;
constexpr const char* SongCode = "QQXS";
constexpr const char* SongFile = "sounds\\Menu\\Background\\qmtbr.mp3";

SoundHandle& LoopOf(Program& p, bool which) { return which ? p.Menu.BuildLoop : p.Menu.MenuLoop; }

// The ambient sweep of the main menu's loop: it rests for a minute, then pans the loop left and
// right for ten seconds and returns it to the centre. Reset at every entry of the main menu.
struct AmbientSweep {
  bool Active = false;
  int32_t Pan = 0;          // MenuLoop's pan while sweeping, -2500..2500
  uint8_t State = 0;        // 0 and 2 move left, 1 moves right
  uint32_t LastChange = 0;  // ms: when the sweep last started or came to rest
  uint32_t LastStep = 0;    // ms: the last pan step

  void Run(Program& p) {
    // Both times are unsigned, so the differences below stay right even when the tick count wraps
    // round to 0.
    const uint32_t now = p.Platform.Ticks();
    if (!Active) {
      if (now - LastChange > 60000) {
        Active = true;
        LastChange = now;
      }
    } else if (now - LastChange > 10000) {
      Active = false;
      // From here LastChange times the next minute of rest. Pan and State keep their values, so a
      // later sweep goes on from them.
      LastChange = now;
      p.Menu.MenuLoop.SetPan(0);
    }
    if (!Active || now - LastStep <= 100) return;
    // Taking now, not LastStep + 100, means a pass held up by a long phrase makes one step and
    // does not catch up.
    LastStep = now;
    switch (State) {
      case 0:
      case 2:
        if (Pan > -2500) {
          Pan -= 500;
          p.Menu.MenuLoop.SetPan(Pan);
        } else {
          // Reaching an end uses up one step without moving. From the centre, five steps lead to
          // -2500, one turns State to 1, ten lead to 2500 and one turns it to 2. Back at -2500,
          // State goes 2, 0, 1, so that turn takes two steps.
          State = State == 0 ? 1 : 0;
        }
        break;
      default:
        if (Pan < 2500) {
          Pan += 500;
          p.Menu.MenuLoop.SetPan(Pan);
        } else {
          State = 2;
        }
        break;
    }
  }
};

const char* MainMenuPhrase(uint8_t item) {
  switch (item) {
    case 0: return "Menu\\start.wav";
    case 1: return "Menu\\testspeakers.wav";
    case 2: return "Menu\\settings.wav";
    case 3: return "Menu\\shutdown.wav";
    default: return nullptr;
  }
}

// The title, the invitation and the current item, each skipped once a key has cut a phrase.
void OpenMainMenu(Program& p, uint8_t item) {
  TraceMenu(p, "main", item);
  DuckMenuLoop(p, false);
  PlayMenuSound(p, "Menu\\main_menu.wav");
  if (!p.Sound.SoundInterrupted) PlayMenuSound(p, "menu\\selectitem.wav");
  if (!p.Sound.SoundInterrupted) SpeakMainMenuItem(p, item);
  RestoreMenuLoop(p, false);
}

// Start: table selection, then options and games until the options menu answers exit.
void RunStartChain(Program& p, uint8_t item) {
  FadeOutMenuLoop(p, false);
  p.Menu.MenuLoop.Stop();
  // A false answer skips the options, the games and the table reset. Otherwise the options menu
  // opens again after each game, and the table's state is reset once the player leaves it.
  if (TableSelection(p)) {
    while (OptionsMenu(p)) StartGame(p);
    ResetTableState(p);
  }
  // The fade left the loop at its lowest volume and Stop leaves the cursor where it was, so both
  // are set again before the loop restarts.
  p.Menu.MenuLoop.SetCurrentPosition(0);
  p.Menu.MenuLoop.SetVolume(0);
  PlayMenuSound(p, "Menu\\Background\\startloop.wav");
  p.Menu.MenuLoop.Play(PlayLooping);
  OpenMainMenu(p, item);
}

[[noreturn]] void ExitSequence(Program& p, const char* phrase) {
  const MenuCutKeys leaving(p, {});  // the menu acts on nothing more
  p.Menu.SfxSound.Play(0);
  FadeOutMenuLoop(p, false);
  StopMenuLoop(p);
  PlayMenuSound(p, phrase);
  // This function is declared noreturn, so Shutdown must not come back; MainMenu's switch relies
  // on that too.
  Shutdown(p);
}

void SpeakVersion(Program& p) {
  DuckMenuLoop(p, false);
  SpeakNumber(p, ProgramVersion.Major);
  PlayMenuSound(p, "Numbers\\point.wav");
  SpeakNumber(p, ProgramVersion.Minor);
  PlayMenuSound(p, "Numbers\\point.wav");
  SpeakNumber(p, ProgramVersion.Revision);
  RestoreMenuLoop(p, false);
}

void PlaySongCode(Program& p) {
  p.Menu.MenuLoop.SetVolume(-2500);
  // When OpenMusic answers false no song is started, and the loop simply gets its volume back.
  if (OpenMusic(p, SongFile)) PlayMusic(p, false);
  p.Menu.MenuLoop.SetVolume(0);
}

}  // namespace

void DuckMenuLoop(Program& p, bool which) {
  LoopOf(p, which).SetVolume(which ? -1000 : -2000);
}

void RestoreMenuLoop(Program& p, bool which) { LoopOf(p, which).SetVolume(0); }

void StartMenuLoop(Program& p) { p.Menu.MenuLoop.Play(PlayLooping); }

void StopMenuLoop(Program& p) { p.Menu.MenuLoop.Stop(); }

void FadeOutMenuLoop(Program& p, bool which) {
  SoundHandle& loop = LoopOf(p, which);
  const uint32_t start = p.Platform.Ticks();
  uint32_t lastStep = start;
  // Counts from full volume whatever the loop was set to: the first step sets -350, the second
  // -700.
  int32_t attenuation = 0;
  while (p.Platform.Ticks() - start <= 2000) {
    Yield(p);
    if (p.Platform.Ticks() - lastStep > 200) {
      lastStep = p.Platform.Ticks();
      attenuation += 350;
      loop.SetVolume(-attenuation);
    }
  }
  // About nine steps fit into the two seconds, which reaches some -3150; this last call takes the
  // loop the rest of the way down.
  loop.SetVolume(VolumeMin);
}

// Unlike FadeOutMenuLoop, it sets no final volume: the loop stays at the last step's value, so
// duration and step together decide how quiet it ends.
void FadeLoop(Program& p, SoundHandle& loop, uint32_t durationMs, int32_t step, uint32_t stepMs) {
  const uint32_t start = p.Platform.Ticks();
  uint32_t lastStep = start;
  int32_t attenuation = 0;
  while (p.Platform.Ticks() - start <= durationMs) {
    Yield(p);
    if (p.Platform.Ticks() - lastStep > stepMs) {
      lastStep = p.Platform.Ticks();
      attenuation += step;
      loop.SetVolume(-attenuation);
    }
  }
}

std::string MenuPass(Program& p) {
  PollKeyboard(p);
  std::string typed = ReadTypedKey(p);
  Yield(p);
  return typed;
}

std::bitset<256> LetterMenuKeys(const Program& p) {
  std::bitset<256> keys = TypedKeys(p);
  keys.set(Key::Home).set(Key::End);
  return keys;
}

void TraceMenu(Program& p, std::string_view name, int item) {
  p.Platform.Log("menu", std::string(name) + ' ' + std::to_string(item));
}

// With last 3, item 0 gives 3 and item 2 gives 1.
int PreviousItem(int item, int last) { return item < 1 ? last : item - 1; }

// An item already beyond last also goes to 0.
int NextItem(int item, int last) { return item >= last ? 0 : item + 1; }

void SpeakMainMenuItem(Program& p, uint8_t item) {
  DuckMenuLoop(p, false);
  p.Menu.MenuSelectSound.Play(0);
  if (const char* phrase = MainMenuPhrase(item)) PlayMenuSound(p, phrase);
  RestoreMenuLoop(p, false);
}

void MainMenu(Program& p) {
  const MenuCutKeys keys(p, LetterMenuKeys(p));
  PlayMenuSound(p, "Menu\\Background\\startloop.wav");
  StartMenuLoop(p);
  uint8_t item = 0;
  OpenMainMenu(p, item);
  std::string songBuffer;
  AmbientSweep sweep;
  // Left at 0, these would let the first pass start a sweep whenever the tick count already stands
  // above 60000.
  sweep.LastChange = sweep.LastStep = p.Platform.Ticks();

  auto moveTo = [&](int next) {
    // The trace is written on a real change, but the item is spoken either way, so Home on item 0
    // repeats it.
    if (next != item) TraceMenu(p, "main", next);
    item = static_cast<uint8_t>(next);
    SpeakMainMenuItem(p, item);
  };

  for (;;) {
    std::string typed = MenuPass(p);
    sweep.Run(p);
    if (KeyPressedOnce(p, Key::Up)) moveTo(PreviousItem(item, MainMenuLast));
    if (KeyPressedOnce(p, Key::Down)) moveTo(NextItem(item, MainMenuLast));
    if (KeyPressedOnce(p, Key::Home)) moveTo(0);
    if (KeyPressedOnce(p, Key::End)) moveTo(MainMenuLast);
    // Tested after the movement keys, so Enter pressed in the same pass acts on the item just
    // moved to.
    if (KeyPressedOnce(p, Key::Enter)) {
      switch (item) {
        case 0: RunStartChain(p, item); break;
        case 1:
          DuckMenuLoop(p, false);
          PlayMenuSound(p, "Menu\\speakertest.wav");
          RestoreMenuLoop(p, false);
          break;
        case 2:
          SettingsMenu(p);
          // The settings menu wrote its own trace lines, so the main menu's item is traced and
          // spoken again on return.
          TraceMenu(p, "main", item);
          SpeakMainMenuItem(p, item);
          break;
        default: ExitSequence(p, "menu/exiting.wav");
      }
    }
    if (KeyPressedOnce(p, Key::Escape)) ExitSequence(p, "menu\\exiting.wav");
    if (typed.empty()) continue;

    songBuffer += typed;
    // The buffer survives while it is a beginning of the code: Q, QQ, QQX, QQXS. A wrong key
    // empties it, that key included, so after QQQ the code has to be typed from its first letter.
    if (!std::string_view(SongCode).starts_with(songBuffer)) songBuffer.clear();
    if (songBuffer == SongCode) {
      songBuffer.clear();
      // With typed emptied, the closing S falls through to the last branch and repeats the current
      // item, where it would otherwise jump to Shut down or Start.
      typed.clear();
      PlaySongCode(p);
    }
    if (typed == "Q" || typed == "X") {
      PlayMenuSound(p, "menu\\blip.wav");
    } else if (typed == "S") {
      // Start and Shut down share this letter: from item 3 it goes to 0, from the others to 3.
      moveTo(item == ShutDownItem ? 0 : ShutDownItem);
    } else if (typed == "T") {
      moveTo(1);
    } else if (typed == "U") {
      moveTo(ShutDownItem);
    } else if (typed == "E") {
      moveTo(2);
    } else if (typed == "V") {
      SpeakVersion(p);
    } else {
      // Letters and digits without a meaning of their own repeat the current item.
      SpeakMainMenuItem(p, item);
    }
  }
}

}  // namespace zem
