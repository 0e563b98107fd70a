// The score board menu: the loaded table's personal high score, heard, posted, reset, and the
// board's code for the table put on the clipboard. Up, Down, Enter and Escape only; the options
// menu's BuildLoop keeps playing underneath.
#include <cstdint>
#include <string>

#include "game/GameSettings.h"
#include "game/GameState.h"
#include "game/SpokenNumbers.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "menus/Menu.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "scoreboard/Krs.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"

namespace zem {

namespace {

namespace Item {
// These values index ItemPhrases, and Exit is also the bound for wrapping and for the range check
// in SpeakScoreMenu, so it has to stay the highest.
inline constexpr uint8_t YourHighScore = 0;
inline constexpr uint8_t Submit = 1;
inline constexpr uint8_t CopyCode = 2;
inline constexpr uint8_t Reset = 3;
inline constexpr uint8_t Exit = 4;
}  // namespace Item

// One phrase per Item value, in the same order; a new item needs its phrase at the matching index.
constexpr const char* ItemPhrases[] = {"menu\\krsyhs.wav", "menu\\krssubmiths.wav", "menu\\krsctc.wav",
                                       "menu\\krsreseths.wav", "menu\\krsexit.wav"};

void PlayInvalid(Program& p) {
  int16_t volume = 0;
  PlaySound(p, "sounds\\menu\\invalid.wav", 0, true, volume);
}

// The waiting beep loops while a request is under way and stops however the request ends.
struct WaitingBeep {
  // Tied to the scope, the beep also stops when an exception leaves the request, before
  // ScoreMenu's handler shows its message.
  explicit WaitingBeep(Program& p) : p(p) { p.Game.ProxBeepSound.Play(PlayLooping); }
  ~WaitingBeep() { StopSound(p.Game.ProxBeepSound); }
  Program& p;
};

void SubmitHighScore(Program& p) {
  const int32_t score = ReadPersonalHighScore(p);
  // A score of 0 or less counts as nothing to post: the invalid sound plays and no request is
  // made.
  if (score <= 0) {
    PlayInvalid(p);
    return;
  }
  uint8_t r = 0;
  {
    // The inner block ends the beep before the result phrase starts.
    WaitingBeep beep(p);
    r = SubmitScore(p, p.Krs.Transfer, KrsPlayerName(p), KrsProdKey(), score);
  }
  // An answer of 1 is success; other values get the error phrase.
  PlayMenuSound(p, r == 1 ? "menu\\krssubsuc.wav" : "menu\\krssuberr.wav");
}

void CopyBoardCode(Program& p) {
  {
    WaitingBeep beep(p);
    // Cleared before the fetch, so old text cannot pass for the code in the check below. The old
    // contents are gone even if the fetch then fails.
    p.Platform.ClipboardClear();
    const std::string code = FetchClipboardCode(p, p.Krs.Transfer);
    p.Platform.ClipboardSetText(code);
  }
  // Reading the clipboard back, instead of testing code, covers both an empty code and text that
  // did not arrive there.
  if (!p.Platform.ClipboardGetText().empty()) {
    PlayMenuSound(p, "menu\\krscopied.wav");
  } else {
    PlayInvalid(p);
  }
}

}  // namespace

std::string KrsErrorMessage(Program& p, const std::string& procedure, int number,
                            const std::string& description) {
  // For procedure "ScoreMenu", number 5 and description "No reply" the text ends "Procedure:
  // ScoreMenu.  Error Number: 5 - No reply." The sentence with the address follows when there is
  // one.
  std::string text = "An error has occurred in this application.  Procedure: " + procedure +
                     ".  Error Number: " + std::to_string(number) + " - " + description + ".";
  const std::string address = KrsSupportAddress(p);
  if (!address.empty()) text += "  Please e-mail " + address + " with this information.";
  return text;
}

std::string KrsSpokenErrorMessage(Program& p, const std::string& description) {
  // Trailing full stops and spaces are taken off because the sentence adds its own: "No reply. "
  // becomes "The score board failed: No reply." A description of nothing else leaves "The score
  // board failed."
  std::string reason = description;
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  std::string spoken = "The score board failed";
  if (!reason.empty()) spoken += ": " + reason;
  spoken += ".";
  // The address itself is not spoken, just the fact that the written message has one.
  if (!KrsSupportAddress(p).empty()) spoken += " The message gives an address to write to about it.";
  return spoken;
}

void SpeakScoreMenu(Program& p, uint8_t item) {
  DuckMenuLoop(p, true);
  p.Menu.MenuSelectSound.Play(0);
  // The check keeps a number above Exit from reading past the phrase array; such an item gets the
  // click alone.
  if (item <= Item::Exit) PlayMenuSound(p, ItemPhrases[item]);
  RestoreMenuLoop(p, true);
}

void ScoreMenu(Program& p) {
  uint8_t item = Item::YourHighScore;
  TraceMenu(p, "scores", item);
  const MenuCutKeys keys(p, {});  // its keys are among the fixed cut keys
  DuckMenuLoop(p, true);
  PlayMenuSound(p, "menu\\krs-menu.wav");
  SpeakScoreMenu(p, Item::YourHighScore);  // even when a key cut the title short
  RestoreMenuLoop(p, true);

  // The try stands outside the loop, so a KrsError from one of the actions ends the menu: after
  // the message box the function returns to its caller, as it does for Exit.
  try {
    for (;;) {
      PollKeyboard(p);
      Yield(p);
      // The else-if chain handles at most one key in a pass, with Up tested first.
      if (KeyPressedOnce(p, Key::Up)) {
        item = static_cast<uint8_t>(PreviousItem(item, Item::Exit));
        TraceMenu(p, "scores", item);
        SpeakScoreMenu(p, item);
      } else if (KeyPressedOnce(p, Key::Down)) {
        item = static_cast<uint8_t>(NextItem(item, Item::Exit));
        TraceMenu(p, "scores", item);
        SpeakScoreMenu(p, item);
      } else if (KeyPressedOnce(p, Key::Enter)) {
        switch (item) {
          case Item::YourHighScore:
            DuckMenuLoop(p, true);
            SpeakNumber(p, ReadPersonalHighScore(p));
            RestoreMenuLoop(p, true);
            break;
          case Item::Submit:
            SubmitHighScore(p);
            break;
          case Item::CopyCode:
            CopyBoardCode(p);
            break;
          case Item::Reset:
            // The reset is done on Enter without a question, and before the phrase that reports
            // it.
            ResetPersonalHighScore(p);
            DuckMenuLoop(p, true);
            PlayMenuSound(p, "menu\\krshsreset.wav");
            RestoreMenuLoop(p, true);
            break;
          // Stepping keeps item within 0..4, so this case is Exit.
          default:
            return;
        }
      } else if (KeyPressedOnce(p, Key::Escape)) {
        return;
      }
    }
  } catch (const KrsError& e) {
    // The box takes two wordings of the same error, the full text and a shorter one for speech.
    // The procedure is given as "ScoreMenu" whichever action failed.
    p.Platform.MessageBox(platform::Message{KrsErrorMessage(p, "ScoreMenu", e.Number, e.what()),
                                            KrsSpokenErrorMessage(p, e.what()), platform::MessageTopic::Game});
  }
}

}  // namespace zem
