/*
 * Brings the program from nothing to the point where a menu or game can run. Initialize drives the
 * sequence: sound comes first, then preferences, then what depends on them, then keyboard, menu
 * sounds and the optional logo. All of it fills records inside Program, and the sound buffers are
 * created only once the engine has started. A sound output that does not open ends the program
 * with the message built here.
 */
#include "game/Startup.h"

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>

#include "game/GameState.h"
#include "input/GameInput.h"
#include "input/KeyCommands.h"
#include "input/Phrases.h"
#include "messages/SpokenMessages.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "settings/Preferences.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"
#include "sound/SoundEngine.h"
#include "speech/SystemVoiceState.h"

namespace zem {

// Trailing full stops and spaces are stripped so the reason joins the sentence: "Device busy. "
// gives "...could be opened: Device busy. Check that...". An empty reason leaves out the colon
// too.
platform::Message NoSoundOutputMessage(std::string reason) {
  while (!reason.empty() && (reason.back() == '.' || std::isspace(static_cast<unsigned char>(reason.back())))) {
    reason.pop_back();
  }
  const std::string advice =
      "Check that a sound server such as PipeWire or PulseAudio is running, and that no other program "
      "holds the sound device.";
  std::string text = "No sound output could be opened";
  if (!reason.empty()) text += ": " + reason;
  return {text + ". " + advice, "No sound output could be opened. " + advice,
          platform::MessageTopic::SoundOutput};
}

void InitSound(Program& p) {
  p.Sound.Engine = std::make_unique<SoundEngine>(p.Platform);
  // A folder already set is kept; the default fills in only an empty one.
  if (p.Sound.Speech.CacheFolder.empty()) p.Sound.Speech.CacheFolder = DefaultSpeechCacheFolder();
  // The voice is there from the start: a sound output that fails to open is told by the speech
  // service, when there is one; the game's own voice speaks once the output runs.
  p.Sound.MessageVoice = std::make_unique<SpokenMessages>(p.Platform, *p.Sound.Engine,
                                                          p.Sound.SystemSpeech, p.SystemSpeech.Open);
  std::string reason;
  if (!p.Sound.Engine->Start(reason)) EndProgram(p, ExitAfterFailure, NoSoundOutputMessage(reason));
  PreloadGameSounds(p);
}

void PreloadGameSounds(Program& p) {
  // ServeBall fills this slot again at each serve, with the table's own ball sound if it names
  // one.
  CreateSoundBuffer(p, p.Game.BallMoveSound, "ballmove.wav");
  CreateSoundBuffer(p, p.Game.ScanBeepSound, "ScanBeep.wav");
  CreateSoundBuffer(p, p.Game.FlipperSound, "Flipper.wav");
  CreateSoundBuffer(p, p.Game.ScanWaitSound, "ScanWait.wav");
  CreateSoundBuffer(p, p.Game.ProxBeepSound, "ProxBeep.wav");
}

void Initialize(Program& p, bool skipLogo) {
  InitSound(p);
  LoadPreferences(p);
  // Speech rate and sound settings are read from the preferences, so they must follow
  // LoadPreferences.
  ApplySpeechRate(p, p.Prefs.SpeechRateTenths);
  ApplySoundPreferences(p);
  InitKeyboard(p);
  LoadKeys(p);
  LoadMenuSounds(p);
  // The player's system voice, when chosen (never in a headless run).
  if (p.Prefs.SystemVoice) StartSystemVoice(p);
  p.Game.DelayShort = 100;
  p.Game.DelayLong = 200;
  CreateSoundBuffer(p, p.Game.PausedLoopSound, "pausedLp.wav");
  // Leaves exactly one blank entry, whatever the list held before.
  p.Game.PendingActions.assign(1, PendingAction{});
  // The logo comes last because it blocks until it ends; by then everything else is loaded.
  if (!skipLogo) {
    int16_t volume = 0;
    PlaySound(p, "\\sounds\\logo.wav", 0, true, volume);
  }
}

void LoadMenuSounds(Program& p) {
  CreateSoundBuffer(p, p.Menu.MenuLoop, "Menu\\Background\\menuloop.wav");
  CreateSoundBuffer(p, p.Menu.BuildLoop, "Menu\\Background\\buildloop.wav");
  CreateSoundBuffer(p, p.Menu.ArcadeLoop, "Menu\\Background\\arcade.wav");
  CreateSoundBuffer(p, p.Menu.MenuSelectSound, "Menu\\MenuSelect.wav");
  CreateSoundBuffer(p, p.Menu.SfxSound, "Menu\\sfx.wav");
}

}  // namespace zem
