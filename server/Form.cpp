/*
 * Reads the bodies of the form posts and checks each field before it is handed on, and escapes
 * text for HTML. ParseForm splits and decodes the body into a map; ParseScorePost and
 * ParseCodeRequest take their fields from that map and stop at the first one that fails. A failure
 * travels back as a Parsed without a value and with a reason in words. The text helpers report the
 * same way, with an empty string meaning that nothing is wrong. No state is kept between calls.
 */
#include "Form.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cstdio>

namespace zemboard {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The result can hold any byte, zero and broken UTF-8 included, because escapes are decoded
// without looking at what they spell; the field checks have to follow.
std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both hex digits must be inside the text: "%41" at the very end passes, "%4" does not.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Counts UTF-8 code points; nullopt for broken UTF-8 or any control character.
std::optional<size_t> PrintableLength(std::string_view text) {
  // The lead byte tells how many bytes follow, and each of those adds 6 bits. For E2 82 AC the
  // value goes 0x02, 0x82, 0x20AC, and the three bytes count as one character.
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t extra;
    uint32_t cp;
    if (b < 0x80) { extra = 0; cp = b; }
    else if ((b & 0xE0) == 0xC0) { extra = 1; cp = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { extra = 2; cp = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { extra = 3; cp = b & 0x07; }
    else return std::nullopt;
    if (i + extra >= text.size()) return std::nullopt;
    for (size_t k = 1; k <= extra; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point each length may carry. C0 80 decodes to 0 in two bytes, below 0x80,
    // and is refused, so no character has a second, longer spelling. Surrogates are refused as
    // well.
    static constexpr uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return std::nullopt;
    i += extra + 1;
    ++count;
  }
  return count;
}

// The limit counts code points, not bytes, so a name in a non-Latin script may be as long as one
// in ASCII.
std::string CheckText(const char* name, const std::string& value, size_t limit, bool required) {
  auto length = PrintableLength(value);
  if (!length) return std::string(name) + " has a character that is not printable";
  if (required && *length == 0) return std::string(name) + " is empty";
  if (*length > limit) return std::string(name) + " is longer than " + std::to_string(limit) + " characters";
  return {};
}

// The first code point of `text` that would change how a name reads without being seen: a bidi
// control (which can show a name reversed) or another invisible format character (Unicode
// category Cf: zero-width spaces and joiners, the byte order mark, ...). `text` is valid UTF-8.
std::string HiddenCharacter(std::string_view text) {
  // Decodes without checking the bytes, so PrintableLength must have accepted the text first, as
  // CheckText does for the gamer name.
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
    uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k <= extra && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += extra + 1;
    const bool bidi = (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E ||
                      cp == 0x200F || cp == 0x061C;
    // The bidi test only chooses the wording for characters that are in category Cf as well. The
    // zero-width joiner U+200D is refused too, and with it emoji that are built from joined parts.
    if (bidi || u_charType(static_cast<UChar32>(cp)) == U_FORMAT_CHAR) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
      return std::string(bidi ? "a bidirectional control character (" : "an invisible format character (") + code + ")";
    }
  }
  return {};
}

} // namespace

Parsed<std::map<std::string, std::string>> ParseForm(std::string_view body) {
  if (body.size() > MaxBodyBytes) return {std::nullopt, "body over 4096 bytes"};
  if (body.ends_with("\r\n")) body.remove_suffix(2);
  std::map<std::string, std::string> fields;
  size_t start = 0;
  // `<=` lets the loop run once more when `start` is at the end, so an empty body or a trailing
  // "&" gives an empty pair and is refused as a field without "=".
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view pair = body.substr(start, end - start);
    // Splitting comes before decoding, so an escaped "&" or "=" stays part of its field. Only the
    // first "=" separates: "a=b=c" gives the value "b=c".
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return {std::nullopt, "malformed form: a field without \"=\""};
    auto name = PercentDecode(pair.substr(0, eq));
    auto value = PercentDecode(pair.substr(eq + 1));
    if (!name || !value) return {std::nullopt, "malformed form: a bad percent escape"};
    if (name->empty()) return {std::nullopt, "malformed form: a field without a name"};
    // Names are compared after decoding, so "id=x&%69d=y" counts as a repeat. Refusing it leaves
    // no doubt about which value holds.
    if (!fields.emplace(*name, *value).second) return {std::nullopt, "malformed form: " + *name + " given twice"};
    start = end + 1;
  }
  return {std::move(fields), {}};
}

bool IsBoardCode(std::string_view code) {
  if (code.empty() || code.size() > MaxBoardCode) return false;
  for (char c : code) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Parsed<ScorePost> ParseScorePost(std::string_view body) {
  auto form = ParseForm(body);
  if (!form.value) return {std::nullopt, form.reason};
  auto& f = *form.value;
  // With every name known to be present, the lookups below with [] cannot quietly add an empty
  // field. Other fields in the form are ignored.
  for (const char* name : {"boardtitle", "gamer", "score", "date", "prodkey"})
    if (!f.count(name)) return {std::nullopt, std::string("missing field ") + name};

  ScorePost post;
  post.board = f["boardtitle"];
  if (!IsBoardCode(post.board))
    return {std::nullopt, "boardtitle must be 1 to 64 letters, digits, \"$\", \"_\" or \"-\""};
  post.gamer = f["gamer"];
  if (auto why = CheckText("gamer", post.gamer, MaxGamer, true); !why.empty()) return {std::nullopt, why};
  if (auto hidden = HiddenCharacter(post.gamer); !hidden.empty())
    return {std::nullopt, "gamer has " + hidden + ", which could make a name look like another"};

  const std::string& score = f["score"];
  int64_t value = 0;
  // Ten digits at most always fit in int64_t, so from_chars cannot overflow, and the range check
  // then sees the true number. Signs, spaces and decimal points are refused; leading zeros pass
  // within the ten digits, so "007" is 7.
  bool digits = !score.empty() && score.size() <= 10 &&
                score.find_first_not_of("0123456789") == std::string::npos;
  if (digits) std::from_chars(score.data(), score.data() + score.size(), value);
  if (!digits || value < 1 || value > MaxScore)
    return {std::nullopt, "score must be a whole number from 1 to 2000000000"};
  post.score = static_cast<int32_t>(value);

  post.date = f["date"];
  // Date and prodkey may be empty but must be present, and they are kept as text without being
  // interpreted.
  if (auto why = CheckText("date", post.date, MaxDateOrProdkey, false); !why.empty()) return {std::nullopt, why};
  post.prodkey = f["prodkey"];
  if (auto why = CheckText("prodkey", post.prodkey, MaxDateOrProdkey, false); !why.empty())
    return {std::nullopt, why};
  return {std::move(post), {}};
}

Parsed<std::string> ParseCodeRequest(std::string_view body) {
  auto form = ParseForm(body);
  if (!form.value) return {std::nullopt, form.reason};
  auto it = form.value->find("id");
  if (it == form.value->end()) return {std::nullopt, "missing field id"};
  if (!IsBoardCode(it->second))
    return {std::nullopt, "id must be 1 to 64 letters, digits, \"$\", \"_\" or \"-\""};
  return {it->second, {}};
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is looked at once, so the "&" of an added entity is not escaped again:
  // "<b>" becomes "&lt;b&gt;". Escaping both kinds of quote makes the result fit quoted attribute
  // values too. UTF-8 passes unchanged, since the bytes of its longer characters are never ASCII.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

} // namespace zemboard
