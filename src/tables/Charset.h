// The 8-bit character set of table strings and its mapping to and from UTF-8. Codes 128..159 are
// the set's punctuation and letters (the euro sign is 128); the codes it leaves unassigned (129,
// 141, 143, 144, 157) and every other code map to the Unicode character of the same number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zem {

// A table string as UTF-8.
std::string Utf8Of(std::string_view text);

// A UTF-8 text as a table string, one byte a character; nothing when the text is not valid UTF-8
// or holds a character the 8-bit set lacks. badAt, when given, receives the byte offset of the
// first character that cannot be taken.
std::optional<std::string> TableTextOf(std::string_view utf8, size_t* badAt = nullptr);

// A table string as a quoted UTF-8 string of TOML or JSON: the quote and the backslash escaped,
// control codes, 127 and the unassigned codes as \uXXXX (hex digits in capitals for TOML, small
// for JSON).
enum class HexDigits { Capital, Small };
std::string QuotedUtf8Of(std::string_view text, HexDigits digits);

}  // namespace zem
