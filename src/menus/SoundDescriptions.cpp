#include "menus/SoundDescriptions.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "elements/SoundSources.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "menus/Menu.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"
#include "tables/Table.h"

namespace zem {

namespace {

constexpr uint8_t ExitItem = 0;
constexpr size_t DescriptionPrefixLength = 5;  // "desc_"

// The highest item: the last description (items are 8-bit, so at most 255), 0 when there is none.
uint8_t LastItem(const Program& p) {
  const size_t count = p.Table.Descriptions.empty() ? 0 : p.Table.Descriptions.size() - 1;
  return static_cast<uint8_t>(std::min<size_t>(count, 255));
}

// A key that stops a description or an element sound: either Ctrl, or a key the menu acts on,
// down and not yet acted on.
bool StopKeyDown(const Program& p) {
  for (uint8_t k : {Key::RCtrl, Key::LCtrl}) {
    if (KeyDown(p, k) && !p.Keys.KeyHeld[k]) return true;
  }
  return AnyNewlyDown(p, p.Sound.MenuKeys);
}

bool StopKeyDownNow(Program& p) { return StopKeyDown(p); }

// Plays sound once from its start and waits for its end. False when a stop key cut it; the key is
// left unheld for the menu loop.
bool PlayUntilStopped(Program& p, SoundHandle& sound) {
  sound.SetCurrentPosition(0);
  sound.Play(0);
  while (sound.GetStatus() & StatusPlaying) {
    PollKeyboard(p);
    if (StopKeyDown(p)) {
      sound.Stop();
      return false;
    }
    Yield(p);
  }
  return true;
}

}  // namespace

void SpeakSoundDescription(Program& p, uint8_t item) {
  if (item == ExitItem) {
    p.Menu.MenuSelectSound.Play(0);
    PlayMenuSound(p, "Menu\\exit.wav");
    return;
  }
  if (item >= p.Table.Descriptions.size()) return;
  DescriptionEntry& entry = p.Table.Descriptions[item];
  if (entry.Buffer.Empty()) return;
  // A shipped table's description whose text is known is said by the system voice when it is on.
  const std::string table = std::filesystem::path(p.Table.FileName).stem().string();
  const std::string* text =
      TableSoundText(p, p.Table.TablesFolder, table + "/" + entry.Name + ".wav");
  const VoiceOutcome said = text == nullptr ? VoiceOutcome::NotSpoken
                                            : SpeakThroughSystemVoice(p, *text, StopKeyDownNow);
  if (said == VoiceOutcome::Cut) return;
  if (said == VoiceOutcome::NotSpoken && !PlayUntilStopped(p, entry.Buffer)) return;

  const std::string element =
      entry.Name.size() > DescriptionPrefixLength ? entry.Name.substr(DescriptionPrefixLength) : "";
  if (element.empty()) return;
  for (const SoundSource& source : p.Sources.SoundSources) {
    if (source.Name != element || source.Buffer.Empty()) continue;
    // A copy of its own, so the cell's source keeps its place and settings; held while it plays.
    // It sounds where the table plays its source, so the descriptions teach the layout by ear.
    SoundHandle copy = CopySoundMono(p, source.Buffer);
    copy.SetPan(ColumnPan(static_cast<float>(source.X)));
    PlayUntilStopped(p, copy);
    return;
  }
  auto sound = p.Table.TableSounds.find(element);
  if (sound != p.Table.TableSounds.end() && !sound->second.Empty()) {
    PlayUntilStopped(p, sound->second);
  }
}

void SoundDescriptions(Program& p) {
  const uint8_t last = LastItem(p);
  const uint8_t first = last == 0 ? ExitItem : 1;
  uint8_t item = first;
  TraceMenu(p, "descriptions", item);
  KeySet menuKeys;
  for (uint8_t k : {Key::Up, Key::Down, Key::Home, Key::End, Key::Escape}) menuKeys.set(k);
  const MenuCutKeys keys(p, menuKeys);
  SpeakSoundDescription(p, item);

  auto moveTo = [&](uint8_t next) {
    if (next != item) TraceMenu(p, "descriptions", next);
    item = next;
    SpeakSoundDescription(p, item);
  };

  while (true) {
    PollKeyboard(p);
    Yield(p);
    if (KeyPressedOnce(p, Key::Up)) moveTo(item == 0 ? last : item - 1);
    if (KeyPressedOnce(p, Key::Down)) moveTo(item >= last ? 0 : item + 1);
    if (KeyPressedOnce(p, Key::Home)) moveTo(first);
    if (KeyPressedOnce(p, Key::End)) moveTo(ExitItem);
    if (KeyPressedOnce(p, Key::Escape)) return;
    if (KeyPressedOnce(p, Key::Enter) && item == ExitItem) return;
  }
}

}  // namespace zem
