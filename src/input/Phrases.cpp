#include "input/Phrases.h"

#include <algorithm>
#include <filesystem>

#include "input/GameInput.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "speech/JournalledSpeech.h"
#include "speech/SystemVoiceState.h"
#include "tables/Table.h"

namespace zem {

namespace {

// The keys that a menu phrase waits to see released before it starts, and the keys that cut it.
constexpr uint8_t MenuWaitKeys[] = {Key::Enter, Key::Up,    Key::Down,  Key::Left, Key::Right,
                                    Key::Space, Key::LCtrl, Key::RCtrl, Key::Escape};
constexpr uint8_t TableWaitKeys[] = {Key::Enter, Key::Up,    Key::Down, Key::Left,
                                     Key::Right, Key::Space, Key::LCtrl, Key::Escape};
constexpr uint8_t PhraseCutKeys[] = {Key::Enter, Key::Escape, Key::LCtrl, Key::Space,
                                     Key::Right, Key::Left,   Key::Up,    Key::Down};

template <size_t N>
bool AnyDown(const Program& p, const uint8_t (&keys)[N]) {
  for (uint8_t k : keys) {
    if (KeyDown(p, k)) return true;
  }
  return false;
}

// PlayMenuSound and PlayTableSound, which differ only in their folder and the keys they wait on.
// A table's titles are all spoken; of the program's sounds, those of its phrase list.
template <size_t N>
void PlayPhrase(Program& p, const std::filesystem::path& base, const std::string& folder,
                const std::string& fileName, const uint8_t (&waitKeys)[N], bool spoken) {
  p.Sound.SoundInterrupted = false;
  while (AnyDown(p, waitKeys)) {
    Yield(p);
    PollKeyboard(p);
  }
  if (const std::string* text = base.empty() ? SystemVoiceText(p, folder + fileName)
                                              : TableSoundText(p, base, fileName)) {
    p.Sound.VoiceChannel.Reset();
    const VoiceOutcome said = SpeakThroughSystemVoice(p, *text, [](Program& q) {
      return AnyDown(q, PhraseCutKeys) || AnyNewlyDown(q, q.Sound.MenuKeys);
    });
    if (said == VoiceOutcome::Cut) p.Sound.SoundInterrupted = true;
    if (said != VoiceOutcome::NotSpoken) return;
  }
  PrepareDescription(p, MenuPhraseFlags);
  p.Sound.VoiceChannel.Reset();
  // A table folder of its own (a table from elsewhere) holds the titles itself.
  const bool found = base.empty()
                         ? CreatePhraseFromProgramFile(p, folder + fileName, p.Sound.VoiceChannel, spoken)
                         : CreatePhraseFromFolderFile(p, base, fileName, p.Sound.VoiceChannel);
  if (!found) EndProgram(p, ExitAfterFailure, PlaySoundMessage(fileName));
  SoundHandle& voice = p.Sound.VoiceChannel;
  if (voice.SetVolume(0) != DsOk || voice.Play(0) != DsOk) {
    EndProgram(p, ExitAfterFailure, PlaySoundMessage(fileName));
  }
  while (voice.GetStatus() & StatusPlaying) {
    Yield(p);
    PollKeyboard(p);
    if (AnyDown(p, PhraseCutKeys) || AnyNewlyDown(p, p.Sound.MenuKeys)) {
      voice.Stop();
      p.Sound.SoundInterrupted = true;
      return;
    }
  }
}

}  // namespace

MenuCutKeys::MenuCutKeys(Program& p, const std::bitset<256>& keys) : p_(p), outer_(p.Sound.MenuKeys) {
  p.Sound.MenuKeys = keys;
}

MenuCutKeys::~MenuCutKeys() { p_.Sound.MenuKeys = outer_; }

void PlayMenuSound(Program& p, const std::string& fileName) {
  PlayPhrase(p, {}, "sounds\\", fileName, MenuWaitKeys, false);
}

void PlayTableSound(Program& p, const std::string& fileName) {
  PlayPhrase(p, p.Table.TablesFolder, "Tables\\", fileName, TableWaitKeys, true);
}

void PlaySound(Program& p, const std::string& path, int16_t pan, bool wait, int16_t& volume) {
  if (const std::string* text = SystemVoiceText(p, path)) {
    p.Sound.VoiceChannel.Reset();
    bool (*skip)(Program&) = [](Program& q) { return KeyPressedOnce(q, Key::F12); };
    if (SpeakThroughSystemVoice(p, *text, wait ? skip : nullptr) != VoiceOutcome::NotSpoken) {
      if (volume > 0) volume = 0;
      return;
    }
  }
  PrepareDescription(p, PhraseFlags);
  p.Sound.VoiceChannel.Reset();
  if (!CreatePhraseFromProgramFile(p, path, p.Sound.VoiceChannel)) {
    EndProgram(p, ExitAfterFailure, PlaySoundMessage(path));
  }
  if (volume > 0) volume = 0;
  SoundHandle& voice = p.Sound.VoiceChannel;
  // Quieter than silence is silence: the device would refuse the value and play at full volume.
  // A refused value (a pan outside -10,000..10,000) fails the phrase like a missing file.
  if (voice.SetVolume(std::max<int32_t>(volume, VolumeMin)) != DsOk || voice.SetPan(pan) != DsOk ||
      voice.Play(0) != DsOk) {
    EndProgram(p, ExitAfterFailure, PlaySoundMessage(path));
  }
  if (!wait) return;
  while (voice.GetStatus() & StatusPlaying) {
    PollKeyboard(p);
    if (KeyPressedOnce(p, Key::F12)) voice.Stop();
    Yield(p);
  }
}

namespace {

constexpr uint32_t SpeechSlackMs = 2000;  // waited beyond a text's estimated length
constexpr uint32_t MsPerWord = 500;       // a slow speaking rate: 120 words a minute
constexpr int LatePhrasesOfNoAnswer = 3;  // late phrases in a row that close the system voice

// How long text takes to say at a slow rate: a word for each run of letters, a word for each
// digit ("12,345" is five words and more).
uint32_t EstimatedMs(const std::string& text) {
  uint32_t words = 0;
  bool inWord = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++words;
      inWord = false;
    } else if (c == ' ' || c == ',' || c == '.' || c == '-' || c == ';' || c == ':') {
      inWord = false;
    } else if (!inWord) {
      ++words;
      inWord = true;
    }
  }
  return (words == 0 ? 1 : words) * MsPerWord;
}

