// The message box the SDL platform draws in the game's own window: the text wrapped to the
// window's width over the logo's night blue, and one OK button that always has the focus (Enter,
// keypad Enter, Escape and Space press it). The text is rendered by SDL_ttf in DejaVu Sans, found
// through fontconfig, else at Debian's path for it. The platform runs the box's events; this draws.
#pragma once

#include <string>

struct SDL_Surface;
struct _TTF_Font;

namespace platform {

class WindowMessageBox {
 public:
  WindowMessageBox() = default;
  ~WindowMessageBox();
  WindowMessageBox(const WindowMessageBox&) = delete;
  WindowMessageBox& operator=(const WindowMessageBox&) = delete;

  // Starts SDL_ttf and opens the font, the first time it is asked; false when text cannot be
  // drawn (no font found, SDL_ttf failed), and then on every later call too.
  bool Ready();
  // Draws the box over the whole of screen; pressed draws the OK button held down. Needs Ready.
  void Draw(SDL_Surface* screen, const std::string& text, bool pressed);

 private:
  bool tried_ = false;
  bool ttfStarted_ = false;
  _TTF_Font* font_ = nullptr;
};

// The file of the box's font: fontconfig's match for DejaVu Sans when it is a scalable font that
// exists, else Debian's fonts-dejavu-core path when that exists; empty when there is neither.
std::string MessageFontFile();

}  // namespace platform
