// The settings file's text: TOML with one table per section and every value a string. Pure text
// in, text out, so the form can be checked on its own.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zem {

// One section's keys and their texts.
using SettingsSection = std::map<std::string, std::string>;
// Every section of the store by name.
using SettingsValues = std::map<std::string, SettingsSection>;

// text as it is when it is valid UTF-8, else its bytes read as Latin-1 (TOML holds UTF-8 only).
// Sections, keys and values go through it before they are stored or looked up.
std::string StoreText(std::string_view text);
// The file's text for values (whose texts came through StoreText), headed by a comment naming
// the application.
std::string RenderStore(const SettingsValues& values, std::string_view application);
// Reads a file's text into values (a hand-written number or Boolean reads as its text; anything
// else outside a section's plain values is skipped). False, with "line N: reason", when the text
// is not TOML.
bool ParseStore(const std::string& text, const std::string& sourceName, SettingsValues& values,
                std::string& error);

}  // namespace zem
