// Game over and the personal best.
#include "game/GameOver.h"

#include "elements/SoundSources.h"
#include "game/GameLoop.h"
#include "game/GameSettings.h"
#include "game/GameState.h"
#include "game/SpokenNumbers.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "program/GameObserver.h"
#include "program/Program.h"
#include "settings/Registry.h"
#include "tables/Table.h"

namespace zem {

namespace {

// A centred phrase at full volume that blocks until it ends.
void Say(Program& p, const std::string& path) {
  int16_t volume = 0;
  PlaySound(p, path, 0, true, volume);
}

// Plays a copy of the table's game-over sound once and waits for its end (no keys are read).
void PlayTableGameOver(Program& p) {
  const SoundHandle& sound = HeaderSound(p, p.Table.Info.GameOverSoundName, "GameOverSoundName");
  SoundHandle copy = CopySoundStereo(p, sound);
  if (copy.Empty()) return;
  copy.Play(0);
  while ((copy.GetStatus() & StatusPlaying) != 0) Yield(p);
}

}  // namespace

void GameOverSequence(Program& p) {
  GameState& g = p.Game;
  // InGameCommands returns at once while this is false, so tilt and giving up cannot act through
  // it during the sequence.
  g.BallInPlay = False16;
  ReleaseHeldKeys(p);

  if (!p.Table.Info.GameOverSoundName.empty()) {
    PlayTableGameOver(p);
  } else {
    Say(p, "sounds\\v_GOver.wav");
  }

  SpeakScore(p, true);
  RecordPersonalBest(p);
  // F1 to F4 changed the volume without storing it, and NewGame reads the stored one, so without
  // this write the next game would lose the player's choice.
  WriteAmbienceVolume(p, g.AmbienceVolume);

  PlayMenuSound(p, "v_paktc.wav");
  if (p.Observer != nullptr) p.Observer->GameOverWaiting(p);
  do {
    Yield(p);
  } while (!AnyKeyPressed(p));

  g.GameOver = True16;
}

void RecordPersonalBest(Program& p) {
  const PlayerRecord& player = p.Game.Player;
  if (player.Tilted != False16) return;

  // This read comes first because it also fills StoredHighScoreFlag, which the next line uses.
  const int32_t stored = ReadPersonalHighScore(p);
  const bool storedFlag = p.Settings.StoredHighScoreFlag != False16;
  const bool overLimit = player.OverLimit != False16;
  // A set flag ranks above a score without one, whatever the points; with equal flags the higher
  // score wins and a tie is no record. Against 5000 stored without the flag, 5001 wins, 5000 does
  // not, and 10 with OverLimit wins.
  const bool record = (player.Score > stored && storedFlag == overLimit) || (!storedFlag && overLimit);
  if (!record) return;

  WritePersonalHighScore(p, player.Score, overLimit);
  Say(p, "sounds\\v_nhsftt.wav");
}

bool AnyKeyPressed(Program& p) {
  bool pressed = false;
  for (int k = 0; k < 256; ++k) {
    Yield(p);
    PollKeyboard(p);
    if (KeyPressedOnce(p, Key::F6)) SpeakScore(p, true);
    // Key k is judged on the poll made in its own turn, and a hit does not end the sweep, so the
    // answer comes after 256 polls.
    if (KeyDown(p, static_cast<uint8_t>(k)) && !p.Keys.KeyHeld[k]) pressed = true;
  }
  return pressed;
}

}  // namespace zem
