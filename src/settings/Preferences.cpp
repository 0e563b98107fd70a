/*
 * Loads the player's sound preferences from the settings store into p.Prefs and writes them back
 * one at a time. LoadPreferences passes each stored text through a strict parser; a value that
 * fails is noted in a Reader, and all repairs are written together before a single message names
 * them. The Store functions take their value from p.Prefs, so a caller changes that first and then
 * stores.
 */
#include "settings/Preferences.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "program/Program.h"
#include "settings/Registry.h"

namespace zem {

namespace {

// Stands for "no value stored": a text the store never holds, since its values are one line.
const std::string Absent = "\n";

// Steps are counted from low, not from zero: with 8 to 30 in steps of 2, "12" gives 12, while "13"
// is 5 above low and gives nothing.
std::optional<int> WholeInSteps(const std::string& text, int low, int high, int step) {
  // One past high can never be a valid result, so it marks a failed parse; 64 bits keep the
  // addition from overflowing.
  const int64_t missing = static_cast<int64_t>(high) + 1;
  const int64_t v = ParseWhole(text, low, high, missing);
  if (v == missing || (v - low) % step != 0) return std::nullopt;
  return static_cast<int>(v);
}

// A flag as the store keeps them; nothing when the text is not one.
std::optional<bool> FlagValue(const std::string& text) {
  // ParseBool returns its fallback for text it cannot read, so two opposite fallbacks disagree
  // only then: "maybe" gives false and true, "2" gives true twice.
  const bool value = ParseBool(text, false);
  if (value != ParseBool(text, true)) return std::nullopt;
  return value;
}

std::optional<bool> VoiceValue(const std::string& text) {
  if (text == "clips") return false;
  if (text == "system") return true;
  return std::nullopt;
}

// Reads the preferences one by one, keeping the default of each damaged one and what to write
// back in its place.
struct Reader {
  Program& p;
  std::vector<std::string> damaged;
  std::vector<SettingWrite> repairs;

  // Leaves value untouched when the text is absent or damaged, so it must already hold its
  // default, and defaultText must match that default.
  template <typename T, typename Parse>
  void Read(const char* section, const char* key, const char* label, T& value, Parse parse,
            const std::string& defaultText) {
    const std::string text = ReadSetting(p, section, key, Absent);
    if (text == Absent) return;
    if (const auto parsed = parse(text)) {
      value = *parsed;
      return;
    }
    damaged.emplace_back(label);
    repairs.push_back({section, key, defaultText});
  }
};

std::string JoinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // Three names become "a, b and c", two become "a and b".
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

// These words are also the keys under [volume], so changing one loses the volume stored under the
// old word.
const char* SoundKindName(SoundKind kind) {
  switch (kind) {
    case SoundKind::Speech: return "speech";
    case SoundKind::Effects: return "effects";
    case SoundKind::Ambience: return "ambience";
    case SoundKind::Music: return "music";
    case SoundKind::Menus: return "menus";
  }
  return "?";
}

void LoadPreferences(Program& p) {
  PreferencesState& prefs = p.Prefs;
  Reader r{p, {}, {}};
  r.Read("speech", "rate", "the speech rate", prefs.SpeechRateTenths,
         [](const std::string& t) { return WholeInSteps(t, SpeechRateMin, SpeechRateMax, SpeechRateStep); },
         std::to_string(SpeechRateNormal));
  r.Read("speech", "voice", "the voice", prefs.SystemVoice, VoiceValue, "clips");
  // Relies on the kinds being numbered from 0 without gaps, in step with VolumeDb.
  for (int k = 0; k < SoundKindCount; ++k) {
    const char* name = SoundKindName(static_cast<SoundKind>(k));
    const std::string label = std::string("the ") + name + " volume";
    r.Read("volume", name, label.c_str(), prefs.VolumeDb[static_cast<size_t>(k)],
           [](const std::string& t) { return WholeInSteps(t, VolumeDbMin, VolumeDbMax, VolumeDbStep); },
           "0");
  }
  r.Read("output", "mono", "mono", prefs.Mono, FlagValue, BoolText(false));
  r.Read("output", "balance", "the balance", prefs.Balance,
         [](const std::string& t) { return WholeInSteps(t, BalanceMin, BalanceMax, 1); }, "0");
  if (r.damaged.empty()) return;
  WriteSettings(p, r.repairs);
  p.Platform.MessageBox("The settings file held a value the game cannot use for " +
                        JoinedNames(r.damaged) + "; the game uses the default instead.");
}

// Nothing is range-checked here: a rate of 13 would be stored, then refused as damaged at the next
// load.
void StoreSpeechRate(Program& p) {
  WriteSetting(p, "speech", "rate", std::to_string(p.Prefs.SpeechRateTenths));
}

// The two words must stay those VoiceValue accepts.
void StoreVoice(Program& p) {
  WriteSetting(p, "speech", "voice", p.Prefs.SystemVoice ? "system" : "clips");
}

void StoreVolume(Program& p, SoundKind kind) {
  WriteSetting(p, "volume", SoundKindName(kind),
               std::to_string(p.Prefs.VolumeDb[static_cast<size_t>(kind)]));
}

void StoreMono(Program& p) { WriteSetting(p, "output", "mono", BoolText(p.Prefs.Mono)); }

void StoreBalance(Program& p) { WriteSetting(p, "output", "balance", std::to_string(p.Prefs.Balance)); }

}  // namespace zem
