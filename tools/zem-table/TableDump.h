// The table dump of zem-table: a parsed table for a person (text) or for a program (JSON).
#pragma once

#include <string>
#include <string_view>

#include "tables/Charset.h"
#include "tables/FileOps.h"

namespace zem {

// The header fields, the sounds with their lengths in milliseconds, the words, the derived lists
// and each non-empty cell with its kind's name and its non-zero fields.
std::string DumpTableText(const ParsedTable& table, const std::string& fileName);
// The same as one JSON object keyed by the model's names.
std::string DumpTableJson(const ParsedTable& table, const std::string& fileName);
// A table string (8-bit character set) as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

}  // namespace zem
