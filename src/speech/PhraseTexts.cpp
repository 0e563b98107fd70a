/*
 * Keeps spoken texts in a map whose names go through Key on both storing and lookup, so different
 * spellings of one path meet in one entry.
 */
#include "speech/PhraseTexts.h"

#include <fstream>

namespace zem {

std::string PhraseTexts::Key(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // "\sounds\logo.wav" is a path in the program folder too.
  const size_t start = key.find_first_not_of('/');
  // A name of separators alone becomes empty.
  return start == std::string::npos ? std::string() : key.substr(start);
}

bool PhraseTexts::Load(const std::filesystem::path& file) {
  texts_.clear();
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    // Lines with an empty name or text are skipped as well; a later line replaces an earlier one
    // of the same name.
    if (tab == std::string::npos || tab == 0 || tab + 1 >= line.size()) continue;
    Add(line.substr(0, tab), line.substr(tab + 1));
  }
  return true;
}

void PhraseTexts::Add(const std::string& name, std::string text) {
  texts_[Key(name)] = std::move(text);
}

const std::string* PhraseTexts::Find(const std::string& name) const {
  auto it = texts_.find(Key(name));
  return it == texts_.end() ? nullptr : &it->second;
}

}  // namespace zem
