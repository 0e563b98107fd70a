/*
 * Lets the player choose a table by ear. BuildTableCatalogue turns the title recordings of two
 * folders into one sorted list, and TableSelection browses that list with a single index that the
 * arrows, Home, End and letters move. Entries from either folder sit side by side, so
 * p.Table.TablesFolder has to be set to an entry's own folder before its title is played or its
 * table loaded. The arcade loop runs underneath from the first prompt until the menu ends, turned
 * down while something is spoken.
 */
#include "menus/TableSelection.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

#include "game/GameTable.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "menus/Menu.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "program/Common.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"
#include "tables/FileOps.h"
#include "tables/Table.h"

namespace zem {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view TitlePrefix = "title_";
constexpr std::string_view TitleSuffix = ".wav";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether name matches "title_*.wav" (in any case, as the player's file manager may spell it) and
// names a table at all.
bool IsTitleFile(std::string_view name) {
  // Strictly longer, so a bare "title_.wav" of 10 characters is no table; the test also comes
  // first so that the substr calls below stay within the name.
  return name.size() > TitlePrefix.size() + TitleSuffix.size() &&
         EqualsIgnoringCase(name.substr(0, TitlePrefix.size()), TitlePrefix) &&
         EqualsIgnoringCase(name.substr(name.size() - TitleSuffix.size()), TitleSuffix);
}

// The title recordings of one folder; a missing or unreadable folder has none.
void ListTitles(const fs::path& folder, std::vector<TableEntry>& into) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // An error of its own: a file whose type cannot be read is skipped, while setting ec would end
    // the whole listing.
    std::error_code typeError;
    if (!IsTitleFile(name) || !it->is_regular_file(typeError)) continue;
    // The name between "title_" and ".wav": Len(n) - 10 characters after the first "_".
    const std::string table = name.substr(TitlePrefix.size(), name.size() - 10) + ".qmt";
    into.push_back(TableEntry{name, table, folder});
  }
}

// The title files sort by name as a file list shows them: letters in either case together.
bool TitleBefore(const TableEntry& a, const TableEntry& b) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string la = lower(a.TitleFile), lb = lower(b.TitleFile);
  if (la != lb) return la < lb;
  // Names that differ only in case get a fixed order here, whatever order the folders listed them
  // in: "title_A.wav" comes before "title_a.wav".
  return a.TitleFile < b.TitleFile;
}

void Announce(Program& p, const TableEntry& entry) {
  p.Menu.ArcadeLoop.SetVolume(-1500);
  p.Menu.MenuSelectSound.Play(0);
  p.Table.TablesFolder = entry.Folder;
  PlayTableSound(p, entry.TitleFile);
  p.Menu.ArcadeLoop.SetVolume(-500);
}

}  // namespace

fs::path UserTablesFolder(Program& p) {
  if (!p.Menu.UserTablesFolder.empty()) return p.Menu.UserTablesFolder;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && *dataHome != '\0' && fs::path(dataHome).is_absolute()) {
    return fs::path(dataHome) / "zem-pinball" / "tables";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* user = getpwuid(getuid());
    // Without any home folder the path is empty, and BuildTableCatalogue then reads only the
    // program's folder.
    if (user == nullptr || user->pw_dir == nullptr) return {};
    home = user->pw_dir;
  }
  return fs::path(home) / ".local" / "share" / "zem-pinball" / "tables";
}

std::vector<TableEntry> BuildTableCatalogue(Program& p) {
  std::vector<TableEntry> catalogue;
  const fs::path own = platform::ResolveProgramPath(p.Platform.ProgramFolder(), "tables");
  ListTitles(own, catalogue);
  if (const fs::path user = UserTablesFolder(p); !user.empty()) ListTitles(user, catalogue);
  if (p.Platform.Journalled()) {
    // The listing as the session found it (the replay's folders may hold other files): each
    // entry's title file, table and folder ("" for the program's own), a line each.
    std::string listing;
    for (const TableEntry& e : catalogue) {
      listing += e.TitleFile + '\n' + e.TableFile + '\n' + (e.Folder == own ? "" : e.Folder.string()) + '\n';
    }
    // The catalogue is rebuilt from listing after this call, while recording as well, so a session
    // and its replay go through the same parsing.
    p.Platform.Outside(listing);
    catalogue.clear();
    std::istringstream lines(listing);
    TableEntry e;
    std::string folder;
    while (std::getline(lines, e.TitleFile) && std::getline(lines, e.TableFile) && std::getline(lines, folder)) {
      e.Folder = folder.empty() ? own : fs::path(folder);
      catalogue.push_back(e);
    }
  }
  // Stable: a title found in both folders keeps the program's own first.
  std::stable_sort(catalogue.begin(), catalogue.end(), TitleBefore);
  return catalogue;
}

