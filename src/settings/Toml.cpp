// TOML text through toml++, guarded.
#include "settings/Toml.h"

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <optional>
#include <vector>

namespace zem {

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

namespace {

bool Beyond(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// The length of the (valid) UTF-8 sequence that starts with c.
size_t Length(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : u >= 0xC0 ? 2 : 1;
}

// The TOML escape of the (valid) UTF-8 character at the start of s.
std::string Escape(std::string_view s) {
  const size_t n = Length(s[0]);
  uint32_t cp = n == 1 ? static_cast<unsigned char>(s[0]) : static_cast<unsigned char>(s[0]) & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
  char buf[16];
  std::snprintf(buf, sizeof buf, cp <= 0xFFFF ? "\\u%04X" : "\\U%08X", cp);
  return buf;
}

// toml++ counts a place in lines and characters.
struct Place {
  std::string_view text;
  size_t i = 0;
  toml::source_position at{1, 1};
  void Skip(size_t n) {
    for (const size_t end = i + n; i < end; ++i) {
      if (text[i] == '\n') {
        at = {at.line + 1, 1};
      } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        ++at.column;
      }
    }
  }
};

struct Refusal {
  size_t offset;
  toml::source_position at;
  const char* why;
};

// The quotes that close a multi-line string: three, and up to two more that belong to it.
size_t Closing(std::string_view s, char quote) {
  size_t k = 0;
  while (k < s.size() && k < 5 && s[k] == quote) ++k;
  return k;
}

// toml++ 3.3 asks whether a character beyond ASCII is horizontal whitespace wherever it looks for
// whitespace, and for many (U+00A7, U+00E9, U+2EFF ...) the answer runs into an unreachable point:
// a crash in a checked build, anything at all in another. It looks for whitespace outside strings
// and comments, and in a multi-line basic string at an escape: the escaped character, and after a
// line-ending backslash every character it trims until the first it keeps. Outside strings and
// comments such a character is no TOML anyway, and it is refused, as is an escape of one; the one
// kept after a line-ending backslash is given as its escape (escapes, byte offsets), which reads
// the same. Everything else goes to the parser as it is, so its lines and columns are the text's.
std::optional<Refusal> Guard(std::string_view text, std::vector<size_t>& escapes) {
  enum class In { Plain, Comment, Basic, MultiBasic, Trim, Literal, MultiLiteral };
  In in = In::Plain;
  // toml++ skips a byte order mark and stops at the first byte that breaks UTF-8.
  Place p{text.substr(0, FirstNonUtf8(text)), text.starts_with("\xEF\xBB\xBF") ? 3u : 0u};
  while (p.i < p.text.size()) {
    const std::string_view rest = p.text.substr(p.i);
    const char c = rest[0];
    switch (in) {
      case In::Plain:
        if (Beyond(c)) return Refusal{p.i, p.at, "a character beyond ASCII outside a string or comment"};
        if (rest.starts_with("\"\"\"") || rest.starts_with("'''")) {
          in = c == '"' ? In::MultiBasic : In::MultiLiteral;
          p.Skip(3);
          continue;
        }
        in = c == '#' ? In::Comment : c == '"' ? In::Basic : c == '\'' ? In::Literal : In::Plain;
        break;
      case In::Comment:
        if (c == '\n') in = In::Plain;
        break;
      case In::Basic:
      case In::MultiBasic:
        if (c == '\\') {
          const char e = rest.size() > 1 ? rest[1] : ' ';
          if (Beyond(e)) return Refusal{p.i, p.at, "an escape of a character beyond ASCII"};
          const bool trims = in == In::MultiBasic && (e == ' ' || e == '\t' || e == '\r' || e == '\n');
          in = trims ? In::Trim : in;
          p.Skip(trims ? 1 : std::min<size_t>(2, rest.size()));
          continue;
        }
        if (in == In::MultiBasic && rest.starts_with("\"\"\"")) {
          in = In::Plain;
          p.Skip(Closing(rest, '"'));
          continue;
        }
        if (in == In::Basic && (c == '"' || c == '\n')) in = In::Plain;  // closed, or unclosed: toml++'s mistake
        break;
      case In::Trim:
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
          in = In::MultiBasic;
          if (!Beyond(c)) continue;
          escapes.push_back(p.i);
        }
        break;
      case In::Literal:
        if (c == '\'' || c == '\n') in = In::Plain;
        break;
      case In::MultiLiteral:
        if (rest.starts_with("'''")) {
          in = In::Plain;
          p.Skip(Closing(rest, '\''));
          continue;
        }
        break;
    }
    p.Skip(Length(c));
  }
  return std::nullopt;
}

bool Before(toml::source_position a, toml::source_position b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

}  // namespace

std::variant<toml::table, TomlError> ParseToml(std::string_view text, std::string_view sourceName) {
  std::vector<size_t> escapes;
  const std::optional<Refusal> refused = Guard(text, escapes);
  // A refused text goes to the parser up to the refused character, so that a mistake before it is
  // still the one reported.
  const std::string_view read = refused ? text.substr(0, refused->offset) : text;
  std::string escaped;
  size_t from = 0;
  for (const size_t at : escapes) {
    escaped.append(read.substr(from, at - from)).append(Escape(read.substr(at)));
    from = at + Length(read[at]);
  }
  if (!escapes.empty()) escaped.append(read.substr(from));
  try {
    toml::table root = toml::parse(escapes.empty() ? read : std::string_view(escaped), sourceName);
    if (!refused) return root;
  } catch (const toml::parse_error& e) {
    // One at the cut is the cut's own.
    if (!refused || Before(e.source().begin, refused->at)) return TomlError{e.source().begin, std::string(e.description())};
  }
  return TomlError{refused->at, refused->why};
}

}  // namespace zem
