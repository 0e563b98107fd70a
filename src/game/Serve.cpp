#include "game/Serve.h"

#include <string>

#include "elements/SoundSources.h"
#include "game/GameLoop.h"
#include "game/GameOver.h"
#include "game/GameState.h"
#include "game/InGameCommands.h"
#include "game/Resets.h"
#include "game/Scoring.h"
#include "game/SpokenNumbers.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "program/GameObserver.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"
#include "tables/Table.h"

namespace zem {

namespace {

constexpr uint32_t FadeStepMs = 100;          // one fade step of the serve loop per 100 ms
constexpr int32_t LaunchFadeStep = 350;       // hundredths of a decibel per step at the launch
constexpr int32_t EscapeFadeStep = 250;       // per step after Escape
constexpr uint32_t EscapeFadeMs = 2000;       // how long the loop fades after Escape
constexpr int32_t FadeLimit = 10000;          // the fade stops setting volumes from here on
constexpr uint32_t TauntAfterMs = 60000;      // waiting time before a taunt
constexpr int32_t TauntLoopVolume = -2000;    // the serve loop while a taunt plays
constexpr int32_t SpeechLoopVolume = -2500;   // the serve loop while score or balls are spoken

// The serve loop's fade: every FadeStepMs the amount grows by step and, while it is below the
// limit, the loop is set to minus the amount. The amount is shared by the launch and Escape fades.
struct LoopFade {
  SoundHandle* loop = nullptr;
  int32_t amount = 0;
  uint32_t lastStep = 0;

  void Begin(Program& p) { lastStep = p.Platform.Ticks(); }
  void Step(Program& p, int32_t step) {
    const uint32_t now = p.Platform.Ticks();
    if (static_cast<uint32_t>(now - lastStep) <= FadeStepMs) return;
    lastStep = now;
    amount += step;
    if (amount < FadeLimit) loop->SetVolume(-amount);
  }
};

// The ready phrase: the table's own, or "lready.wav" created with the shared description.
SoundHandle ReadyPhrase(Program& p) {
  const std::string& name = p.Table.Info.ReadySoundName;
  if (!name.empty()) return HeaderSound(p, name, "ReadySoundName");
  const auto& folder = p.Platform.ProgramFolder();
  const auto file = platform::ResolveProgramPath(folder, "\\sounds\\lready.wav");
  SoundHandle ready;
  if (file.empty() || p.Sound.Engine->CreateFromFile(file, platform::RelativeTraceName(folder, file),
                                                     p.Sound.Description, ready) != DsOk) {
    EndProgram(p, ExitAfterFailure, CreateSoundBufferMessage("lready.wav"));
  }
  return ready;
}

void SetLoopVolume(SoundHandle* loop, int32_t volume) {
  if (loop != nullptr) loop->SetVolume(volume);
}

}  // namespace

bool ServeBall(Program& p) {
  GameState& g = p.Game;
  ResetBallState(p);
  g.BallServed = False16;
  g.FlipperMissed = True16;
  g.InFlipperZone = False16;
  TraceBall(p, "serve");
  if (p.Observer != nullptr) p.Observer->Serving(p);

  const TableInfo& info = p.Table.Info;
  if (!info.BallSoundName.empty()) {
    g.BallMoveSound = HeaderSound(p, info.BallSoundName, "BallSoundName");
  } else {
    CreateSoundBuffer(p, g.BallMoveSound, "ballmove.wav");
  }
  if (!info.LaunchSoundName.empty()) {
    g.LaunchSound = HeaderSound(p, info.LaunchSoundName, "LaunchSoundName");
  } else {
    CreateSoundBuffer(p, g.LaunchSound, "blaunch.wav");
  }

  SoundHandle ready = ReadyPhrase(p);
  ready.Play(0);
  while (ready.GetStatus() & StatusPlaying) Yield(p);

  uint32_t start = p.Platform.Ticks();
  LoopFade fade;
  if (!info.ServeLoopSoundName.empty()) {
    fade.loop = &HeaderSound(p, info.ServeLoopSoundName, "ServeLoopSoundName");
    fade.loop->SetCurrentPosition(0);
    fade.loop->SetVolume(0);
    fade.loop->Play(PlayLooping);
  }
  const int32_t startPan = ColumnPan(g.StartX);
  if (p.Observer != nullptr) p.Observer->ServeWaiting(p);

  for (;;) {
    Yield(p);
    PollKeyboard(p);
    if (KeyPressedOnce(p, Key::Space)) {
      g.BallServed = True16;
      TraceBall(p, "launch");
      if (p.Observer != nullptr) p.Observer->Launched(p);
      g.LaunchSound.SetPan(startPan);
      g.LaunchSound.Play(0);
      if (fade.loop != nullptr) {
        fade.Begin(p);
        while (g.LaunchSound.GetStatus() & StatusPlaying) {
          Yield(p);
          fade.Step(p, LaunchFadeStep);
        }
        fade.loop->Stop();
      }
      g.BallMoveSound.SetPan(startPan);
      g.BallMoveSound.SetVolume(0);
      g.BallMoveSound.Play(PlayLooping);
    }
    if (KeyPressedOnce(p, Key::F6)) {
      SetLoopVolume(fade.loop, SpeechLoopVolume);
      SpeakScore(p, false);
      SetLoopVolume(fade.loop, 0);
    }
    if (KeyPressedOnce(p, Key::F7)) {
      SetLoopVolume(fade.loop, SpeechLoopVolume);
      SpeakBallsLeft(p);
      SetLoopVolume(fade.loop, 0);
    }
    if (KeyPressedOnce(p, Key::F9)) {
      SetLoopVolume(fade.loop, SpeechLoopVolume);
      SpeakKeyList(p);
      SetLoopVolume(fade.loop, 0);
    }
    if (KeyPressedOnce(p, Key::F10)) {
      SetLoopVolume(fade.loop, SpeechLoopVolume);
      RepeatAnnouncement(p);
      SetLoopVolume(fade.loop, 0);
    }
    if (KeyDown(p, Key::Escape) && !p.Keys.KeyHeld[Key::Escape]) break;
    if (static_cast<uint32_t>(p.Platform.Ticks() - start) > TauntAfterMs) {
      SetLoopVolume(fade.loop, TauntLoopVolume);
      PlayMenuSound(p, "Menu\\taunt0" + std::to_string(RandomInRange(p, 0, 5)) + ".wav");
      start = p.Platform.Ticks();
      SetLoopVolume(fade.loop, 0);
    }
    if (g.BallServed) return true;
  }

  // Escape: the player gives up instead of launching.
  p.Keys.KeyHeld[Key::Escape] = true;
  g.LaunchSound.Stop();
  if (fade.loop != nullptr) {
    p.Menu.SfxSound.Play(0);
    fade.Begin(p);
    const uint32_t fadeStart = p.Platform.Ticks();
    while (static_cast<uint32_t>(p.Platform.Ticks() - fadeStart) < EscapeFadeMs) {
      Yield(p);
      fade.Step(p, EscapeFadeStep);
    }
    fade.loop->Stop();
  }
  StopSound(g.BallMoveSound);
  ready.Stop();
  return g.BallServed != 0;
}

void LoseBall(Program& p) {
  PlayerRecord& player = p.Game.Player;
  TraceBall(p, "lost");
  if (p.Observer != nullptr) p.Observer->BallLost(p);
  if (player.BallsLeft > 0) {
    player.BallsLeft = static_cast<uint8_t>(player.BallsLeft - 1);
    p.Game.BallInPlay = False16;
    TraceScore(p);
  } else {
    GameOverSequence(p);
  }
}

}  // namespace zem
