// The one way a TOML text is read (the settings file, table sources): toml++ behind a guard for
// the texts its version 3.3 cannot be given.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <toml++/toml.h>

namespace zem {

// Where the first byte that breaks UTF-8 is, or npos.
size_t FirstNonUtf8(std::string_view text);

struct TomlError {
  toml::source_position at;  // line and column (in characters) of the mistake
  std::string description;   // what is wrong, without the place
};

// The text's root table, or where and why it is not TOML. sourceName names the text in toml++'s
// own records (node sources).
std::variant<toml::table, TomlError> ParseToml(std::string_view text, std::string_view sourceName);

}  // namespace zem
