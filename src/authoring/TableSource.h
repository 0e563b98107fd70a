// The text source of a table: one TOML file (docs/table-source.md) with its sound files beside it,
// built into the model that TableWriter writes as a ".qmt" file. Every mistake is refused with the
// source file, the line and the column; nothing here touches the program or writes a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tables/ElementParams.h"
#include "tables/Table.h"

namespace zem {

// The kind of a name ("Bumper"), or nothing.
std::optional<int16_t> KindByName(std::string_view name);

// The direction names, code 0..7.
inline constexpr std::string_view DirectionNames[8] = {"up",   "up-right",  "right", "down-right",
                                                       "down", "down-left", "left",  "up-left"};

// The key a sound name finds its table sound by: the part before its first "." (the whole name
// when it has none), as the game's SoundKey cuts it.
inline std::string TableSoundKey(std::string_view name) { return std::string(name.substr(0, name.find('.'))); }

// The key name of a key code ("Left"), or "" when the code has none.
std::string KeyNameOf(int code);

// Reads a sound file or the raw sample block named by the source; nullptr when it is missing.
using SourceFileReader =
    std::function<std::shared_ptr<const std::vector<uint8_t>>(const std::filesystem::path&)>;

// A built table and what the build has to say about it.
struct TableBuild {
  TableInfo Info;
  Grid Cells;
  std::vector<std::string> Warnings;     // "<file>:<line>:<column>: warning: ..."
  std::vector<std::string> Conversions;  // "<file>:<line>:<column>: sound "x" (x.wav): ... converted"
  // The sounds a player is meant to aim at when the aim sweep announces them, most wanted first
  // (aimTargets). Only the source holds them: the .qmt file has no place for them.
  std::vector<std::string> AimTargets;
};

struct SourceError {
  std::string message;  // "<file>:<line>:<column>: ..."
};

using SourceBuildResult = std::variant<TableBuild, SourceError>;

// Builds the source text; sourcePath names it in messages and is the folder its files are found
// relative to. A sound's file missing there is looked for in soundFolders, in order (the folders
// where the build renders a table's sounds from their recipes). read defaults to reading regular
// files from disk.
SourceBuildResult BuildTableSource(std::string_view text, const std::filesystem::path& sourcePath,
                                   const SourceFileReader& read = {},
                                   const std::vector<std::filesystem::path>& soundFolders = {});

// The aimTargets of a table source, read without building it (empty when it has none).
std::variant<std::vector<std::string>, SourceError> ReadAimTargets(const std::filesystem::path& sourcePath);

// Reads the source file and builds it, sounds found as BuildTableSource finds them.
SourceBuildResult BuildTableSourceFile(const std::filesystem::path& sourcePath,
                                       const std::vector<std::filesystem::path>& soundFolders = {});

}  // namespace zem
