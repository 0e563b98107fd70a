// The SDL2 platform: one window showing the logo, SDL's keyboard state mapped to DirectInput key
// codes, SDL's audio device (the mixer runs in its callback, float32 stereo, 44,100 Hz asked),
// message boxes drawn in the window (WindowMessageBox; SDL's own box without a font, stderr
// when neither can be shown), the clipboard.
//
// A sound device that is removed (headphones unplugged) is closed and the default output opened
// again, now and then until one opens; meanwhile, while a device has not yet begun calling back
// and while a device stops calling back, the mixer is run by the tick count (AudioWatch), so sounds
// end on time and no wait freezes. The player is told once, when the device is first judged lost.
//
// Yield pumps the window system once and waits up to 1 ms for an event; closing the window (or
// Ctrl+C) sets QuitRequested. Keys are traced as their window events arrive in Yield ("key down
// <code>", "key up <code>", repeats left out). The keyboard device reads SDL's key state as of the
// last Yield: at the background level it never fails; at the foreground level Acquire and reads
// fail with KeyboardNotAcquired while the window does not have the keyboard focus.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace platform {

// True when a display can be opened (the run command falls back to headless without one).
bool DisplayAvailable();

// Opens the window; nullptr with the reason in error when SDL cannot start.
std::unique_ptr<Platform> CreateSdlPlatform(std::filesystem::path programFolder, std::string& error);

// The DirectInput key code of an SDL scancode (0 for keys the game has no code for).
uint8_t KeyCodeOfScancode(int sdlScancode);

}  // namespace platform
