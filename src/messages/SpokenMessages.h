// The message boxes' voice: every message the game shows is said as it appears, over a short
// attention sound, while the box stays up for a sighted helper. The system's speech service says
// it when it answers; else the game's own voice (flite's slt, the voice of the game's phrases)
// speaks it into a buffer that the mixer plays, so a headless run's render has it too. A message
// about the sound output itself never goes through the mixer: the speech service says it, or
// nothing does.
//
// The attention sound comes first and the speech starts as it ends (heard together, the notes
// blur the first words). Its sounds are made only when a message appears: a run without messages traces nothing of it.
// In the trace the attention sound is sounds/Message/attention.wav and the speech a buffer named
// "speech".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageVoice.h"
#include "sound/SoundBuffer.h"

namespace platform {
class Platform;
}

namespace zem {

class SoundEngine;
class SpeechOutput;

// The attention sound under every spoken message, relative to the program folder.
inline constexpr const char* MessageAttentionSound = "sounds\\Message\\attention.wav";
// The format of speech made at run time: the game's phrase format.
inline constexpr int MessageSpeechRate = 22050;  // Hz, 16-bit mono

// Speaks text with the game's own voice: 16-bit mono samples at MessageSpeechRate, trimmed of the
// silence around them and brought to the speech loudness of the game's phrases (-18 LUFS, true
// peaks at or below -1 dBTP). Empty when nothing could be made of the text.
std::vector<int16_t> SynthesizeSpeech(const std::string& text);

class SpokenMessages final : public platform::MessageVoice {
 public:
  // Speaks through engine once it has started and through speech when that answers: the given one
  // (may be null), or else one that open makes at the first message (none when open is empty; a
  // headless run has none, so that it stays the same from run to run). Sets itself as the
  // platform's message voice, and unsets itself when it goes.
  using OpenSpeech = std::function<std::unique_ptr<SpeechOutput>()>;
  SpokenMessages(platform::Platform& platform, SoundEngine& engine, SpeechOutput* speech,
                 OpenSpeech open = {});
  ~SpokenMessages() override;
  SpokenMessages(const SpokenMessages&) = delete;
  SpokenMessages& operator=(const SpokenMessages&) = delete;

  bool Speak(const platform::Message& message) override;
  void BoxClosed() override;

 private:
  bool SpeakThroughService(const std::string& text);
  bool SpeakThroughMixer(const std::string& text);
  bool MakeAttention();  // the attention sound's buffer, made at the first message
  void PlayAttention();

  platform::Platform& platform_;
  SoundEngine& engine_;
  SpeechOutput* speech_;
  OpenSpeech open_;                      // tried once, at the first message, when speech_ is null
  std::unique_ptr<SpeechOutput> opened_;  // what open_ made
  uint64_t serviceId_ = 0;  // the speech service's id of the message it says; 0: none
  SoundHandle attention_;   // the attention sound, made at the first message
  bool attentionPlayed_ = false;
  SoundHandle spoken_;      // the last message said by the game's voice
};

}  // namespace zem
