#include "sound/SoundKinds.h"

#include <cctype>
#include <string>

namespace zem {

namespace {

// Every sound the program ships, by name or by the start of its name ("*" at the end), the first
// row that matches deciding. Spoken phrases are Speech; the menus' backgrounds, clicks and marks,
// the start-up logo and the pause loop are Menus; the ball, flippers, plunger, tilt and the
// game's aim and warning beeps are Effects; the menu's song is Music. A table's sounds are not
// here: a table gives its ambience cells' sounds Ambience, its descriptions Speech, the rest Effects.
struct KindRow {
  std::string_view name;
  SoundKind kind;
};
constexpr KindRow ProgramSoundKinds[] = {
    {"Menu/Background/qmtbr.mp3", SoundKind::Music},
    {"Menu/Background/*", SoundKind::Menus},  // menuloop, buildloop, arcade, startloop
    {"Menu/MenuSelect.wav", SoundKind::Menus},
    {"Menu/sfx.wav", SoundKind::Menus},
    {"Menu/blip.wav", SoundKind::Menus},
    {"Menu/beep.wav", SoundKind::Menus},
    {"Menu/speakertest.wav", SoundKind::Menus},
    {"logo.wav", SoundKind::Menus},
    {"pausedLp.wav", SoundKind::Menus},
    {"Message/attention.wav", SoundKind::Menus},  // the mark before a spoken message
    {"ballmove.wav", SoundKind::Effects},
    {"balltrap.wav", SoundKind::Effects},
    {"blaunch.wav", SoundKind::Effects},
    {"lready.wav", SoundKind::Effects},
    {"Flipper.wav", SoundKind::Effects},
    {"tilt.wav", SoundKind::Effects},
    {"tilt2.wav", SoundKind::Effects},
    {"ScanBeep.wav", SoundKind::Effects},
    {"ScanWait.wav", SoundKind::Effects},
    {"ProxBeep.wav", SoundKind::Effects},
    {"Menu/*", SoundKind::Speech},  // every other file of the menus is a phrase
    {"numbers/*", SoundKind::Speech},
    {"parts/*", SoundKind::Speech},
    {"letter_*", SoundKind::Speech},
    {"v_*", SoundKind::Speech},
    {"xtraball.wav", SoundKind::Speech},
    {"Paused.wav", SoundKind::Speech},
    {"Resumed.wav", SoundKind::Speech},
    {"ballrecovered.wav", SoundKind::Speech},
};

char Fold(char c) {
  return c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Whether name (already folded) matches row, case-insensitively.
bool Matches(const std::string& name, std::string_view row) {
  const bool prefix = !row.empty() && row.back() == '*';
  if (prefix) row.remove_suffix(1);
  if (prefix ? name.size() < row.size() : name.size() != row.size()) return false;
  for (size_t i = 0; i < row.size(); ++i) {
    if (name[i] != Fold(row[i])) return false;
  }
  return true;
}

std::string Folded(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) out += Fold(c);
  size_t start = out.find_first_not_of('/');
  return start == std::string::npos ? std::string() : out.substr(start);
}

}  // namespace

std::optional<SoundKind> ProgramSoundKind(std::string_view path) {
  const std::string name = Folded(path);
  for (const KindRow& row : ProgramSoundKinds) {
    if (Matches(name, row.name)) return row.kind;
  }
  return std::nullopt;
}

std::optional<SoundKind> ProgramFileKind(std::string_view name) {
  const std::string folded = Folded(name);
  constexpr std::string_view Sounds = "sounds/";
  if (folded.compare(0, Sounds.size(), Sounds) != 0) return std::nullopt;
  return ProgramSoundKind(std::string_view(folded).substr(Sounds.size()));
}

}  // namespace zem
