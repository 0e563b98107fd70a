// The speech output the rest of the program speaks text through, without seeing the library that
// speaks it: the player's own system voice (speech/SystemVoice.h) or a test's stand-in.
#pragma once

#include <cstdint>
#include <string>

namespace zem {

// A voice that speaks text. Ids count from 1; 0 means the text was not sent.
class SpeechOutput {
 public:
  virtual ~SpeechOutput() = default;
  // Whether the voice answers (a connection is open).
  virtual bool Available() = 0;
  // Sends the text to be spoken and returns its id, or 0 when it was not sent.
  virtual uint64_t Speak(const std::string& text) = 0;  // 0 when not sent
  // Stops what is being spoken and drops what waits.
  virtual void Cancel() = 0;
  // Whether the text with this id has been spoken to its end or cancelled (true for 0).
  virtual bool Finished(uint64_t id) = 0;
};

}  // namespace zem
