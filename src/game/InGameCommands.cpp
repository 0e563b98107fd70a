#include "game/InGameCommands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "elements/SoundSources.h"
#include "game/GameLoop.h"
#include "game/GameState.h"
#include "game/Scoring.h"
#include "game/Serve.h"
#include "game/SpokenNumbers.h"
#include "input/GameInput.h"
#include "input/KeyCommands.h"
#include "input/Phrases.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"
#include "tables/ElementParams.h"
#include "tables/Table.h"

namespace zem {

namespace {

constexpr int32_t AmbienceQuietest = -9500;  // hundredths of a decibel
constexpr int32_t AmbienceLoudest = -500;
constexpr int32_t AmbienceStep = 500;

// Runs change over the source of every ambience cell (AmbientSound, option 1), column by column,
// and keeps the volume last read back in AmbienceVolume. change answers the new volume, or
// nothing to leave the source alone.
template <class Change>
void ForEachAmbience(Program& p, Change change) {
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      const Cell& c = p.Table.At(x, y);
      if (!c.Is(CellKind::AmbientSound) || c.option != 1) continue;
      const int16_t index = FindSource(p, static_cast<int16_t>(x), static_cast<int16_t>(y));
      if (index < 0) continue;
      SoundHandle& source = p.Sources.SoundSources[static_cast<size_t>(index)].Buffer;
      if (!source) continue;
      const std::optional<int32_t> volume = change(source.GetVolume());
      if (!volume) continue;
      source.SetVolume(*volume);
      p.Game.AmbienceVolume = static_cast<int16_t>(source.GetVolume());
    }
  }
}

// F5: the last letter element again, by its own sound or by its spoken letter.
void RepeatLastLetter(Program& p) {
  const GameState& g = p.Game;
  if (g.LastLetterX < 1 || g.LastLetterY < 1) return;
  Cell& c = CellAt(p, g.LastLetterX, g.LastLetterY, CellField(g.LastLetterX, g.LastLetterY, "kind"));
  if (!c.soundName.empty()) {
    TriggerSource(p, g.LastLetterX, g.LastLetterY, false, c.soundVolume,
                  22050 + c.soundFrequencyOffset, 0);
    return;
  }
  const int32_t letter = c.params[param::Letter::Letter];
  if (letter < 0 || letter > 25) {
    BrokenTable(p, ParamField(g.LastLetterX, g.LastLetterY, param::Letter::Letter), letter,
                "letters 0..25");
  }
  int16_t volume = 0;
  PlaySound(p, std::string("sounds\\letter_") + static_cast<char>('A' + letter) + ".wav", 0, true,
            volume);
}

// F6, F7, F8: the rolling sound stops while the game speaks or pauses.
template <class Speak>
void AroundBallSound(Program& p, Speak speak) {
  p.Game.BallMoveSound.Stop();
  speak();
  p.Game.BallMoveSound.Play(PlayLooping);
}

// A flipper's name by the column of its key pair.
const char* FlipperPhrase(const KeyPair& pair) {
  if (pair.Column < 18) return "Menu/Keys/left_flipper.wav";
  if (pair.Column > 18) return "Menu/Keys/right_flipper.wav";
  return "Menu/Keys/flipper.wav";
}

// The name of the key that acts as the game's key code gameKey.
void AddKeyName(std::vector<std::string>& clips, const Program& p, uint8_t gameKey) {
  const std::vector<std::string> name = KeyNameClips(PhysicalKeyOf(p, gameKey));
  if (name.empty()) {
    clips.emplace_back("Menu/Keys/no_key.wav");
  } else {
    clips.insert(clips.end(), name.begin(), name.end());
  }
}

// Plays one clip of the key list; false when a key was pressed meanwhile, which stops it and is
// marked held, so that it ends the list and does nothing else.
bool SayUnlessKey(Program& p, const std::string& clip) {
  auto holdDownKeys = [&p] {
    for (size_t k = 0; k < 256; ++k) {
      if (KeyDown(p, static_cast<uint8_t>(k))) p.Keys.KeyHeld[k] = true;
    }
  };
  const std::string path = "sounds/" + clip;
  // The system voice, when the player chose it, says the clip's text; else the clip plays.
  if (const std::string* text = SystemVoiceText(p, path)) {
    switch (SpeakThroughSystemVoice(p, *text, [](Program& q) { return AnyKeyNewlyDown(q); })) {
      case VoiceOutcome::Cut: holdDownKeys(); return false;
      case VoiceOutcome::Ended: return true;
      case VoiceOutcome::NotSpoken: break;
    }
  }
  int16_t volume = 0;
  PlaySound(p, path, 0, false, volume);
  SoundHandle& voice = p.Sound.VoiceChannel;
  while (voice.GetStatus() & StatusPlaying) {
    Yield(p);
    PollKeyboard(p);
    if (AnyKeyNewlyDown(p)) {
      voice.Stop();
      holdDownKeys();
      return false;
    }
  }
  return true;
}

void Tilt(Program& p) {
  GameState& g = p.Game;
  p.Keys.KeyHeld[Key::T] = true;
  g.Player.Tilted = True16;
  TraceBall(p, "tilt");
  g.BallMoveSound.Stop();
  StopAllSources(p, false);
  int16_t volume = 0;
  if (RandomInRange(p, 1, 15) == 7) PlaySound(p, "sounds\\tilt2.wav", 0, true, volume);
  volume = 0;
  PlaySound(p, "sounds\\tilt.wav", 0, true, volume);
  LoseBall(p);
}

