#include "input/GameInput.h"

#include <cstring>

#include "platform/Platform.h"
#include "program/Program.h"
#include "settings/Preferences.h"

namespace zem {

namespace {

constexpr uint8_t DownBit = 128;

// The US-layout characters of the key codes: letters and digits are what ReadTypedKey answers;
// the rest are there for completeness and ignored by it.
std::array<uint8_t, 256> BuildScanToChar() {
  std::array<uint8_t, 256> table{};
  const char* mainRow = "1234567890";
  for (int i = 0; i < 10; ++i) table[2 + i] = static_cast<uint8_t>(mainRow[i]);
  const char* top = "QWERTYUIOP";
  for (int i = 0; i < 10; ++i) table[16 + i] = static_cast<uint8_t>(top[i]);
  const char* home = "ASDFGHJKL";
  for (int i = 0; i < 9; ++i) table[30 + i] = static_cast<uint8_t>(home[i]);
  const char* bottom = "ZXCVBNM";
  for (int i = 0; i < 7; ++i) table[44 + i] = static_cast<uint8_t>(bottom[i]);
  const struct {
    uint8_t code;
    char ch;
  } keypad[] = {{71, '7'}, {72, '8'}, {73, '9'}, {75, '4'}, {76, '5'},
                {77, '6'}, {79, '1'}, {80, '2'}, {81, '3'}, {82, '0'}};
  for (const auto& k : keypad) table[k.code] = static_cast<uint8_t>(k.ch);
  const struct {
    uint8_t code, value;
  } others[] = {{1, 27},  {12, 45}, {13, 61}, {14, 8},  {15, 9},  {26, 91}, {27, 93}, {28, 13},
                {39, 59}, {40, 39}, {42, 15}, {43, 92}, {51, 44}, {52, 46}, {53, 47}, {54, 15},
                {55, 42}, {57, 32}, {74, 45}, {78, 43}, {83, 46}, {86, 13}, {88, 47}};
  for (const auto& k : others) table[k.code] = k.value;
  return table;
}

bool IsTypedCharacter(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// Creates a device with the cooperation level and acquires it; nullptr on any failure.
std::unique_ptr<platform::KeyboardDevice> OpenKeyboard(Program& p, int cooperationLevel) {
  auto device = p.Platform.CreateKeyboard();
  if (!device) return nullptr;
  if (device->SetCooperativeLevel(cooperationLevel) != platform::KeyboardOk) return nullptr;
  if (device->Acquire() != platform::KeyboardOk) return nullptr;
  return device;
}

// Keys are handled eight at a time where every pass of a loop looks at all of them: a held flag is
// a byte 0 or 1 and the down bit is bit 7 of a state byte, so eight of each fit a word.
static_assert(sizeof(bool) == 1 && DownBit == 0x80);
constexpr uint64_t LowBits = 0x0101010101010101ull;

uint64_t HeldWord(const KeyboardState& keys, size_t k) {
  uint64_t held = 0;
  std::memcpy(&held, &keys.KeyHeld[k], 8);
  return held;
}

// Bit 0 of byte i set when key k + i is down.
uint64_t DownWord(const KeyboardState& keys, size_t k) {
  uint64_t state = 0;
  std::memcpy(&state, &keys.KeyState[k], 8);
  return (state >> 7) & LowBits;
}

}  // namespace

void InitKeyboard(Program& p) {
  p.Keys.Device = OpenKeyboard(p, platform::CoopBackgroundNonExclusive);
  // The game cannot run without a keyboard: this is the platform's own failure, not one the
  // game reports in its words.
  if (!p.Keys.Device) EndProgram(p, ExitAfterFailure, platform::Message{"The keyboard could not be opened.", {}, platform::MessageTopic::Game});
  p.Keys.ScanToChar = BuildScanToChar();
}

void ReacquireKeyboard(Program& p) {
  auto device = OpenKeyboard(p, platform::CoopForegroundExclusive);
  if (device) p.Keys.Device = std::move(device);
}

void ReleaseHeldKeys(Program& p) {
  // The record once: a byte store could be any object to the compiler, p.Keys included.
  KeyboardState& keys = p.Keys;
  for (size_t k = 0; k < 256; k += 8) {
    const uint64_t held = HeldWord(keys, k) & DownWord(keys, k);
    std::memcpy(&keys.KeyHeld[k], &held, 8);
  }
}

void PollKeyboard(Program& p) {
  uint32_t result = platform::KeyboardNotAcquired;
  if (p.Keys.Device && !p.Keys.Remapped) {
    // Read straight into KeyState: a device leaves the array untouched when the read fails.
    static_assert(sizeof(p.Keys.KeyState) == 256);
    auto& state = *reinterpret_cast<uint8_t(*)[256]>(p.Keys.KeyState.data());
    result = p.Keys.Device->GetDeviceState(state);
    if (result == platform::KeyboardOk) {
      ReleaseHeldKeys(p);
      return;
    }
  } else if (p.Keys.Device) {
    KeyboardState& keys = p.Keys;
    static_assert(sizeof(keys.PhysicalState) == 256);
    auto& state = *reinterpret_cast<uint8_t(*)[256]>(keys.PhysicalState.data());
    result = keys.Device->GetDeviceState(state);
    if (result == platform::KeyboardOk) {
      // Each key the game sees is down while any key mapped to it is; a key mapped to 0 is none.
      // Eight keys at a time: most are up, and a word of eight up keys maps to nothing.
      const std::array<uint8_t, 256>& map = p.Prefs.KeyMap;
      keys.KeyState.fill(0);
      for (size_t first = 0; first < 256; first += 8) {
        uint64_t word = 0;
        std::memcpy(&word, &keys.PhysicalState[first], 8);
        if (word == 0) continue;
        for (size_t k = first; k < first + 8; ++k) {
          if (map[k] != 0 || k == 0) keys.KeyState[map[k]] |= keys.PhysicalState[k];
        }
      }
      ReleaseHeldKeys(p);
      return;
    }
  }
  // A failed read keeps the last good snapshot and the held flags as they are.
  if (result == platform::KeyboardNotAcquired || result == platform::KeyboardInputLost) {
    ReacquireKeyboard(p);
  }
}

void SetKeyMap(Program& p, const std::array<uint8_t, 256>& map) {
  p.Prefs.KeyMap = map;
  bool identity = true;
  for (size_t k = 0; k < 256; ++k) identity = identity && map[k] == k;
  // The device's snapshot goes on from the one the game has, so a key reads the same until the
  // next poll.
  if (!identity && !p.Keys.Remapped) p.Keys.PhysicalState = p.Keys.KeyState;
  p.Keys.Remapped = !identity;
}

bool PhysicalKeyDown(const Program& p, uint8_t k) {
  const auto& state = p.Keys.Remapped ? p.Keys.PhysicalState : p.Keys.KeyState;
  return (state[k] & DownBit) != 0;
}

bool KeyDown(const Program& p, uint8_t k) { return (p.Keys.KeyState[k] & DownBit) != 0; }

bool KeyPressedOnce(Program& p, uint8_t k) {
  if (!KeyDown(p, k) || p.Keys.KeyHeld[k]) return false;
  p.Keys.KeyHeld[k] = true;
  return true;
}

bool AnyKeyNewlyDown(const Program& p) {
  const KeyboardState& keys = p.Keys;
  uint64_t fresh = 0;
  for (size_t k = 0; k < 256; k += 8) fresh |= DownWord(keys, k) & ~HeldWord(keys, k);
  return fresh != 0;
}

KeySet TypedKeys(const Program& p) {
  KeySet keys;
  for (size_t k = 0; k < 256; ++k) keys[k] = IsTypedCharacter(p.Keys.ScanToChar[k]);
  return keys;
}

bool AnyNewlyDown(const Program& p, const KeySet& keys) {
  if (keys.none() || !AnyKeyNewlyDown(p)) return false;
  for (size_t k = 0; k < 256; ++k) {
    if (keys[k] && KeyDown(p, static_cast<uint8_t>(k)) && !p.Keys.KeyHeld[k]) return true;
  }
  return false;
}

std::string ReadTypedKey(Program& p) {
  for (size_t first = 0; first < 256; first += 8) {
    // Only a key down and not held can be the one typed.
    if ((DownWord(p.Keys, first) & ~HeldWord(p.Keys, first)) == 0) continue;
    for (size_t k = first; k < first + 8; ++k) {
      const uint8_t c = p.Keys.ScanToChar[k];
      if (IsTypedCharacter(c) && KeyPressedOnce(p, static_cast<uint8_t>(k))) {
        return std::string(1, static_cast<char>(c));
      }
    }
  }
  return {};
}

}  // namespace zem
