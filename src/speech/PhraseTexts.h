// The texts of the sounds the program speaks, for the system voice: the build writes them beside
// the sounds (sounds/phrases.tsv), one a line, "<name>\t<text>". A name is the sound's path in
// the program folder ("sounds/Menu/start.wav", "tables/title_1-meadow.wav"), or for a shipped
// table's own phrase "tables/<table file without .qmt>/<sound name>.wav".
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

namespace zem {

class PhraseTexts {
 public:
  // Reads the index file; false (and no texts) when it cannot be read. Lines without a tab are
  // skipped.
  bool Load(const std::filesystem::path& file);
  // Adds or replaces one text.
  void Add(const std::string& name, std::string text);
  // The text of the sound name (separators "\" or "/", any case), nullptr when none is known.
  const std::string* Find(const std::string& name) const;
  size_t Size() const { return texts_.size(); }

  // The name as the index keys it: "/" separators, lower case, no leading separator.
  static std::string Key(const std::string& name);

 private:
  std::unordered_map<std::string, std::string> texts_;
};

}  // namespace zem
