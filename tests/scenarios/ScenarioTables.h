// The tables of the whole-game scenarios and the games benchmark, read from their sources in
// tests/scenarios/tables/. A source's sample block, "patterns.raw", is made here from the source
// itself: each sound with an offset and a length holds the byte pattern of its place in the
// source's list of sounds (1 for the first), byte i being 31 × place + 7 × i + 1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <toml++/toml.h>

#include "support/TestWav.h"
#include "authoring/SoundConvert.h"
#include "authoring/TableSource.h"

namespace zem::test {

// The sound files beside a source, by file name.
using SourceFiles = std::map<std::string, std::vector<uint8_t>>;

// A 22,050 Hz mono 16-bit WAV file whose sample bytes are n bytes of the pattern of seed (n even).
inline std::vector<uint8_t> PatternWav(size_t n, uint8_t seed) {
  return WavOfTableSamples(PatternBytes(n, seed));
}

namespace detail {

inline toml::table ParseSource(std::string_view text, std::string_view name) {
  try {
    return toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    std::ostringstream what;
    what << name << ":" << e.source().begin.line << ":" << e.source().begin.column << ": "
         << e.description();
    throw std::runtime_error(what.str());
  }
}

// Merges over into base: a key of over replaces the base's, except that tables merge key by key
// and arrays of tables ([[cell]], [[sounds]], [[words]]) take over's entries after their own.
inline void Merge(toml::table& base, const toml::table& over) {
  for (const auto& entry : over) {
    const toml::key& key = entry.first;
    const toml::node& node = entry.second;
    toml::node* mine = base.get(key.str());
    if (mine != nullptr && mine->is_table() && node.is_table()) {
      Merge(*mine->as_table(), *node.as_table());
    } else if (mine != nullptr && mine->is_array_of_tables() && node.is_array_of_tables()) {
      for (const toml::node& added : *node.as_array()) mine->as_array()->push_back(*added.as_table());
    } else {
      node.visit([&base, &key](const auto& value) { base.insert_or_assign(key, value); });
    }
  }
}

}  // namespace detail

// The folder of the scenario tables' sources.
inline std::filesystem::path ScenarioTablesFolder() { return ZEM_SCENARIO_TABLES; }

// The source tests/scenarios/tables/<name>.toml with overlay, a source text of its own, merged on
// top: the overlay's top-level keys replace the base's, its [legend] and [kinds] add to the
// base's, and its [[cell]], [[sounds]] and [[words]] come after the base's. Throws
// std::runtime_error when a file is missing or a text is no TOML.
inline std::string ScenarioSource(const std::string& name, std::string_view overlay = {}) {
  const std::filesystem::path path = ScenarioTablesFolder() / (name + ".toml");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  if (overlay.empty()) return text.str();
  toml::table table = detail::ParseSource(text.str(), path.string());
  detail::Merge(table, detail::ParseSource(overlay, "overlay"));
  std::ostringstream out;
  out << table;
  return out.str();
}

// The sample block "patterns.raw" of a source: its sounds that lie in the block, each the pattern
// of its place in the list.
inline std::vector<uint8_t> PatternBlock(std::string_view source) {
  const toml::table table = detail::ParseSource(source, "source");
  std::vector<uint8_t> block;
  const toml::array* sounds = table["sounds"].as_array();
  if (sounds == nullptr) return block;
  int place = 0;
  for (const toml::node& node : *sounds) {
    ++place;
    const toml::table* sound = node.as_table();
    if (sound == nullptr || sound->contains("file")) continue;
    const auto offset = (*sound)["offset"].value<int64_t>();
    const auto length = (*sound)["length"].value<int64_t>();
    if (!offset || !length || *offset < 0 || *length < 0) continue;
    const auto start = static_cast<size_t>(*offset);
    const std::vector<uint8_t> bytes = PatternBytes(static_cast<size_t>(*length), static_cast<uint8_t>(place));
    block.resize(std::max(block.size(), start + bytes.size()));
    std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(start));
  }
  return block;
}

// Builds a scenario's source text (its patterns.raw made from it, its other sound files from
// files); throws std::runtime_error with the build's message when it does not build.
inline TableBuild BuildScenarioSource(std::string_view source, const SourceFiles& files = {}) {
  SourceFiles all = files;
  all["patterns.raw"] = PatternBlock(source);
  SourceBuildResult r = BuildTableSource(source, "scenario/table.toml", [&all](const std::filesystem::path& p) {
    auto it = all.find(p.filename().string());
    return it == all.end() || p.parent_path() != "scenario"
               ? nullptr
               : std::make_shared<const std::vector<uint8_t>>(it->second);
  });
  if (auto* e = std::get_if<SourceError>(&r)) throw std::runtime_error(e->message + "\n" + std::string(source));
  return std::get<TableBuild>(std::move(r));
}

// The table tests/scenarios/tables/<name>.toml with overlay merged on top, built.
inline TableBuild BuildScenarioTable(const std::string& name, std::string_view overlay = {},
                                     const SourceFiles& files = {}) {
  return BuildScenarioSource(ScenarioSource(name, overlay), files);
}

}  // namespace zem::test
