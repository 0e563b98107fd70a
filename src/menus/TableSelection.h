// Table selection: the installed tables browsed by their spoken titles over the arcade ambience.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zem {

struct Program;

// One installed table, found by its title recording.
struct TableEntry {
  std::string TitleFile;         // the title recording's file name, e.g. title_Castle.wav
  std::string TableFile;         // the table file derived from it, e.g. Castle.qmt
  std::filesystem::path Folder;  // the folder both were found in
};

// Rebuilds the catalogue from the program's tables folder and the player's own tables folder
// ($XDG_DATA_HOME/zem-pinball/tables), merged and sorted by title file name.
std::vector<TableEntry> BuildTableCatalogue(Program& p);
// The player's own tables folder: MenuState::UserTablesFolder when set, else
// $XDG_DATA_HOME/zem-pinball/tables, else ~/.local/share/zem-pinball/tables.
std::filesystem::path UserTablesFolder(Program& p);
// The index of the next entry after current whose TableFile begins with letter (first character
// compared in capitals), wrapping round to current itself; current when none matches. A file
// named with an ordering prefix of digits and a dash ("1-meadow.qmt") is found by its first digit
// and by the first character after the dash.
int16_t FindTableByLetter(const std::vector<TableEntry>& catalogue, int16_t current,
                          const std::string& letter);
// Yields. Runs the table selection menu; true when a table has been loaded, false when the player
// left with Escape or no table is installed.
bool TableSelection(Program& p);

}  // namespace zem
