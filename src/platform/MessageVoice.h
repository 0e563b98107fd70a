// The voice of the message boxes: every message the game shows is also spoken, for a player who
// cannot see the box. The platform knows nothing of sound: the program hands it a MessageVoice
// once its sound engine is made, and the platform calls it just before it shows a box. With none
// set the box alone appears.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// What a message is about. A message about the sound output itself cannot be played through
// the game's own mixer: it is spoken by the system's speech service or not at all.
enum class MessageTopic : uint8_t { Game, SoundOutput };

// One message: the box's text (traced as it is) and the plainer sentence that is spoken.
struct Message {
  std::string text;
  std::string spoken;  // empty: the text itself is spoken
  MessageTopic topic = MessageTopic::Game;

  const std::string& SpokenText() const { return spoken.empty() ? text : spoken; }
};

class MessageVoice {
 public:
  virtual ~MessageVoice() = default;
  // Starts saying the message (it goes on while the box is up); false when nothing is said.
  // Must not throw, show a message or yield.
  virtual bool Speak(const Message& message) = 0;
  // The player closed the message's box: whatever is still being said of it stops.
  virtual void BoxClosed() = 0;
};

}  // namespace platform
