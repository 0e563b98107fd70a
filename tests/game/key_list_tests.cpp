// F9's list of the keys of play through the system voice: each clip said as its text, in order,
// and a key pressed meanwhile cancels it, ends the list and does nothing else.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/GameState.h"
#include "game/InGameCommands.h"
#include "game/Startup.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "speech/SpeechOutput.h"
#include "speech/SystemVoiceState.h"
#include "support/TestProgram.h"

namespace zem {
namespace {

// A voice that ends each text at its third poll; onPoll runs at every poll.
class ScriptedVoice : public SpeechOutput {
 public:
  bool Available() override { return true; }
  uint64_t Speak(const std::string& text) override {
    said.push_back(text);
    polls = 0;
    return said.size();
  }
  void Cancel() override { ++cancels; }
  bool Finished(uint64_t) override {
    if (onPoll) onPoll(*this);
    return ++polls >= 3;
  }
  std::vector<std::string> said;
  int polls = 0;
  int cancels = 0;
  std::function<void(ScriptedVoice&)> onPoll;
};

TEST(KeyListThroughTheSystemVoice, SaysEachTextAndAKeyCutsTheListShort) {
  test::TestProgram t;
  InitSound(t.p);
  InitKeyboard(t.p);
  ScriptedVoice* voice = nullptr;
  t.p.SystemSpeech.Open = [&voice]() -> std::unique_ptr<SpeechOutput> {
    auto made = std::make_unique<ScriptedVoice>();
    voice = made.get();
    return made;
  };
  ASSERT_TRUE(StartSystemVoice(t.p));
  t.p.Game.KeyPairs[1] = {Key::Left, Key::LCtrl, 5};

  // The whole list: as many texts as clips, none of them played as a clip.
  const size_t mark = t.Trace().size();
  SpeakKeyList(t.p);
  EXPECT_EQ(voice->said.size(), KeyListClips(t.p).size());
  ASSERT_GE(voice->said.size(), 3u);
  EXPECT_EQ(voice->said[0], "Left flipper");
  EXPECT_EQ(voice->said[1], "Left arrow");
  EXPECT_EQ(voice->said[2], "Left control");
  EXPECT_EQ(t.Trace().find(" play b", mark), std::string::npos) << t.Trace().substr(mark);

  // Escape while the third text is said: it is cancelled, the list ends, Escape is held.
  voice->said.clear();
  voice->onPoll = [&t](ScriptedVoice& v) {
    if (v.said.size() == 3) t.platform.SetKey(Key::Escape, true);
  };
  SpeakKeyList(t.p);
  EXPECT_EQ(voice->said.size(), 3u);
  EXPECT_EQ(voice->cancels, 1);
  EXPECT_TRUE(t.p.Keys.KeyHeld[Key::Escape]);
  EXPECT_FALSE(KeyPressedOnce(t.p, Key::Escape));
}

}  // namespace
}  // namespace zem
