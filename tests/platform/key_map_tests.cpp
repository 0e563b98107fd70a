/*
 * Checks the conversion from SDL scancodes to one-byte DirectInput key codes, where 0 stands for a
 * key without a code. One test compares KeyCodeOfScancode with a written list that samples the
 * main block and takes in the keypad, the extended keys and inputs that have no code. The other
 * walks the letters and digits without naming their codes, to find gaps and clashes between the
 * sampled keys. The tests share no state.
 */
#include <gtest/gtest.h>

#include <SDL_keyboard.h>

#include <set>

#include "platform/Sdl.h"

namespace platform {
namespace {

TEST(KeyMap, MapsScancodesToDirectInputCodes) {
  struct Case {
    SDL_Scancode scancode;
    uint8_t code;
  };
  // Codes run along a keyboard row while SDL numbers letters by the alphabet, so Q, T and P (16,
  // 20, 25) sample one row at its ends and between.
  const Case cases[] = {
      // Main block, row by row.
      {SDL_SCANCODE_ESCAPE, 1}, {SDL_SCANCODE_1, 2}, {SDL_SCANCODE_9, 10}, {SDL_SCANCODE_0, 11},
      {SDL_SCANCODE_MINUS, 12}, {SDL_SCANCODE_EQUALS, 13}, {SDL_SCANCODE_BACKSPACE, 14},
      {SDL_SCANCODE_TAB, 15}, {SDL_SCANCODE_Q, 16}, {SDL_SCANCODE_T, 20}, {SDL_SCANCODE_P, 25},
      {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},
      {SDL_SCANCODE_LCTRL, 29}, {SDL_SCANCODE_A, 30}, {SDL_SCANCODE_L, 38},
      {SDL_SCANCODE_SEMICOLON, 39}, {SDL_SCANCODE_APOSTROPHE, 40}, {SDL_SCANCODE_GRAVE, 41},
      {SDL_SCANCODE_LSHIFT, 42}, {SDL_SCANCODE_BACKSLASH, 43}, {SDL_SCANCODE_Z, 44},
      {SDL_SCANCODE_B, 48}, {SDL_SCANCODE_M, 50}, {SDL_SCANCODE_COMMA, 51},
      {SDL_SCANCODE_PERIOD, 52}, {SDL_SCANCODE_SLASH, 53}, {SDL_SCANCODE_RSHIFT, 54},
      {SDL_SCANCODE_LALT, 56}, {SDL_SCANCODE_SPACE, 57}, {SDL_SCANCODE_CAPSLOCK, 58},
      {SDL_SCANCODE_NONUSBACKSLASH, 86},
      // Function keys.
      {SDL_SCANCODE_F1, 59}, {SDL_SCANCODE_F6, 64}, {SDL_SCANCODE_F10, 68}, {SDL_SCANCODE_F11, 87},
      {SDL_SCANCODE_F12, 88},
      // Keypad and locks.
      {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_NUMLOCKCLEAR, 69},
      {SDL_SCANCODE_SCROLLLOCK, 70}, {SDL_SCANCODE_KP_7, 71}, {SDL_SCANCODE_KP_8, 72},
      {SDL_SCANCODE_KP_9, 73}, {SDL_SCANCODE_KP_MINUS, 74}, {SDL_SCANCODE_KP_4, 75},
      {SDL_SCANCODE_KP_5, 76}, {SDL_SCANCODE_KP_6, 77}, {SDL_SCANCODE_KP_PLUS, 78},
      {SDL_SCANCODE_KP_1, 79}, {SDL_SCANCODE_KP_2, 80}, {SDL_SCANCODE_KP_3, 81},
      {SDL_SCANCODE_KP_0, 82}, {SDL_SCANCODE_KP_PERIOD, 83},
      // Every extended key.
      {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_RCTRL, 157}, {SDL_SCANCODE_KP_DIVIDE, 181},
      {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_RALT, 184}, {SDL_SCANCODE_PAUSE, 197},
      {SDL_SCANCODE_HOME, 199}, {SDL_SCANCODE_UP, 200}, {SDL_SCANCODE_PAGEUP, 201},
      {SDL_SCANCODE_LEFT, 203}, {SDL_SCANCODE_RIGHT, 205}, {SDL_SCANCODE_END, 207},
      {SDL_SCANCODE_DOWN, 208}, {SDL_SCANCODE_PAGEDOWN, 209}, {SDL_SCANCODE_INSERT, 210},
      {SDL_SCANCODE_DELETE, 211}, {SDL_SCANCODE_LGUI, 219}, {SDL_SCANCODE_RGUI, 220},
      {SDL_SCANCODE_APPLICATION, 221},
      // Keys without a code, and scancodes out of range.
      {SDL_SCANCODE_UNKNOWN, 0}, {SDL_SCANCODE_KBDILLUMUP, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCodeOfScancode(c.scancode), c.code) << SDL_GetScancodeName(c.scancode);
  }
  // Both sides of the valid range are probed, -1 below it and SDL_NUM_SCANCODES just past it; the
  // answer is the same 0 as for a key without a code.
  EXPECT_EQ(KeyCodeOfScancode(-1), 0);
  EXPECT_EQ(KeyCodeOfScancode(SDL_NUM_SCANCODES), 0);
}

TEST(KeyMap, EveryLetterAndDigitHasItsOwnCode) {
  std::set<uint8_t> codes;
  // SDL numbers A to Z, then 1 to 9, then 0 without a break, so one loop covers 26 + 10 = 36 keys.
  for (int s = SDL_SCANCODE_A; s <= SDL_SCANCODE_0; ++s) {
    uint8_t code = KeyCodeOfScancode(s);
    EXPECT_NE(code, 0) << SDL_GetScancodeName(static_cast<SDL_Scancode>(s));
    codes.insert(code);
  }
  // The set drops duplicates, so two keys sharing a code would leave at most 35. A single 0 would
  // still count as an entry, which is why the loop refuses it separately.
  EXPECT_EQ(codes.size(), 36u);
}

}  // namespace
}  // namespace platform
