#include "menus/SettingsMenu.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/SpokenNumbers.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "menus/KeysMenu.h"
#include "menus/Menu.h"
#include "menus/VolumeSettings.h"
#include "program/Program.h"
#include "settings/Preferences.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"
#include "tables/FileOps.h"
#include "tables/Table.h"

namespace zem {

namespace {

// Yields. The speech rate as "1.6 times" ("2 times" when whole).
void SpeakSpeechRate(Program& p) {
  const int tenths = p.Prefs.SpeechRateTenths;
  SpeakNumber(p, tenths / 10);
  if (tenths % 10 != 0) {
    PlayMenuSound(p, "Numbers\\point.wav");
    if (!p.Sound.SoundInterrupted) SpeakNumber(p, tenths % 10);
  }
  if (!p.Sound.SoundInterrupted) PlayMenuSound(p, "Menu\\Settings\\times.wav");
}

// A step of 0.2 up or down, kept within 0.8x..3x, stored at once; every spoken clip is brought to
// the new rate now, the loaded table's descriptions with them, so its value is heard at it.
void ChangeSpeechRate(Program& p, int direction) {
  const int rate = std::clamp(p.Prefs.SpeechRateTenths + direction * SpeechRateStep, SpeechRateMin,
                              SpeechRateMax);
  if (rate == p.Prefs.SpeechRateTenths) return;
  p.Prefs.SpeechRateTenths = rate;
  StoreSpeechRate(p);
  ApplySpeechRate(p, rate);
  if (!p.Table.FileName.empty()) BuildDescriptionList(p);
}

// Yields. The voice the phrases are heard in: the game's own clips or the player's system voice.
void SpeakVoice(Program& p) {
  PlayMenuSound(p, SystemVoiceOn(p) ? "Menu\\Settings\\systemvoice.wav"
                                    : "Menu\\Settings\\gamevoice.wav");
}

// Yields. Either way switches to the other voice, stored at once. The system voice is chosen
// only when it answers; when it does not, the game says so and keeps its own (a choice stored
// before stays for the next start).
void ChangeVoice(Program& p, int) {
  if (SystemVoiceOn(p)) {
    StopSystemVoice(p);
    p.Prefs.SystemVoice = false;
  } else {
    if (!StartSystemVoice(p, /*tellEveryTime=*/true)) return;
    p.Prefs.SystemVoice = true;
  }
  StoreVoice(p);
}

// The rows, in the order the menu offers them.
const std::vector<SettingsRow> Rows = {
    {"Menu\\Settings\\rate.wav", SpeakSpeechRate, ChangeSpeechRate, nullptr},
    {"Menu\\Settings\\voice.wav", SpeakVoice, ChangeVoice, nullptr},
    // The volumes by kind of sound, mono and balance.
    {"Menu\\Settings\\speechvol.wav", SpeakVolumeOf<SoundKind::Speech>, ChangeVolumeOf<SoundKind::Speech>, nullptr},
    {"Menu\\Settings\\effectsvol.wav", SpeakVolumeOf<SoundKind::Effects>, ChangeVolumeOf<SoundKind::Effects>, nullptr},
    {"Menu\\Settings\\ambiencevol.wav", SpeakVolumeOf<SoundKind::Ambience>, ChangeVolumeOf<SoundKind::Ambience>,
     nullptr},
    {"Menu\\Settings\\musicvol.wav", SpeakVolumeOf<SoundKind::Music>, ChangeVolumeOf<SoundKind::Music>, nullptr},
    {"Menu\\Settings\\menusvol.wav", SpeakVolumeOf<SoundKind::Menus>, ChangeVolumeOf<SoundKind::Menus>, nullptr},
    {"Menu\\Settings\\mono.wav", SpeakMono, ChangeMono, nullptr},
    {"Menu\\Settings\\balance.wav", SpeakBalance, ChangeBalance, nullptr},
    {"Menu\\Settings\\keys.wav", nullptr, nullptr, KeyListMenu},
    {"Menu\\Settings\\change_keys.wav", nullptr, nullptr, ChangeKeysMenu},
    {"Menu\\Settings\\reset_keys.wav", nullptr, nullptr, ResetAllKeys},
};

// Yields. The row's value over the lowered menu loop.
void SpeakValue(Program& p, const SettingsRow& row) {
  if (row.speakValue == nullptr) return;
  DuckMenuLoop(p, false);
  row.speakValue(p);
  RestoreMenuLoop(p, false);
}

// Yields. The click, the row's name and, when the name was heard to its end, its value.
void SpeakRow(Program& p, const SettingsRow& row) {
  DuckMenuLoop(p, false);
  p.Menu.MenuSelectSound.Play(0);
  PlayMenuSound(p, row.phrase);
  if (!p.Sound.SoundInterrupted && row.speakValue != nullptr) row.speakValue(p);
  RestoreMenuLoop(p, false);
}

}  // namespace

std::span<const SettingsRow> SettingsRows() { return Rows; }

void RunSettingsMenu(Program& p, std::span<const SettingsRow> rows) {
  const MenuCutKeys keys(p, LetterMenuKeys(p));
  const int last = static_cast<int>(rows.size()) - 1;
  int item = 0;
  TraceMenu(p, "settings", item);
  DuckMenuLoop(p, false);
  PlayMenuSound(p, "Menu\\Settings\\settings.wav");
  if (!p.Sound.SoundInterrupted) PlayMenuSound(p, "Menu\\selectitem.wav");
  RestoreMenuLoop(p, false);
  if (!p.Sound.SoundInterrupted && last >= 0) SpeakRow(p, rows[0]);

  auto moveTo = [&](int next) {
    if (last < 0) return;
    if (next != item) TraceMenu(p, "settings", next);
    item = next;
    SpeakRow(p, rows[static_cast<size_t>(item)]);
  };
  auto change = [&](int direction) {
    if (last < 0) return;
    const SettingsRow& row = rows[static_cast<size_t>(item)];
    if (row.change == nullptr) return;
    row.change(p, direction);
    SpeakValue(p, row);
  };

  for (;;) {
    MenuPass(p);
    if (KeyPressedOnce(p, Key::Up)) moveTo(PreviousItem(item, last));
    if (KeyPressedOnce(p, Key::Down)) moveTo(NextItem(item, last));
    if (KeyPressedOnce(p, Key::Home)) moveTo(0);
    if (KeyPressedOnce(p, Key::End)) moveTo(last);
    if (KeyPressedOnce(p, Key::Left)) change(-1);
    if (KeyPressedOnce(p, Key::Right)) change(+1);
    if (KeyPressedOnce(p, Key::Enter) && last >= 0) {
      const SettingsRow& row = rows[static_cast<size_t>(item)];
      if (row.enter != nullptr) {
        row.enter(p);
        TraceMenu(p, "settings", item);
      } else {
        change(+1);
      }
    }
    if (KeyPressedOnce(p, Key::Escape)) return;
  }
}

void SettingsMenu(Program& p) { RunSettingsMenu(p, SettingsRows()); }

void SpeakOnOff(Program& p, bool on) {
  PlayMenuSound(p, on ? "Menu\\Settings\\on.wav" : "Menu\\Settings\\off.wav");
}

void SpeakDecibels(Program& p, int db) {
  if (db < 0) PlayMenuSound(p, "Menu\\Settings\\minus.wav");
  if (!p.Sound.SoundInterrupted) SpeakNumber(p, db < 0 ? -db : db);
  if (!p.Sound.SoundInterrupted) PlayMenuSound(p, "Menu\\Settings\\decibels.wav");
}

}  // namespace zem