// Says (once a run) that the system voice does not answer, with the game's own voice.
void SayNoAnswer(Program& p, bool tellEveryTime = false) {
  if (p.SystemSpeech.SaidNoAnswer && !tellEveryTime) return;
  p.SystemSpeech.SaidNoAnswer = true;
  PlayMenuSound(p, "Menu\\voice_noanswer.wav");
}

}  // namespace

bool StartSystemVoice(Program& p, bool tellEveryTime) {
  if (p.SystemSpeech.Voice != nullptr) return true;
  if (!p.SystemSpeech.Open) {
    if (!tellEveryTime) return false;
    p.Platform.Log("voice", "none");
    SayNoAnswer(p, true);
    return false;
  }
  std::unique_ptr<SpeechOutput> voice = p.SystemSpeech.Open();
  if (voice == nullptr || !voice->Available()) {
    p.Platform.Log("voice", "none");
    SayNoAnswer(p, tellEveryTime);
    return false;
  }
  if (!p.SystemSpeech.TextsLoaded) {
    const auto texts = p.Platform.ProgramFolder() / "phrases.tsv";
    p.SystemSpeech.Texts.Load(texts);
    p.Platform.FileRead(texts);
    p.SystemSpeech.TextsLoaded = true;
  }
  p.SystemSpeech.Voice = std::move(voice);
  p.Platform.Log("voice", "open");
  return true;
}

void StopSystemVoice(Program& p) {
  if (p.SystemSpeech.Voice == nullptr) return;
  p.SystemSpeech.Voice->Cancel();
  p.SystemSpeech.Voice.reset();
  p.Platform.Log("voice", "closed");
}

bool SystemVoiceOn(const Program& p) { return p.SystemSpeech.Voice != nullptr; }

const std::string* SystemVoiceText(Program& p, const std::string& name) {
  if (!SystemVoiceOn(p)) return nullptr;
  return p.SystemSpeech.Texts.Find(name);
}

const std::string* TableSoundText(Program& p, const std::filesystem::path& folder,
                                  const std::string& fileName) {
  if (!SystemVoiceOn(p)) return nullptr;
  std::error_code ec;
  const std::filesystem::path own =
      platform::ResolveProgramPath(p.Platform.ProgramFolder(), "tables");
  if (!folder.empty() && !std::filesystem::equivalent(folder, own, ec)) return nullptr;
  return p.SystemSpeech.Texts.Find("tables/" + fileName);
}

VoiceOutcome SpeakThroughSystemVoice(Program& p, const std::string& text, bool (*cut)(Program&)) {
  SpeechOutput* voice = p.SystemSpeech.Voice.get();
  if (voice == nullptr) return VoiceOutcome::NotSpoken;
  const uint64_t id = voice->Speak(text);
  if (id == 0) {
    p.Platform.Log("voice", "lost");
    p.SystemSpeech.Voice.reset();
    SayNoAnswer(p);
    return VoiceOutcome::NotSpoken;
  }
  p.Platform.Log("voice", "say " + std::to_string(id) + " " + text);
  if (cut == nullptr) return VoiceOutcome::Ended;
  const uint32_t start = p.Platform.Ticks();
  const uint32_t limit = EstimatedMs(text) + SpeechSlackMs;
  while (!voice->Finished(id)) {
    if (p.Platform.Ticks() - start >= limit) {
      p.Platform.Log("voice", "late " + std::to_string(id));
      // A voice that takes texts and never ends one (its output is broken) does not answer.
      if (++p.SystemSpeech.LatePhrases >= LatePhrasesOfNoAnswer) {
        p.Platform.Log("voice", "lost");
        StopSystemVoice(p);
        SayNoAnswer(p);
      }
      return VoiceOutcome::Ended;
    }
    Yield(p);
    PollKeyboard(p);
    if (cut(p)) {
      voice->Cancel();
      p.Platform.Log("voice", "cancel " + std::to_string(id));
      return VoiceOutcome::Cut;
    }
  }
  p.Platform.Log("voice", "end " + std::to_string(id));
  p.SystemSpeech.LatePhrases = 0;
  return VoiceOutcome::Ended;
}

}  // namespace zem
