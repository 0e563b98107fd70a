// Module GameInput: the keyboard device and the key state that every loop polls. There is no event
// queue: each loop polls, then tests keys. A key acts once per press: it acts when it is down and
// not held, and acting marks it held until a poll finds it up again.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Platform.h"

namespace zem {

struct Program;

// DirectInput key codes of the keys the game tests by name.
namespace Key {
inline constexpr uint8_t Escape = 1;
inline constexpr uint8_t T = 20;
inline constexpr uint8_t Enter = 28;
inline constexpr uint8_t LCtrl = 29;
inline constexpr uint8_t A = 30;
inline constexpr uint8_t B = 48;
inline constexpr uint8_t LShift = 42;
inline constexpr uint8_t RShift = 54;
inline constexpr uint8_t LAlt = 56;
inline constexpr uint8_t Space = 57;
inline constexpr uint8_t F1 = 59;
inline constexpr uint8_t F2 = 60;
inline constexpr uint8_t F3 = 61;
inline constexpr uint8_t F4 = 62;
inline constexpr uint8_t F5 = 63;
inline constexpr uint8_t F6 = 64;
inline constexpr uint8_t F7 = 65;
inline constexpr uint8_t F8 = 66;
inline constexpr uint8_t F9 = 67;
inline constexpr uint8_t F10 = 68;
inline constexpr uint8_t Keypad5 = 76;
inline constexpr uint8_t F12 = 88;
inline constexpr uint8_t RCtrl = 157;
inline constexpr uint8_t RAlt = 184;
inline constexpr uint8_t Home = 199;
inline constexpr uint8_t Up = 200;
inline constexpr uint8_t Left = 203;
inline constexpr uint8_t Right = 205;
inline constexpr uint8_t End = 207;
inline constexpr uint8_t Down = 208;
}  // namespace Key

struct KeyboardState {
  // Kept for the whole run; the device is re-created when input is lost.
  std::unique_ptr<platform::KeyboardDevice> Device;
  std::array<uint8_t, 256> KeyState{};   // last snapshot; bit 7 (128) = down
  std::array<bool, 256> KeyHeld{};       // the press has been acted on
  std::array<uint8_t, 256> ScanToChar{}; // US-layout character of each key code, built once
  // The player's keys (settings/Preferences.h KeyMap): false while the map changes nothing, and
  // then KeyState is the device's snapshot itself.
  bool Remapped = false;
  std::array<uint8_t, 256> PhysicalState{};  // the device's last snapshot while Remapped
};

// Creates, sets up and acquires the keyboard device and builds ScanToChar.
void InitKeyboard(Program& p);
// Reads the device into KeyState (through the player's keys, p.Prefs.KeyMap) and clears the held flags of released keys; a lost device is
// re-created and KeyState keeps its last good snapshot.
void PollKeyboard(Program& p);
// Makes map (physical key code -> the key code the game sees, 0 for none) p.Prefs.KeyMap and
// the way every later poll reads the keys; the snapshot in KeyState stays as it is until then.
void SetKeyMap(Program& p, const std::array<uint8_t, 256>& map);
// Whether the physical key k is down in the last snapshot, before the player's keys map it.
bool PhysicalKeyDown(const Program& p, uint8_t k);
// Re-creates and re-acquires the device (foreground, exclusive); failures are silent.
void ReacquireKeyboard(Program& p);
// Clears the held flags of released keys against the current KeyState, without reading.
void ReleaseHeldKeys(Program& p);
// The first newly pressed letter or digit ("A".."Z", "0".."9"), marked held; else "".
std::string ReadTypedKey(Program& p);

// A set of key codes, one bit a key.
using KeySet = std::bitset<256>;
// The keys ReadTypedKey can answer: every letter and digit, the keypad's digits included.
KeySet TypedKeys(const Program& p);
// Whether any key of keys is down and not held in the last snapshot, without marking anything.
bool AnyNewlyDown(const Program& p, const KeySet& keys);

// Whether key k is down in the last snapshot.
bool KeyDown(const Program& p, uint8_t k);
// The pressed-once rule: true when k is down and not held, and then marks it held.
bool KeyPressedOnce(Program& p, uint8_t k);
// Whether any key is down and not held in the last snapshot, without marking anything: when not,
// no pressed-once test can succeed.
bool AnyKeyNewlyDown(const Program& p);

}  // namespace zem
