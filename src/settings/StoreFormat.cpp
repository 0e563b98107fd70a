// The settings file's text form.
#include "settings/StoreFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include <toml++/toml.h>

namespace zem {

namespace {

// Where the first byte that breaks UTF-8 is, or npos.
size_t FirstNonUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return i;
    }
    if (i + static_cast<size_t>(extra) >= s.size()) return i;
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((d & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (d & 0x3F);
    }
    const uint32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += static_cast<size_t>(extra) + 1;
  }
  return std::string_view::npos;
}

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

// The code point of the UTF-8 sequence at s[i] (valid), and its length in n.
uint32_t CodePoint(std::string_view s, size_t i, size_t& n) {
  const auto c = static_cast<unsigned char>(s[i]);
  n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  uint32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

std::string UnicodeEscape(uint32_t cp) {
  char buf[16];
  if (cp <= 0xFFFF) {
    std::snprintf(buf, sizeof buf, "\\u%04X", cp);
  } else {
    std::snprintf(buf, sizeof buf, "\\U%08X", cp);
  }
  return buf;
}

// The TOML parser we use (toml++ 3.3) reaches an unreachable point on some characters beyond
// ASCII where it looks for whitespace, so it is given an equivalent text in ASCII: characters
// inside strings become escapes (literal strings become basic ones, which can hold them), in
// comments spaces. Anywhere else such a character is not TOML, and the text is refused. The text
// is valid UTF-8. A space follows every string that closes, so that two strings side by side
// (no TOML) never join into one ('' "" would become """" otherwise).
bool AsciiEquivalent(std::string_view in, std::string& out, std::string& error) {
  enum class In { Plain, Comment, Basic, MultiBasic, Literal, MultiLiteral };
  In state = In::Plain;
  size_t line = 1;
  out.clear();
  out.reserve(in.size() + in.size() / 4);
  auto at = [&](size_t i, std::string_view s) { return in.substr(i, s.size()) == s; };
  auto run = [&](size_t i, char q) {
    size_t k = 0;
    while (i + k < in.size() && in[i + k] == q) ++k;
    return k;
  };
  auto refuse = [&](const char* why) {
    error = "line " + std::to_string(line) + ": " + why;
    return false;
  };
  for (size_t i = 0; i < in.size();) {
    const char c = in[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      size_t n = 0;
      const uint32_t cp = CodePoint(in, i, n);
      if (state == In::Plain) return refuse("a character beyond ASCII outside a string or comment");
      out += state == In::Comment ? std::string(" ") : UnicodeEscape(cp);
      i += n;
      continue;
    }
    if (c == '\n') ++line;
    switch (state) {
      case In::Plain:
        if (c == '#') {
          state = In::Comment;
        } else if (at(i, "\"\"\"")) {
          out += "\"\"\"";
          i += 3;
          state = In::MultiBasic;
          continue;
        } else if (c == '"') {
          state = In::Basic;
        } else if (at(i, "'''")) {
          out += "\"\"\"";
          i += 3;
          state = In::MultiLiteral;
          continue;
        } else if (c == '\'') {
          out += '"';
          ++i;
          state = In::Literal;
          continue;
        }
        out += c;
        ++i;
        continue;
      case In::Comment:
        if (c == '\n') state = In::Plain;
        out += c;
        ++i;
        continue;
      case In::Basic:
      case In::MultiBasic:
        if (c == '\\') {
          if (i + 1 < in.size() && static_cast<unsigned char>(in[i + 1]) >= 0x80) {
            return refuse("an escape of a character beyond ASCII");
          }
          out += c;
          if (i + 1 < in.size()) {
            if (in[i + 1] == '\n') ++line;
            out += in[i + 1];
          }
          i += 2;
          continue;
        }
        if (state == In::Basic && c == '"') {
          out += "\" ";
          ++i;
          state = In::Plain;
          continue;
        }
        if (state == In::Basic && c == '\n') {
          state = In::Plain;  // unclosed: stays an error
        } else if (state == In::MultiBasic && at(i, "\"\"\"")) {
          const size_t k = run(i, '"');  // up to two quotes before the closing three are content
          out.append(k, '"');
          out += ' ';
          i += k;
          state = In::Plain;
          continue;
        }
        out += c;
        ++i;
        continue;
      case In::Literal:
      case In::MultiLiteral:
        if (state == In::Literal && c == '\'') {
          out += "\" ";
          ++i;
          state = In::Plain;
          continue;
        }
        if (state == In::Literal && c == '\n') state = In::Plain;  // unclosed: stays an error
        if (state == In::MultiLiteral && at(i, "'''")) {
          // Up to two quotes before the closing three are content; more is not TOML.
          const size_t k = run(i, '\'');
          if (k > 5) return refuse("too many quotes closing a string");
          out.append(k - 3, '\'');
          out += "\"\"\" ";
          i += k;
          state = In::Plain;
          continue;
        }
        if (c == '\\') {
          out += "\\\\";
        } else if (c == '"') {
          out += "\\\"";
        } else {
          out += c;
        }
        ++i;
        continue;
    }
  }
  return true;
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
  // A text in ASCII goes to the parser as it is; only one beyond ASCII needs its equivalent.
  std::string ascii;
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!plain && !AsciiEquivalent(text, ascii, error)) return false;
  toml::table root;
  try {
    root = toml::parse(plain ? std::string_view(text) : std::string_view(ascii), sourceName);
  } catch (const toml::parse_error& e) {
    error = "line " + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
    return false;
  }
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
