/*
 * Puts a voice behind the platform's journal. SessionVoiceOpener settles whether there is a voice
 * and wraps its opener; the voice that makes asks the inner one, then passes the answer through
 * Outside before the game sees it. Answers carry no label, so a replay must ask in the recorded
 * order.
 */
#include "speech/JournalledSpeech.h"

#include <charconv>
#include <string>

namespace zem {

namespace {

bool OutsideFlag(platform::Platform& platform, bool value) {
  std::string answer = value ? "1" : "0";
  platform.Outside(answer);
  return answer == "1";
}

class JournalledSpeech final : public SpeechOutput {
 public:
  JournalledSpeech(platform::Platform& platform, std::unique_ptr<SpeechOutput> inner)
      : platform_(platform), inner_(std::move(inner)) {}

  bool Available() override {
    return OutsideFlag(platform_, inner_ != nullptr && inner_->Available());
  }
  uint64_t Speak(const std::string& text) override {
    // On a replay inner_ is null and the 0 made here gives way to the journal's id. An answer that
    // is no number leaves id at 0, not sent.
    std::string answer = std::to_string(inner_ != nullptr ? inner_->Speak(text) : 0);
    platform_.Outside(answer);
    uint64_t id = 0;
    std::from_chars(answer.data(), answer.data() + answer.size(), id);
    return id;
  }
  void Cancel() override {
    if (inner_ != nullptr) inner_->Cancel();
  }
  bool Finished(uint64_t id) override {
    return OutsideFlag(platform_, inner_ == nullptr || inner_->Finished(id));
  }

 private:
  platform::Platform& platform_;
  std::unique_ptr<SpeechOutput> inner_;
};

}  // namespace

VoiceOpener SessionVoiceOpener(platform::Platform& platform, VoiceOpener open) {
  if (!platform.Journalled()) return open;
  // Whether the session had a system voice at all (a headless one has none), which a replay has
  // no way of its own to know.
  if (!OutsideFlag(platform, static_cast<bool>(open))) return {};
  // platform is held by reference, so it must outlive the opener and its voices.
  return [&platform, open = std::move(open)]() -> std::unique_ptr<SpeechOutput> {
    std::unique_ptr<SpeechOutput> inner;
    if (!platform.Replaying() && open) inner = open();
    return std::make_unique<JournalledSpeech>(platform, std::move(inner));
  };
}

}  // namespace zem
