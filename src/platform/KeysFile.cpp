/*
 * Turns the text of a keys file into a list of timed keyboard events, or throws a KeysFileError
 * naming the file and line. ReadKeysFile loads the bytes and hands them to ParseKeys, which takes
 * one line at a time, splits it into words and checks time, verb and key in that order. Key names
 * go through KeyCodeByName, which also stands alone for other callers. No state outlives a call,
 * and the first bad line ends the parse, so no partial list is returned.
 */
#include "platform/KeysFile.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

struct NamedKey {
  std::string_view name;
  uint8_t code;
};

// Every key name a keys file may use, beside plain codes. Letters, digits, F-keys and keypad keys
// are added by KeyCodeByName from their rows.
constexpr std::array<NamedKey, 20> kNamedKeys{{
    {"escape", 1},    {"enter", 28},   {"space", 57},   {"up", 200},     {"down", 208},
    {"left", 203},    {"right", 205},  {"home", 199},   {"end", 207},    {"pgup", 201},
    {"pgdn", 209},    {"insert", 210}, {"delete", 211}, {"lctrl", 29},   {"rctrl", 157},
    {"lshift", 42},   {"rshift", 54},  {"lalt", 56},    {"ralt", 184},   {"tab", 15},
}};

// Letters in the order of their key codes, row by row.
constexpr std::string_view kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
// Codes run on without gaps within a row, so a row needs only its first code.
constexpr uint8_t kLetterRowStart[] = {16, 30, 44};
// The keypad digits 0..9.
constexpr uint8_t kKeypadDigit[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};

// Folds ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A whole decimal number of at most max; nothing when the text is not one.
std::optional<uint32_t> ParseNumber(std::string_view text, uint32_t max) {
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow shows up in ec, and the end check refuses a number with something after it, such as
  // "12x". A sign is refused too, since from_chars takes none for an unsigned value.
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The whitespace-separated words of a line, the comment cut off.
std::vector<std::string_view> Words(std::string_view line) {
  // A hash cuts the line even in the middle of a word. The words returned are views into the
  // caller's text, which must outlive them.
  if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // Trailing whitespace leaves i equal to start at the end of the line; the test keeps that from
    // adding an empty word.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::optional<uint8_t> KeyCodeByName(std::string_view name) {
  std::string key = Lower(name);
  for (const NamedKey& named : kNamedKeys) {
    if (key == named.name) return named.code;
  }
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    for (size_t row = 0; row < 3; ++row) {
      if (size_t at = kLetterRows[row].find(key[0]); at != std::string_view::npos) {
        // For "d", found at 2 in the second row, this gives 30 + 2 = 32.
        return static_cast<uint8_t>(kLetterRowStart[row] + at);
      }
    }
  }
  // Digit keys of the main row: "digit1".."digit9" are codes 2..10, "digit0" is 11. A bare digit
  // is a key code, so that codes copied from a trace replay as they were.
  if (key.size() == 6 && key.starts_with("digit") && key[5] >= '0' && key[5] <= '9') {
    return static_cast<uint8_t>(key[5] == '0' ? 11 : key[5] - '1' + 2);
  }
  if (key.size() == 3 && key.starts_with("kp") && key[2] >= '0' && key[2] <= '9') {
    // Keypad codes do not rise with the digits, hence the table: "kp5" gives 76.
    return kKeypadDigit[key[2] - '0'];
  }
  if (key.size() >= 2 && key[0] == 'f') {
    // A lone "f" was already answered as a letter. The test on key[1] refuses padded forms such as
    // "f01".
    if (auto n = ParseNumber(std::string_view(key).substr(1), 12); n && *n >= 1 && key[1] != '0') {
      return static_cast<uint8_t>(*n <= 10 ? 58 + *n : 76 + *n);  // F1..F10 59..68, F11 87, F12 88
    }
  }
  return std::nullopt;
}

std::vector<KeyEvent> ParseKeys(std::string_view text, const std::string& fileName) {
  std::vector<KeyEvent> events;
  size_t lineNumber = 0;
  uint32_t lastMs = 0;
  size_t pos = 0;
  // The bound includes text.size(), so empty text or text after a final newline counts as one more
  // empty line, which is skipped below.
  while (pos <= text.size()) {
    size_t newline = text.find('\n', pos);
    if (newline == std::string_view::npos) newline = text.size();
    std::string_view line = text.substr(pos, newline - pos);
    pos = newline + 1;
    ++lineNumber;
    // Always throws, so the code after a failed check may rely on it, as the dereference of ms
    // does.
    auto fail = [&](const std::string& reason) {
      throw KeysFileError(fileName + ":" + std::to_string(lineNumber) + ": " + reason);
    };

    std::vector<std::string_view> words = Words(line);
    // Blank and comment lines are skipped only after being counted, so reported line numbers match
    // the file.
    if (words.empty()) continue;

    KeyEvent event;
    std::optional<uint32_t> ms = ParseNumber(words[0], UINT32_MAX);
    if (!ms) fail("bad number \"" + std::string(words[0]) + "\" (a time in milliseconds)");
    event.ms = *ms;
    if (words.size() < 2) fail("missing verb after the time (down, up or lose-keyboard)");

    size_t used = 2;
    std::string verb = Lower(words[1]);
    if (verb == "down" || verb == "up") {
      event.kind = verb == "down" ? KeyEvent::Kind::Down : KeyEvent::Kind::Up;
      if (words.size() < 3) fail("missing key after \"" + verb + "\"");
      std::string_view key = words[2];
      // Testing for digits first lets "300" fail as a number out of range instead of as an unknown
      // key.
      if (AllDigits(key)) {
        std::optional<uint32_t> code = ParseNumber(key, 255);
        if (!code || *code == 0) fail("bad number \"" + std::string(key) + "\" (a key code is 1..255)");
        event.code = static_cast<uint8_t>(*code);
      } else if (std::optional<uint8_t> code = KeyCodeByName(key)) {
        event.code = *code;
      } else {
        fail("unknown key \"" + std::string(key) + "\"");
      }
      used = 3;
    } else if (verb == "lose-keyboard") {
      event.kind = KeyEvent::Kind::LoseKeyboard;
    } else {
      fail("unknown verb \"" + std::string(words[1]) + "\" (down, up or lose-keyboard)");
    }
    // used is the number of words the verb takes, so words[used] is the first one left over.
    if (words.size() > used) fail("trailing text \"" + std::string(words[used]) + "\"");
    // Equal times are allowed and keep their file order: 100 after 100 passes, 99 after 100 fails.
    if (!events.empty() && event.ms < lastMs) {
      fail("time goes backwards (" + std::to_string(event.ms) + " after " + std::to_string(lastMs) +
           ")");
    }
    lastMs = event.ms;
    events.push_back(event);
  }
  return events;
}

std::vector<KeyEvent> ReadKeysFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw KeysFileError(path + ":0: is a folder");
  // Binary mode may leave a carriage return at a line's end; Words treats it as whitespace.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw KeysFileError(path + ":0: cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw KeysFileError(path + ":0: cannot be read");
  return ParseKeys(text.str(), path);
}

}  // namespace platform
