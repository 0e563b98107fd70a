// The system voice's record: the voice the phrase players speak through while the player has
// chosen the system voice, and the texts they speak.
#pragma once

#include <functional>
#include <memory>

#include "speech/PhraseTexts.h"
#include "speech/SpeechOutput.h"

namespace zem {

struct SystemVoiceState {
  // Kept for the whole run. Opens the player's system voice: set by main on the real platform
  // (tests set their own); none in a headless run, which never speaks through it.
  std::function<std::unique_ptr<SpeechOutput>()> Open;
  // Open while the phrases speak through the system voice; none with the game's own voice.
  std::unique_ptr<SpeechOutput> Voice;
  // The texts of the phrases (phrases.tsv), read when the voice first opens.
  PhraseTexts Texts;
  bool TextsLoaded = false;
  // The phrases in a row whose end did not come in time; three close the voice.
  int LatePhrases = 0;
  // Set once the game said that the system voice does not answer: it says so once a run.
  bool SaidNoAnswer = false;
};

}  // namespace zem
