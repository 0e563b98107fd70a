// TableWriter: writes a model back as a ".qmt" file, byte for byte the inverse of ParseTable
// (parse, write, compare equal). Tests and the fuzz corpus build their tables with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tables/Table.h"

namespace zem {

// The bytes of a table file. The sample block is info.SampleData; when info.Sounds is empty the
// file has S = 0, U = info.SampleUpper and no block. A list of one sound gets an empty entry
// appended (S = 0 would mean no sounds). Strings are written one 16-bit code per byte.
std::vector<uint8_t> WriteTable(const TableInfo& info, const Grid& cells);

// Writes bytes to path through a temporary file beside it, synced, then renamed over it: the path
// holds its old content or the whole new one, never a part. False when it cannot be written (the
// temporary file is removed). A path that exists but is not a plain file (a device, a pipe) is
// written in place.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Writes the table's bytes to a file (atomically); false when it cannot be written.
bool WriteTableFile(const std::filesystem::path& file, const TableInfo& info, const Grid& cells);

// Builds table data in code: appends a sound of the given bytes to info's sample block (a new
// block owning a copy of the old and the new bytes) and its entry to info.Sounds.
void AddTableSound(TableInfo& info, const std::string& name, std::span<const uint8_t> samples);

}  // namespace zem
