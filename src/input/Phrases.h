// The phrase players: a phrase through the shared voice channel that waits for its end while
// the keyboard may cut it short (the menu keys, F12 in a game).
#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zem {

struct Program;

// Gives a menu's keys to the phrases it plays, for the scope's life; the enclosing menu's keys
// are back when it ends.
class MenuCutKeys {
 public:
  MenuCutKeys(Program& p, const std::bitset<256>& keys);
  ~MenuCutKeys();
  MenuCutKeys(const MenuCutKeys&) = delete;
  MenuCutKeys& operator=(const MenuCutKeys&) = delete;

 private:
  Program& p_;
  std::bitset<256> outer_;
};

// Yields. Plays "sounds\" + fileName through VoiceChannel and returns when it ends or a key cuts
// it: Enter, Escape, left Ctrl, Space or an arrow down, or a key of the running menu newly pressed.
void PlayMenuSound(Program& p, const std::string& fileName);
// Yields. The same for "Tables\" + fileName (the spoken table titles), or for fileName in
// p.Table.TablesFolder when a table folder of its own is set.
void PlayTableSound(Program& p, const std::string& fileName);
// Yields. Plays path (relative to the program folder) through VoiceChannel; with wait, returns when
// it has ended or F12 skipped it. volume above 0 is set to 0 in the caller's variable.
void PlaySound(Program& p, const std::string& path, int16_t pan, bool wait, int16_t& volume);

// The system voice: while it is open, every phrase whose text is known (phrases.tsv) is spoken as
// text through speech-dispatcher instead of its clip, and the phrase players wait for the end of
// that speech. Closed (the default), the players play their clips and nothing connects.

// How a text went through the system voice.
enum class VoiceOutcome { NotSpoken, Ended, Cut };

// Yields. Opens the system voice (p.SystemSpeech.Open) and reads the phrases' texts; true when it
// answers. When it does not, the game's own voice says so (once a run, or every time with
// tellEveryTime: the player asked for it) and the clips stay. A run without an opener (headless)
// never opens it, and says so only with tellEveryTime.
bool StartSystemVoice(Program& p, bool tellEveryTime = false);
// Closes the system voice: the phrases play their clips again.
void StopSystemVoice(Program& p);
// Whether the phrases speak through the system voice.
bool SystemVoiceOn(const Program& p);
// The text the system voice says for the sound name (a path in the program folder, "\" or "/"),
// nullptr when the system voice is closed or the text is unknown.
const std::string* SystemVoiceText(Program& p, const std::string& name);
// The same for a table's own sound (fileName in folder, or a sound of the loaded table by its
// name): known for the tables the program ships, found in its own tables folder.
const std::string* TableSoundText(Program& p, const std::filesystem::path& folder,
                                  const std::string& fileName);
// Yields. Speaks text through the system voice; with cut, waits until it has been spoken, its
// estimated length plus 2 s has passed, or cut(p) sees a key that cuts it (the speech is then
// cancelled: Cut). NotSpoken when the voice is closed or did not take the text: then it is
// closed, the game says so once, and the caller plays its clip. Three texts in a row whose end
// does not come in time close it too. Traced as "voice ...".
VoiceOutcome SpeakThroughSystemVoice(Program& p, const std::string& text, bool (*cut)(Program&));

}  // namespace zem
