/*
 * Clamps or flips the sound values in p.Prefs, storing a changed value before applying it, and
 * says them with recorded words and numbers.
 */
#include "menus/VolumeSettings.h"

#include <algorithm>
#include <cstdlib>

#include "game/SpokenNumbers.h"
#include "input/Phrases.h"
#include "menus/SettingsMenu.h"
#include "program/Program.h"
#include "sound/Audio.h"

namespace zem {

void SpeakVolume(Program& p, SoundKind kind) { SpeakDecibels(p, p.Prefs.VolumeDb[static_cast<size_t>(kind)]); }

void ChangeVolume(Program& p, SoundKind kind, int direction) {
  int& db = p.Prefs.VolumeDb[static_cast<size_t>(kind)];
  // At 6 dB a step up gives 8, which clamps back to 6 and counts as no change.
  const int next = std::clamp(db + direction * VolumeDbStep, VolumeDbMin, VolumeDbMax);
  if (next == db) return;  // at the end of the range: the value is said again, nothing stored
  db = next;
  StoreVolume(p, kind);
  ApplySoundPreferences(p);
}

void SpeakMono(Program& p) { SpeakOnOff(p, p.Prefs.Mono); }

void ChangeMono(Program& p, int) {
  p.Prefs.Mono = !p.Prefs.Mono;
  StoreMono(p);
  ApplySoundPreferences(p);
}

void SpeakBalance(Program& p) {
  const int balance = p.Prefs.Balance;
  if (balance == 0) {
    PlayMenuSound(p, "Menu\\Settings\\centre.wav");
    return;
  }
  // The sign picks the side and the magnitude the number, so -3 is said as "left", then 3; a cut
  // side word drops the number.
  PlayMenuSound(p, balance < 0 ? "Menu\\Settings\\left.wav" : "Menu\\Settings\\right.wav");
  if (!p.Sound.SoundInterrupted) SpeakNumber(p, std::abs(balance));
}

void ChangeBalance(Program& p, int direction) {
  const int next = std::clamp(p.Prefs.Balance + direction, BalanceMin, BalanceMax);
  if (next == p.Prefs.Balance) return;
  p.Prefs.Balance = next;
  StoreBalance(p);
  ApplySoundPreferences(p);
}

}  // namespace zem
