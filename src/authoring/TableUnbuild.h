// A table file back to its text source: the TOML text and one WAV file per sound, laid out so that
// building the source gives the same model, and the same bytes when the file's sample block is
// laid out as the builder lays it out. What the format has no words for is kept as it was: a
// sample block of another layout as a raw file beside the source, reserved fields in [reserved],
// values outside the model's ranges in raw or by parameter index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tables/FileOps.h"

namespace zem {

struct UnbuiltTable {
  std::string source;  // the text of table.toml
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;  // file name beside it, bytes
};

// The source of a parsed table; fileName (the ".qmt" file) is named in the source's first line.
UnbuiltTable UnbuildTable(const ParsedTable& table, const std::string& fileName);

// The name of the source file unbuild writes.
inline constexpr const char* UnbuiltSourceName = "table.toml";

// Writes the source and its files into folder (made when missing); an existing table.toml is
// not overwritten. False with the reason in error.
bool WriteUnbuiltTable(const UnbuiltTable& table, const std::filesystem::path& folder, std::string& error);

}  // namespace zem
