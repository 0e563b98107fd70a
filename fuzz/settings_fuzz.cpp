// The settings file's text form. The first byte chooses what the rest is:
// - even: a settings file as a player's editor may have left it. Whatever reads, written back
//   and read again, gives the same values; a text in ASCII reads as the TOML parser reads it
//   straight (the store hands the parser an ASCII equivalent of every text).
// - odd: sections, keys and values the game might store (any bytes: table names come from table
//   files). Written and read again, they come back as they were stored.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <toml++/toml.h>

#include "settings/StoreFormat.h"

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "%s\n--- text ---\n%s\n", what.c_str(), text.c_str());
  std::abort();
}

void RoundTrip(const zem::SettingsValues& values) {
  const std::string text = zem::RenderStore(values, "Zem Pinball Vantor");
  zem::SettingsValues back;
  std::string error;
  if (!zem::ParseStore(text, "written", back, error)) Fail("the written store does not parse: " + error, text);
  if (back != values) Fail("the written store reads back otherwise", text);
}

// The parser's own reading of an ASCII text, as the store keeps it; false when it refuses it.
bool ParseStraight(const std::string& text, zem::SettingsValues& values) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error&) {
    return false;
  }
  for (const auto& [sectionName, sectionNode] : root) {
    const toml::table* section = sectionNode.as_table();
    if (section == nullptr) continue;
    zem::SettingsSection& target = values[std::string(sectionName.str())];
    for (const auto& [keyName, node] : *section) {
      std::string value;
      if (const auto* s = node.as_string()) {
        value = s->get();
      } else if (const auto* i = node.as_integer()) {
        value = std::to_string(i->get());
      } else if (const auto* b = node.as_boolean()) {
        value = b->get() ? "True" : "False";
      } else if (const auto* f = node.as_floating_point()) {
        std::ostringstream os;
        os << f->get();
        value = os.str();
      } else {
        continue;
      }
      target[std::string(keyName.str())] = value;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzedDataProvider in(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    const std::string text = in.ConsumeRemainingBytesAsString();
    zem::SettingsValues values;
    std::string error;
    const bool read = zem::ParseStore(text, "input", values, error);
    if (read) RoundTrip(values);
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      zem::SettingsValues straight;
      const bool readStraight = ParseStraight(text, straight);
      if (read != readStraight) Fail(read ? "the store reads a text the parser refuses" : "the store refuses a text the parser reads: " + error, text);
      if (read && values != straight) Fail("the store reads a text otherwise than the parser", text);
    }
    return 0;
  }
  zem::SettingsValues values;
  while (in.remaining_bytes() > 0) {
    const std::string section = zem::StoreText(in.ConsumeRandomLengthString(40));
    const std::string key = zem::StoreText(in.ConsumeRandomLengthString(40));
    values[section][key] = zem::StoreText(in.ConsumeRandomLengthString(80));
  }
  RoundTrip(values);
  return 0;
}
