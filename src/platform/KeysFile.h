// The keys file of a headless run: one event a line, "<ms> down|up <key>" or "<ms> lose-keyboard";
// "#" starts a comment. A key is a DirectInput code (1..255) or a name (Escape, Enter, F1, A, KP5...).
// A bare number is always a code ("1" is Escape); the digit keys of the main row are Digit0..Digit9.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct KeyEvent {
  enum class Kind { Down, Up, LoseKeyboard };
  uint32_t ms = 0;        // virtual milliseconds since the start of the run
  Kind kind = Kind::Down;
  uint8_t code = 0;       // DirectInput key code (0 for LoseKeyboard)
};

// A bad keys file: what() is "<file>:<line>: <reason>".
class KeysFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the whole text; events come back in file order, which must not go back in time.
std::vector<KeyEvent> ParseKeys(std::string_view text, const std::string& fileName);
// Reads and parses a keys file; a file that cannot be read is a KeysFileError too.
std::vector<KeyEvent> ReadKeysFile(const std::string& path);

// The DirectInput code of a key name (case-insensitive), or nothing: Escape, Enter, Space, Tab, Up,
// Down, Left, Right, Home, End, PgUp, PgDn, Insert, Delete, LCtrl, RCtrl, LShift, RShift, LAlt, RAlt,
// F1..F12, A..Z, Digit0..Digit9, KP0..KP9.
std::optional<uint8_t> KeyCodeByName(std::string_view name);

}  // namespace platform