int16_t FindTableByLetter(const std::vector<TableEntry>& catalogue, int16_t current,
                          const std::string& letter) {
  if (letter.empty()) return current;
  const int last = static_cast<int>(catalogue.size()) - 1;
  const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
  auto startsWith = [&](const std::string& text, size_t at) {
    return at < text.size() && std::toupper(static_cast<unsigned char>(text[at])) == wanted;
  };
  auto matches = [&](int i) {
    const std::string& file = catalogue[static_cast<size_t>(i)].TableFile;
    const size_t digits = file.find_first_not_of("0123456789");
    // For "12-meadow.qmt" digits is 2 and file[2] is the dash, so both "1" and "M" find it; a name
    // without leading digits gives 0 and is matched by its first character alone.
    const bool ordered = digits != 0 && digits != std::string::npos && file[digits] == '-';
    return startsWith(file, 0) || (ordered && startsWith(file, digits + 1));
  };
  for (int i = current + 1; i <= last; ++i) {
    if (matches(i)) return static_cast<int16_t>(i);
  }
  // The current entry is tried last, so pressing the same letter again steps through its tables:
  // with 6 entries and current 3 the order is 4, 5, 0, 1, 2, 3.
  for (int i = 0; i <= current && i <= last; ++i) {
    if (matches(i)) return static_cast<int16_t>(i);
  }
  return current;
}

bool TableSelection(Program& p) {
  const std::vector<TableEntry> catalogue = BuildTableCatalogue(p);
  if (catalogue.empty()) return false;
  // The index is 16-bit, so entries past 32767 are left out of reach rather than overflowing it.
  const int16_t last = static_cast<int16_t>(std::min<size_t>(catalogue.size() - 1, INT16_MAX));
  int16_t index = 0;
  bool result = false;
  TraceMenu(p, "tables", index);
  const MenuCutKeys keys(p, LetterMenuKeys(p));

  SoundHandle& ambience = p.Menu.ArcadeLoop;
  ambience.SetCurrentPosition(RandomInRange(p, 300000, 1400000));
  ambience.Play(PlayLooping);
  ambience.SetVolume(-1500);
  PlayMenuSound(p, "menu\\ts_menu.wav");
  // A key that cuts one prompt skips the rest, so the loop below is reached at once; index is
  // already 0, and Enter would load the first table.
  if (!p.Sound.SoundInterrupted) PlayMenuSound(p, "Menu\\selectitem.wav");
  if (!p.Sound.SoundInterrupted) {
    p.Table.TablesFolder = catalogue[0].Folder;
    PlayTableSound(p, catalogue[0].TitleFile);
  }
  ambience.SetVolume(-500);

  auto moveTo = [&](int next) {
    if (next != index) TraceMenu(p, "tables", next);
    index = static_cast<int16_t>(next);
    Announce(p, catalogue[static_cast<size_t>(index)]);
  };

  for (bool more = true; more;) {
    const std::string typed = MenuPass(p);
    if (KeyPressedOnce(p, Key::Up)) moveTo(PreviousItem(index, last));
    if (KeyPressedOnce(p, Key::Down)) moveTo(NextItem(index, last));
    if (KeyPressedOnce(p, Key::Home)) moveTo(0);
    if (KeyPressedOnce(p, Key::End)) moveTo(last);
    if (KeyPressedOnce(p, Key::Enter)) {
      ambience.SetVolume(-1500);
      more = false;
      const MenuCutKeys loading(p, {});  // the choice is made
      PlayMenuSound(p, "menu\\loading.wav");
      ambience.SetVolume(-500);
      const TableEntry& entry = catalogue[static_cast<size_t>(index)];
      // Set again here, because a player who cuts the opening prompts and presses Enter has heard
      // no title that would have set it.
      p.Table.TablesFolder = entry.Folder;
      LoadGameTable(p, entry.TableFile);
      FadeLoop(p, ambience, 1000, 550, 100);
      result = true;
      ambience.Stop();
      break;
    }
    if (KeyPressedOnce(p, Key::Escape)) {
      FadeLoop(p, ambience, 2000, 275, 100);
      more = false;
      ambience.Stop();
      result = false;
      break;
    }
    // When no table matches, the index comes back unchanged and the current title is said again.
    if (!typed.empty()) moveTo(FindTableByLetter(catalogue, index, typed));
  }
  return result;
}

}  // namespace zem
