// The SDL2 platform: one window, SDL's keyboard state mapped to DirectInput key codes, SDL's
// audio device (the mixer runs in its callback), SDL message boxes, the clipboard.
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