void GiveUp(Program& p) {
  GameState& g = p.Game;
  g.Player.Score = 0;
  TraceScore(p);
  g.BallInPlay = False16;
  g.GameOver = True16;
  TraceGame(p, "given-up");
  StopAllSources(p, true);
  SoundHandle& sfx = p.Menu.SfxSound;
  sfx.Play(0);
  while (sfx.GetStatus() & StatusPlaying) Yield(p);
  StopAllSources(p, false);
}

}  // namespace

void InGameCommands(Program& p, bool flipperKeysOff, int16_t& tiltOff, int16_t& escapeOff) {
  GameState& g = p.Game;
  if (!g.BallInPlay) return;
  Yield(p);
  PollKeyboard(p);
  if (!flipperKeysOff) FlipperKeys(p);

  if (KeyPressedOnce(p, Key::F1)) {
    ForEachAmbience(p, [](int32_t) -> std::optional<int32_t> { return AmbienceQuietest; });
  }
  if (KeyPressedOnce(p, Key::F2)) {
    ForEachAmbience(p, [](int32_t v) -> std::optional<int32_t> {
      if (v > AmbienceQuietest) return v - AmbienceStep;
      return std::nullopt;
    });
  }
  if (KeyPressedOnce(p, Key::F3)) {
    ForEachAmbience(p, [](int32_t v) -> std::optional<int32_t> {
      if (v < AmbienceLoudest) return v + AmbienceStep;
      return std::nullopt;
    });
  }
  if (KeyPressedOnce(p, Key::F4)) {
    ForEachAmbience(p, [](int32_t) -> std::optional<int32_t> { return AmbienceLoudest; });
  }
  if (KeyPressedOnce(p, Key::F5)) RepeatLastLetter(p);
  if (KeyPressedOnce(p, Key::F6)) AroundBallSound(p, [&] { SpeakScore(p, false); });
  if (KeyPressedOnce(p, Key::F7)) AroundBallSound(p, [&] { SpeakBallsLeft(p); });
  if (KeyPressedOnce(p, Key::F8)) AroundBallSound(p, [&] { PauseGame(p); });
  if (KeyPressedOnce(p, Key::F9)) AroundBallSound(p, [&] { SpeakKeyList(p); });
  if (KeyPressedOnce(p, Key::F10)) AroundBallSound(p, [&] { RepeatAnnouncement(p); });

  if (!tiltOff && KeyDown(p, Key::T) && !p.Keys.KeyHeld[Key::T] &&
      (KeyDown(p, Key::LAlt) || KeyDown(p, Key::RAlt))) {
    Tilt(p);
    return;
  }
  if (!escapeOff && KeyPressedOnce(p, Key::Escape)) GiveUp(p);
}

void FlipperKeys(Program& p) {
  // A pair acts only on a key pressed and not yet held; on most passes there is none.
  if (!AnyKeyNewlyDown(p)) return;
  GameState& g = p.Game;
  for (int i = 1; i < KeyPairCount; ++i) {
    const KeyPair& pair = g.KeyPairs[static_cast<size_t>(i)];
    if (pair.KeyA < 1 && pair.KeyB < 1) continue;
    if (!KeyCodePressed(p, pair.KeyB) && !KeyCodePressed(p, pair.KeyA)) continue;
    for (int x = 0; x < GridSize; ++x) {
      for (int y = 0; y < GridSize; ++y) {
        const Cell& c = p.Table.At(x, y);
        if (!c.Is(CellKind::FlipperZone) || c.params[param::FlipperZone::KeyPair] != i) continue;
        // An inactive zone hands the search on to the next column.
        if (!IsCellActive(p, static_cast<uint8_t>(x), static_cast<uint8_t>(y))) break;
        HoldKeyCode(p, pair.KeyA);
        HoldKeyCode(p, pair.KeyB);
        SoundHandle& click = g.FlipperSound;
        click.Stop();
        click.SetCurrentPosition(0);
        click.SetPan((pair.Column - 18) * 120);
        click.Play(0);
        return;
      }
    }
  }
}

std::vector<std::string> KeyListClips(const Program& p) {
  std::vector<std::string> clips;
  for (int i = 1; i < KeyPairCount; ++i) {
    const KeyPair& pair = p.Game.KeyPairs[static_cast<size_t>(i)];
    if (pair.KeyA < 1 && pair.KeyB < 1) continue;
    clips.emplace_back(FlipperPhrase(pair));
    for (int16_t code : {pair.KeyA, pair.KeyB}) {
      if (code >= 1 && code <= 255) AddKeyName(clips, p, static_cast<uint8_t>(code));
    }
  }
  for (const KeyCommand& command : KeyCommands()) {
    // The table's own key pairs stand for the flippers.
    if (!command.inGame || command.key == Key::Left || command.key == Key::Right ||
        command.key == Key::LCtrl || command.key == Key::RCtrl) {
      continue;
    }
    clips.emplace_back(command.phrase);
    AddKeyName(clips, p, command.key);
  }
  return clips;
}

void SpeakKeyList(Program& p) {
  const std::vector<int32_t> noted = DuckSources(p, -2500);
  for (const std::string& clip : KeyListClips(p)) {
    if (!SayUnlessKey(p, clip)) break;
  }
  RestoreSources(p, noted);
}

void PauseGame(Program& p) {
  const std::vector<int32_t> kept = DuckSources(p, VolumeMin);
  int16_t volume = 0;
  PlaySound(p, "sounds/Paused.wav", 0, true, volume);
  p.Game.PausedLoopSound.Play(PlayLooping);
  do {
    Yield(p);
    PollKeyboard(p);
  } while (!KeyPressedOnce(p, Key::F8));
  p.Game.PausedLoopSound.Stop();
  volume = 0;
  PlaySound(p, "sounds/Resumed.wav", 0, true, volume);
  RestoreSources(p, kept);
}

}  // namespace zem
