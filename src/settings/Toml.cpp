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
  std::snprintf(buf, sizeof buf, cp <= 0xFFFF ? "\\u%04X" : "\\U%08X", cp);
  return buf;
}

// An ASCII text that reads as another does, and for each of its characters the column (in
// characters, as toml++ counts) of the one it stands for. Line breaks stay as they are, so the
// lines are the same in both.
struct Equivalent {
  std::string text;
  std::vector<std::vector<uint32_t>> columns{1};  // per line

  void Add(std::string_view s, uint32_t column) {
    for (const char ch : s) {
      text += ch;
      columns.back().push_back(column);
      if (ch == '\n') columns.emplace_back();
    }
  }
  uint32_t Next() const { return columns.back().empty() ? 1 : columns.back().back() + 1; }
  // The place in the original text of a place in this one (or just past a line's end).
  toml::source_position Original(toml::source_position at) const {
    if (at.line < 1 || at.line > columns.size()) return at;
    const std::vector<uint32_t>& line = columns[at.line - 1];
    if (at.column >= 1 && at.column <= line.size()) return {at.line, line[at.column - 1]};
    const uint32_t past = line.empty() ? 1 : line.back() + 1;
    return {at.line, static_cast<toml::source_index>(past + (at.column - 1 - line.size()))};
  }
};

struct Refusal {
  toml::source_position at;
  const char* why;
};

// The TOML parser we use (toml++ 3.3) asks whether a character beyond ASCII is whitespace
// wherever it looks for whitespace (outside strings and comments, through a bare value to its
// end, after a backslash in a multi-line string), and for many (U+00A7, U+00E9, U+2EFF ...) the
// answer runs into an unreachable point: a crash in a checked build, anything at all in another.
// So it is given an equivalent text in ASCII: characters inside strings become escapes (literal
// strings become basic ones, which can hold them), in comments spaces. Anywhere else such a
// character is not TOML, and the text is refused. The text is valid UTF-8. A space follows every
// string that closes, so that two strings side by side (no TOML) never join into one ('' "" would
// become """" otherwise).
std::optional<Refusal> AsciiEquivalent(std::string_view in, Equivalent& out) {
  enum class In { Plain, Comment, Basic, MultiBasic, Literal, MultiLiteral };
  In state = In::Plain;
  toml::source_position place{1, 1};  // of in[i]
  size_t i = 0;
  auto at = [&](std::string_view s) { return in.substr(i, s.size()) == s; };
  auto run = [&](char q) {
    size_t k = 0;
    while (i + k < in.size() && in[i + k] == q) ++k;
    return k;
  };
  // Writes s for the next n bytes of in.
  auto put = [&](std::string_view s, size_t n) {
    out.Add(s, place.column);
    for (const size_t end = i + n; i < end; ++i) {
      if (in[i] == '\n') {
        place = {static_cast<toml::source_index>(place.line + 1), 1};
      } else if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) {
        ++place.column;
      }
    }
  };
  while (i < in.size()) {
    const char c = in[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      size_t n = 0;
      const uint32_t cp = CodePoint(in, i, n);
      if (state == In::Plain) return Refusal{place, "a character beyond ASCII outside a string or comment"};
      put(state == In::Comment ? std::string(" ") : UnicodeEscape(cp), n);
      continue;
    }
    switch (state) {
      case In::Plain:
        if (c == '#') {
          state = In::Comment;
        } else if (at("\"\"\"") || at("'''")) {
          state = c == '"' ? In::MultiBasic : In::MultiLiteral;
          put("\"\"\"", 3);
          continue;
        } else if (c == '"' || c == '\'') {
          state = c == '"' ? In::Basic : In::Literal;
          put("\"", 1);
          continue;
        }
        break;
      case In::Comment:
        if (c == '\n') state = In::Plain;
        break;
      case In::Basic:
      case In::MultiBasic:
        if (c == '\\') {
          if (i + 1 < in.size() && static_cast<unsigned char>(in[i + 1]) >= 0x80) {
            return Refusal{place, "an escape of a character beyond ASCII"};
          }
          put("\\", 1);
          if (i < in.size()) put(in.substr(i, 1), 1);
          continue;
        }
        if (state == In::Basic && (c == '"' || c == '\n')) {
          state = In::Plain;  // closed, or unclosed: stays an error
          if (c == '"') {
            put("\" ", 1);
            continue;
          }
        } else if (state == In::MultiBasic && at("\"\"\"")) {
          const size_t k = run('"');  // up to two quotes before the closing three are content
          state = In::Plain;
          put(std::string(k, '"') + " ", k);
          continue;
        }
        break;
      case In::Literal:
      case In::MultiLiteral:
        if (state == In::Literal && (c == '\'' || c == '\n')) {
          state = In::Plain;  // closed, or unclosed: stays an error
          if (c == '\'') {
            put("\" ", 1);
            continue;
          }
        } else if (state == In::MultiLiteral && at("'''")) {
          // Up to two quotes before the closing three are content; more is not TOML.
          const size_t k = run('\'');
          if (k > 5) return Refusal{place, "too many quotes closing a string"};
          state = In::Plain;
          put(std::string(k - 3, '\'') + "\"\"\" ", k);
          continue;
        } else if (c == '\\' || c == '"') {
          put(c == '\\' ? "\\\\" : "\\\"", 1);
          continue;
        }
        break;
    }
    put(in.substr(i, 1), 1);
  }
  return std::nullopt;
}

bool Before(toml::source_position a, toml::source_position b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

}  // namespace

std::variant<toml::table, TomlError> ParseToml(std::string_view text, std::string_view sourceName) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // toml++ skips a byte order mark
  // A text in ASCII goes to the parser as it is; only one beyond ASCII needs its equivalent, made
  // of its part before the first byte that breaks UTF-8 (the parser stops at that byte).
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const size_t valid = std::min(FirstNonUtf8(text), text.size());
  Equivalent equivalent;
  const std::optional<Refusal> refused = ascii ? std::nullopt : AsciiEquivalent(text.substr(0, valid), equivalent);
  if (!ascii && !refused) equivalent.Add(text.substr(valid), equivalent.Next());
  // A refused text is still read up to the refused character, so that a mistake before it is the
  // one reported (one at the cut, or at an end of the text, is the cut's own).
  try {
    toml::table root = toml::parse(ascii ? text : std::string_view(equivalent.text), sourceName);
    if (!refused) return root;
  } catch (const toml::parse_error& e) {
    const toml::source_position at = ascii ? e.source().begin : equivalent.Original(e.source().begin);
    const std::string what(e.description());
    if (!refused || (Before(at, refused->at) && what.find("end-of-file") == std::string::npos &&
                     what.find("EOF") == std::string::npos)) {
      return TomlError{at, what};
    }
  }
  return TomlError{refused->at, refused->why};
}

}  // namespace zem
