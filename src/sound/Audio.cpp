/*
 * Turns sound files into engine buffers held by slots, and hands the player's volumes and speech
 * rate on. Plain creation resolves a path, has the engine read the file with the flags of the
 * shared p.Sound.Description, then marks the slot with a kind. Phrase creation goes the same way
 * at the normal rate; at another rate, spoken files pass through SpeechAtRate and the clips in
 * p.Sound.Speech. A creator that needs its own flags calls PrepareDescription first, because those
 * last written stay in force.
 */
#include "sound/Audio.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>

#include "platform/Paths.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "settings/Preferences.h"
#include "sound/Mixer.h"
#include "sound/SoundKinds.h"

namespace zem {

namespace {

// The program's spoken phrases, relative to its sounds/ folder: the build lists them from the
// phrase list it speaks (assets/phrases.txt).
constexpr std::string_view SpokenPhrases[] = {
#include "SpokenPhrases.inc"
};

// The sizes are compared first because this form of std::equal reads b for as long as a runs. The
// casts are needed since tolower is undefined for a negative char.
bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A spoken clip from file into slot at the speech rate (held, cached or stretched now), declared
// with the file's own format and the shared description's flags. A file that does not read as a
// clip is left to CreateFromFile, which fails on it as at 1x.
bool CreateSpeech(Program& p, const std::filesystem::path& file, const std::string& traceName,
                  SoundHandle& slot) {
  SpeechState& speech = p.Sound.Speech;
  const std::string key = file.string();
  WaveFormat format;
  SampleBytes bytes;
  // Clips is keyed by the file's path as text. A hit supplies the format and source bytes kept
  // there, so the file is not read again.
  if (auto held = speech.Clips.find(key); held != speech.Clips.end()) {
    format = held->second.format;
    bytes = SpeechAtRate(speech, key, format, held->second.source);
  } else {
    platform::WavFile wav;
    try {
      wav = platform::ReadWavFile(file);
    } catch (const std::bad_alloc&) {
      // Recorded as a read error, so running out of memory takes the same way out as an unreadable
      // file, through CreateFromFile below.
      wav.error = "out of memory";
    }
    p.Platform.FileRead(file, wav.bytes.get());
    if (!wav.Ok() || !platform::PlayableFormat(wav.info.format)) {
      return p.Sound.Engine->CreateFromFile(file, traceName, p.Sound.Description, slot) == DsOk;
    }
    format = wav.info.format;
    bytes = SpeechAtRate(speech, key, format, {wav.bytes, wav.info.dataOffset, wav.info.dataLength});
  }
  // Works on a copy, so this clip's format does not linger in the shared description for the next
  // creation.
  BufferDescription desc = p.Sound.Description;
  desc.format = format;
  return p.Sound.Engine->CreateShared(desc, std::move(bytes), traceName, slot) == DsOk;
}

}  // namespace

bool IsSpokenPhrase(std::string_view traceName) {
  constexpr std::string_view Folder = "sounds/";
  // "sounds/" alone is 7 characters and names no phrase, hence <= and not <.
  if (traceName.size() <= Folder.size() || !SameNoCase(traceName.substr(0, Folder.size()), Folder)) {
    return false;
  }
  traceName.remove_prefix(Folder.size());
  return std::any_of(std::begin(SpokenPhrases), std::end(SpokenPhrases),
                     [&](std::string_view phrase) { return SameNoCase(phrase, traceName); });
}

bool CreatePhraseFromProgramFile(Program& p, const std::string& name, SoundHandle& slot, bool spoken) {
  // At the normal rate nothing needs stretching, so spoken makes no difference and the ordinary
  // creation serves.
  if (p.Sound.Speech.RateTenths == NormalSpeechRate) {
    return CreateFromProgramFile(p, name, slot, SoundKind::Speech);
  }
  const auto& folder = p.Platform.ProgramFolder();
  const auto file = platform::ResolveProgramPath(folder, name);
  if (file.empty()) return false;
  const std::string traceName = platform::RelativeTraceName(folder, file);
  // A file that is neither declared spoken by the caller nor listed keeps its own speed, whatever
  // the rate.
  const bool created = !spoken && !IsSpokenPhrase(traceName)
                           ? p.Sound.Engine->CreateFromFile(file, traceName, p.Sound.Description, slot) == DsOk
                           : CreateSpeech(p, file, traceName, slot);
  if (created) slot.SetKind(ProgramFileKind(traceName).value_or(SoundKind::Speech));
  return created;
}

bool CreatePhraseFromFolderFile(Program& p, const std::filesystem::path& base, const std::string& name,
                                SoundHandle& slot) {
  if (p.Sound.Speech.RateTenths == NormalSpeechRate) {
    return CreateFromFolderFile(p, base, name, slot, SoundKind::Speech);
  }
  const auto file = platform::ResolveProgramPath(base, name);
  if (file.empty()) return false;
  const std::string traceName = platform::RelativeTraceName(p.Platform.ProgramFolder(), file);
  // No check against the phrase list here: whatever file the caller names is treated as speech.
  if (!CreateSpeech(p, file, traceName, slot)) return false;
  slot.SetKind(ProgramFileKind(traceName).value_or(SoundKind::Speech));
  return true;
}

void LoadSpeechClips(Program& p) {
  SpeechState& speech = p.Sound.Speech;
  if (speech.RateTenths == NormalSpeechRate) return;
  const auto& folder = p.Platform.ProgramFolder();
  for (std::string_view phrase : SpokenPhrases) {
    const auto file = platform::ResolveProgramPath(folder, "sounds/" + std::string(phrase));
    const std::string key = file.string();
    // Skips a phrase whose path does not resolve and one whose clip is already held, so a repeated
    // call reads only what is still absent.
    if (file.empty() || speech.Clips.count(key) != 0) continue;
    platform::WavFile wav;
    try {
      wav = platform::ReadWavFile(file);
    } catch (const std::bad_alloc&) {
      continue;  // played later, it fails as it would at 1x
    }
    p.Platform.FileRead(file, wav.bytes.get());
    // An unusable file is passed over without a message, and the remaining phrases are still
    // loaded.
    if (!wav.Ok() || !platform::PlayableFormat(wav.info.format)) continue;
    // The returned bytes are dropped; the call is made for the clip it leaves in speech.
    SpeechAtRate(speech, key, wav.info.format, {wav.bytes, wav.info.dataOffset, wav.info.dataLength});
  }
}

void ApplySpeechRate(Program& p, int rateTenths) {
  const bool valid = rateTenths >= SlowestSpeechRate && rateTenths <= FastestSpeechRate;
  // The rate is set before the loading, because LoadSpeechClips goes by the rate in p.Sound.Speech
  // and returns at once when that is normal.
  SetSpeechRate(p.Sound.Speech, valid ? rateTenths : NormalSpeechRate);
  LoadSpeechClips(p);
}

void PrepareDescription(Program& p, uint32_t flags) {
  p.Sound.Description.format = DefaultWaveFormat();
  // One second of sound: 44,100 bytes in the default format.
  p.Sound.Description.bufferBytes = p.Sound.Description.format.avgBytesPerSec;
  p.Sound.Description.flags = flags;
}

namespace {

// Creates slot from file, traced by its path relative to the program folder, of that path's kind.
bool CreateOfItsKind(Program& p, const std::filesystem::path& file, SoundHandle& slot, SoundKind unlisted) {
  if (file.empty()) return false;
  const std::string traceName = platform::RelativeTraceName(p.Platform.ProgramFolder(), file);
  // On failure the function leaves before SetKind, so a kind is given only to a slot whose buffer
  // was made.
  if (p.Sound.Engine->CreateFromFile(file, traceName, p.Sound.Description, slot) != DsOk) return false;
  slot.SetKind(ProgramFileKind(traceName).value_or(unlisted));
  return true;
}

}  // namespace

bool CreateFromProgramFile(Program& p, const std::string& name, SoundHandle& slot, SoundKind unlisted) {
  return CreateOfItsKind(p, platform::ResolveProgramPath(p.Platform.ProgramFolder(), name), slot, unlisted);
}

bool CreateFromFolderFile(Program& p, const std::filesystem::path& base, const std::string& name,
                          SoundHandle& slot, SoundKind unlisted) {
  return CreateOfItsKind(p, platform::ResolveProgramPath(base, name), slot, unlisted);
}

WaveFormat DefaultWaveFormat() {
  WaveFormat format;
  format.formatTag = WaveFormatPcm;
  format.channels = 1;
  format.samplesPerSec = 22050;
  format.bitsPerSample = 16;
  // Holds for one channel only: 16 / 8 gives 2 bytes a frame, and 2 * 22,050 gives 44,100 bytes a
  // second. With more channels the product would need their number as well.
  format.blockAlign = format.bitsPerSample / 8;
  format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
  format.extraSize = 0;
  return format;
}

void CreateSoundBuffer(Program& p, SoundHandle& slot, const std::string& fileName) {
  // The old buffer is let go before the new file is tried, so the slot does not keep its former
  // sound if the load fails.
  slot.Reset();
  PrepareDescription(p, SlotFlags);
  if (!CreateFromProgramFile(p, "sounds\\" + fileName, slot)) {
    EndProgram(p, ExitAfterFailure, CreateSoundBufferMessage(fileName));
  }
}

platform::Message CreateSoundBufferMessage(const std::string& name) {
  // The prefix changes only the spoken sentence, blaming the table instead of the game's files;
  // the heading shows the name with its prefix either way.
  const bool table = name.starts_with("table:");
  return {"CreateSoundBuffer: " + name,
          table ? "A sound of the table is damaged, and the game must end."
                : "A sound file of the game is missing or damaged, and the game must end.",
          platform::MessageTopic::Game};
}

platform::Message PlaySoundMessage(const std::string& name) {
  return {"PlaySound: " + name, "A sound file of the game is missing or damaged, and the game must end.",
          platform::MessageTopic::Game};
}

void ApplySoundPreferences(Program& p) {
  // Without an engine the values simply stay in p.Prefs, so this has to be called again once the
  // engine exists.
  if (!p.Sound.Engine) return;
  const PreferencesState& prefs = p.Prefs;
  std::array<float, SoundKindCount> gains;
  for (size_t k = 0; k < gains.size(); ++k) {
    // 0 dB is 1 exactly, so the default leaves every buffer as it is.
    gains[k] = prefs.VolumeDb[k] == 0 ? 1.0f : GainOfDecibels(prefs.VolumeDb[k]);
  }
  p.Sound.Engine->SetKindGains(gains);
  // Mono and balance act on the whole output, apart from the gains by kind set just above.
  p.Sound.Engine->SetOutputStage(OutputStageOf(prefs.Mono, prefs.Balance));
}

void StopSound(SoundHandle& handle) {
  if (handle) handle.Stop();
}

void ReleaseSound(SoundHandle& handle) {
  if (!handle) return;
  // Reset gives up only this handle, and a buffer shared with another handle would play on, so it
  // is stopped first.
  handle.Stop();
  handle.Reset();
}

}  // namespace zem
