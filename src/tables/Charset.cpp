/*
 * Converts table strings between their one-byte codes and UTF-8. The two directions share
 * HighCodes: Utf8Of indexes it by byte, while TableTextOf decodes one character at a time and has
 * CodeOf search it for the way back. QuotedUtf8Of builds on Utf8Of, passing it single bytes, which
 * works because each byte converts without regard to its neighbours. No state is kept between
 * calls.
 */
#include "tables/Charset.h"

#include <cstdint>
#include <cstdio>

namespace zem {

namespace {

// Unicode of the codes 128..159; the rest map to themselves.
constexpr uint16_t HighCodes[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Three bytes are the longest form needed, since HighCodes holds 16-bit values: 0x20AC becomes E2
// 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The inverse of HighCodes: 0x20AC is found at index 0 and gives 0x80. U+0080 itself is in neither
// range nor table, so it has no code.
std::optional<uint8_t> CodeOf(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<uint8_t>(cp);
  for (int i = 0; i < 32; ++i) {
    if (HighCodes[i] == cp) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

}  // namespace

std::string Utf8Of(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? HighCodes[b - 0x80] : b);
  }
  return out;
}

std::optional<std::string> TableTextOf(std::string_view s, size_t* badAt) {
  std::string out;
  size_t i = 0;
  auto bad = [&]() -> std::optional<std::string> {
    if (badAt != nullptr) *badAt = i;
    return std::nullopt;
  };
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    uint32_t cp = 0;
    size_t n = 0;
    if (b < 0x80) {
      cp = b, n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, n = 3;
    } else {
      return bad();  // four-byte characters lie outside the set anyway
    }
    if (s.size() - i < n) return bad();
    for (size_t k = 1; k < n; ++k) {
      const auto cont = static_cast<uint8_t>(s[i + k]);
      // i still points at the lead byte here, so badAt names the start of the character, not the
      // broken byte.
      if ((cont & 0xC0) != 0x80) return bad();
      cp = (cp << 6) | (cont & 0x3F);
    }
    const std::optional<uint8_t> code = CodeOf(cp);
    // The length tests refuse overlong forms: C1 81 decodes to 0x41, which has a code, but two
    // bytes may not carry a value below 0x80.
    if (!code || (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800)) return bad();
    out += static_cast<char>(*code);
    i += n;
  }
  return out;
}

std::string QuotedUtf8Of(std::string_view text, HexDigits digits) {
  std::string out = "\"";
  for (char ch : text) {
    const auto b = static_cast<uint8_t>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      char buf[8];
      std::snprintf(buf, sizeof buf, digits == HexDigits::Capital ? "\\u%04X" : "\\u%04x",
                    static_cast<unsigned>(b));
      out += buf;
    } else {
      out += Utf8Of(std::string_view(&ch, 1));
    }
  }
  return out + "\"";
}

}  // namespace zem
