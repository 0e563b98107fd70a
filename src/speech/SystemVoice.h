// The player's own system voice: a connection to speech-dispatcher through libspeechd. The rate,
// pitch, voice and language are the player's speech-dispatcher settings; the game never sets them.
//
// libspeechd runs a thread of its own for the connection, which calls back when a text begins,
// ends or is cancelled. That callback only stores into atomics (the last id that ended, the last
// that was cancelled, the id being spoken); the game thread reads them in Finished and Speaking.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "speech/SpeechOutput.h"

namespace zem {

class SystemVoice final : public SpeechOutput {
 public:
  struct Options {
    // The speech-dispatcher socket; empty for the player's own (SPEECHD_ADDRESS or the default).
    std::string socketPath;
    // Lets libspeechd start the player's speech-dispatcher when none runs.
    bool autospawn = true;
    // How long the constructor waits for the connection: an absent or stuck daemon (a start that
    // hangs) never holds the game longer. A connection that comes later is closed unused.
    std::chrono::milliseconds openWait{3000};
  };

  // Opens the connection as client "zem-pinball", waiting at most options.openWait; Available()
  // says whether it answered.
  explicit SystemVoice(const Options& options);
  ~SystemVoice() override;
  SystemVoice(const SystemVoice&) = delete;
  SystemVoice& operator=(const SystemVoice&) = delete;

  // Whether the connection is open and the last request went through.
  bool Available() override;
  // Sends text at SSIP priority "text" (a newer text replaces one still being spoken); its
  // message id, or 0 when it was not sent (no connection, or the daemon refused it).
  uint64_t Speak(const std::string& text) override;
  // Cancels what this connection is speaking and what it has queued.
  void Cancel() override;
  // Whether speech-dispatcher reported the end or the cancel of message id (or of a later one).
  bool Finished(uint64_t id) override;

  // Whether a text has begun and not yet ended or been cancelled.
  bool Speaking();
  // The highest message id whose cancel speech-dispatcher reported, 0 for none.
  uint64_t LastCancelled();
  // One bare request and its answer on the connection (the name of its output module): false when
  // it did not answer.
  bool RoundTrip();

  // The failure the connection's opening reported, empty when it opened.
  const std::string& OpenError() const { return openError_; }

 private:
  struct Opening;
  void* connection_ = nullptr;  // SPDConnection*, kept out of this header
  int slot_ = -1;               // this connection's entry in the callback's table
  bool broken_ = false;         // a request failed: the daemon went away
  std::string openError_;
};

}  // namespace zem
