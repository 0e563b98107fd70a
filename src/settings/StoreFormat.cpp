// The settings file's text form.
#include "settings/StoreFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "settings/Toml.h"

namespace zem {

namespace {

bool IsUtf8(std::string_view s) { return FirstNonUtf8(s) == std::string_view::npos; }

}  // namespace

// TOML holds UTF-8 only, while table names come from table files byte for byte. A text that is not
// valid UTF-8 is stored as if it were Latin-1; keys are turned the same way on every read and
// write, so a table finds its own values again.
std::string StoreText(std::string_view s) {
  if (IsUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() * 2);
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}


namespace {

// The value of a TOML node as the store's text (a hand-edited number or Boolean reads as its text).
bool NodeText(const toml::node& node, std::string& out) {
  if (const auto* s = node.as_string()) {
    out = s->get();
    return true;
  }
  if (const auto* i = node.as_integer()) {
    out = std::to_string(i->get());
    return true;
  }
  if (const auto* b = node.as_boolean()) {
    out = b->get() ? "True" : "False";
    return true;
  }
  if (const auto* f = node.as_floating_point()) {
    std::ostringstream os;
    os << f->get();
    out = os.str();
    return true;
  }
  return false;
}


// A TOML basic string: quotes, backslashes and control characters escaped, the rest (valid UTF-8)
// as it is.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// A key as TOML writes it: bare when it can be, quoted otherwise.
std::string KeyText(std::string_view key) {
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) != 0 || c == '_' || c == '-';
  });
  return bare ? std::string(key) : Quoted(key);
}

}  // namespace

std::string RenderStore(const SettingsValues& values, std::string_view application) {
  std::string out = "# " + std::string(application) + " settings. Every value is a text.\n";
  for (const auto& [sectionName, keys] : values) {
    out += "\n[" + KeyText(sectionName) + "]\n";
    for (const auto& [key, value] : keys) out += KeyText(key) + " = " + Quoted(value) + "\n";
  }
  return out;
}


bool ParseStore(const std::string& text, const std::string& sourceName, SettingsValues& values,
                std::string& error) {
  // TOML is UTF-8; the parser is not given anything else.
  if (const size_t bad = FirstNonUtf8(text); bad != std::string_view::npos) {
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(bad), '\n');
    error = "line " + std::to_string(line) + ": not UTF-8 text";
    return false;
  }
  // A byte order mark is no TOML character (toml++ skips one): the store refuses it.
  if (text.starts_with("\xEF\xBB\xBF")) {
    error = "line 1: a character beyond ASCII outside a string or comment";
    return false;
  }
  std::variant<toml::table, TomlError> parsed = ParseToml(text, sourceName);
  if (const auto* e = std::get_if<TomlError>(&parsed)) {
    error = "line " + std::to_string(e->at.line) + ": " + e->description;
    return false;
  }
  const toml::table& root = std::get<toml::table>(parsed);
  values.clear();
  for (const auto& [sectionName, sectionNode] : root) {
    const toml::table* section = sectionNode.as_table();
    if (section == nullptr) continue;
    SettingsSection& target = values[std::string(sectionName.str())];
    for (const auto& [keyName, valueNode] : *section) {
      std::string value;
      if (NodeText(valueNode, value)) target[std::string(keyName.str())] = value;
    }
  }
  return true;
}

}  // namespace zem
