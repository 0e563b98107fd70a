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
