// Files by the names the game gives them: relative to the program folder, spelled with backslashes
// or slashes and in any case ("Menu\\MenuSelect.wav" and "menu/menuselect.wav" are one file).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The file a name stands for under programFolder. Separators are normalised, leading separators,
// empty and "." components dropped; each component is matched exactly first and case-insensitively
// when the exact one is missing (of several case-insensitive matches the first by name wins). A
// name that is not found comes back as spelled under the folder, a path that does not exist. A name
// with a ".." component (or a NUL) is refused: the result is the empty path, which no open accepts.
// The common case costs one lookup: the exact spelling is tried before any folder is scanned.
std::filesystem::path ResolveProgramPath(const std::filesystem::path& programFolder,
                                         std::string_view name);

// The folder the game reads its own files from (sounds/, tables/, phrases.tsv), for a program
// that lives in programDir: installedData taken from programDir ("../share/zem-pinball" beside an
// installed bin/) when that is a folder, else programDir itself, the build tree's program folder
// where the programs and their files lie together. Either way it follows the program wherever its
// tree is moved. The game only reads there: what it writes goes to the player's own folders.
std::filesystem::path DataFolder(const std::filesystem::path& programDir,
                                 const std::filesystem::path& installedData);

// The path relative to the folder with "/" separators ("sounds/Menu/MenuSelect.wav"), as the trace
// names files; a path outside the folder comes back whole.
std::string RelativeTraceName(const std::filesystem::path& programFolder,
                              const std::filesystem::path& path);

}  // namespace platform
