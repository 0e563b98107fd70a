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

#include "tables/Table.h"

namespace zem {

// What a named element parameter holds, which sets the values it takes and how they are written.
enum class ParamType {
  Number,     // any signed 32-bit value
  Variable,   // an index into flags or counters, 0..64
  Coord,      // a grid coordinate, 0..36
  KeyPair,    // a key pair index, 0..16
  Key,        // a key code 0..255, or a key name (Escape, Left, A, ...)
  Direction,  // a direction code 0..7, or its name (up, up-right, ..., up-left)
  StartHeading,  // a BallStart's direction: a code -1..14 or a direction name; 8 (or "drawn") draws
  Word,       // a word index, 0..16
  Letter,     // a letter 0..26 (0 = A), or the letter itself ("A".."Z")
};

struct ParamName {
  int index;              // params(index)
  std::string_view name;  // its name in the source
  ParamType type;
};

// The named parameters of a kind (none for kinds outside 1..24 or without parameters).
std::span<const ParamName> ParamNamesOf(int16_t kind);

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
