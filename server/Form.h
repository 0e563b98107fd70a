// Reading the board's form posts: percent-decoding, the fields of a score post and their limits.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zemboard {

inline constexpr size_t MaxBodyBytes = 4096;
inline constexpr size_t MaxBoardCode = 64;      // characters
inline constexpr size_t MaxGamer = 32;          // characters (UTF-8 code points)
inline constexpr size_t MaxDateOrProdkey = 128; // characters
inline constexpr int64_t MaxScore = 2'000'000'000;

// One score as posted to /board/subscore.php, decoded and checked.
struct ScorePost {
  std::string board;
  std::string gamer;
  int32_t score = 0;
  std::string date;
  std::string prodkey;
};

// The outcome of reading a post: the value, or a short reason for the poster.
template <class T> struct Parsed {
  std::optional<T> value;
  std::string reason;
};

// Splits "a=1&b=2" (one trailing "\r\n" allowed) into decoded fields; refuses bad escapes,
// pairs without "=", empty or repeated names.
Parsed<std::map<std::string, std::string>> ParseForm(std::string_view body);

// Letters, digits, "$", "_" and "-", 1 to 64 of them.
bool IsBoardCode(std::string_view code);

// The fields boardtitle, gamer, score, date, prodkey, each within its limits.
Parsed<ScorePost> ParseScorePost(std::string_view body);

// The field id of /board/ctc.php, a board code.
Parsed<std::string> ParseCodeRequest(std::string_view body);

// Text safe inside HTML element content and attribute values.
std::string HtmlEscape(std::string_view text);

} // namespace zemboard
