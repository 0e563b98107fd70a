/*
 * Finds a font file through fontconfig and paints a text panel with an OK button onto an SDL
 * surface. Ready has to succeed before Draw paints anything, as it opens the one font both text
 * and button use; Draw changes that font's size as it goes. Each Draw repaints the whole surface
 * from the arguments alone, and showing the result in the window is left to the caller.
 */
#include "platform/WindowMessageBox.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

constexpr const char* kDebianFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Sizes in points the text is tried at, largest first, until it fits the window's height.
constexpr int kTextSizes[] = {22, 20, 18, 16, 14, 12, 10};
constexpr int kButtonTextSize = 22;

constexpr int kMargin = 20;        // pixels between the window's edge and the panel
constexpr int kPadding = 20;       // pixels inside the panel, around the text and the button
constexpr int kButtonWidth = 120;  // pixels
constexpr int kButtonHeight = 44;  // pixels
constexpr int kRing = 4;           // pixels between the button and its focus ring

bool IsFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The bars lie inside r, so a frame never grows past the rectangle it is given.
void Frame(SDL_Surface* s, SDL_Rect r, int width, Uint32 colour) {
  const SDL_Rect sides[] = {{r.x, r.y, r.w, width},
                            {r.x, r.y + r.h - width, r.w, width},
                            {r.x, r.y, width, r.h},
                            {r.x + r.w - width, r.y, width, r.h}};
  for (const SDL_Rect& side : sides) SDL_FillRect(s, &side, colour);
}

}  // namespace

std::string MessageFontFile() {
  std::string found;
  if (FcConfig* config = FcInitLoadConfigAndFonts()) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:style=Book"));
    if (pattern != nullptr) {
      // Both substitutions fill in the pattern, as FcFontMatch expects. The match is the nearest
      // font there is, which may be another family than the one asked for.
      FcConfigSubstitute(config, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* file = nullptr;
        FcBool scalable = FcFalse;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetBool(match, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable) {
          // The string belongs to match, so it is copied before FcPatternDestroy frees it.
          found = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
      }
      FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
  }
  if (IsFile(found)) return found;
  return IsFile(kDebianFontFile) ? kDebianFontFile : "";
}

WindowMessageBox::~WindowMessageBox() {
  // The font has to be closed while SDL_ttf is still running, so TTF_Quit comes last.
  if (font_ != nullptr) TTF_CloseFont(font_);
  if (ttfStarted_) TTF_Quit();
}

bool WindowMessageBox::Ready() {
  if (tried_) return font_ != nullptr;
  // Set before the attempt, so that a failure is remembered and not tried again.
  tried_ = true;
  const std::string file = MessageFontFile();
  if (file.empty() || TTF_Init() != 0) return false;
  ttfStarted_ = true;
  font_ = TTF_OpenFont(file.c_str(), kTextSizes[0]);
  return font_ != nullptr;
}

void WindowMessageBox::Draw(SDL_Surface* screen, const std::string& text, bool pressed) {
  if (font_ == nullptr || screen == nullptr) return;
  const Uint32 night = SDL_MapRGB(screen->format, 12, 16, 48);
  const Uint32 paper = SDL_MapRGB(screen->format, 245, 245, 240);
  const Uint32 gold = SDL_MapRGB(screen->format, 250, 210, 60);
  const Uint32 button = pressed ? SDL_MapRGB(screen->format, 20, 45, 110)
                                : SDL_MapRGB(screen->format, 35, 75, 170);
  SDL_FillRect(screen, nullptr, night);

  const int panelWidth = std::max(screen->w - 2 * kMargin, 2 * kPadding + kButtonWidth);
  const int textWidth = panelWidth - 2 * kPadding;
  // What the height leaves after margins, paddings, button and ring: a 640 x 480 surface gives 480
  // - 40 - 60 - 44 - 8 = 328 pixels, and 560 for the text width. The floor of 1 keeps the room
  // positive on a very low surface.
  const int textRoom = std::max(screen->h - 2 * kMargin - 3 * kPadding - kButtonHeight - 2 * kRing, 1);

  // The text at the largest size that fits; at the smallest it is cut at the button.
  SDL_Surface* lines = nullptr;
  const SDL_Color ink{20, 20, 30, 255};
  for (int size : kTextSizes) {
    if (lines != nullptr) SDL_FreeSurface(lines);
    TTF_SetFontSize(font_, size);
    lines = text.empty() ? nullptr
                         : TTF_RenderUTF8_Blended_Wrapped(font_, text.c_str(), ink,
                                                          static_cast<Uint32>(textWidth));
    // A null surface, from empty text or a failed rendering, also ends the search; the box is then
    // drawn with the button alone, 112 pixels high.
    if (lines == nullptr || lines->h <= textRoom) break;
  }
  const int textHeight = lines != nullptr ? std::min(lines->h, textRoom) : 0;

  const int panelHeight = textHeight + 3 * kPadding + kButtonHeight + 2 * kRing;
  // On a surface lower than the panel the top edge stays at 0, so the start of the text remains
  // visible.
  SDL_Rect panel{(screen->w - panelWidth) / 2, std::max((screen->h - panelHeight) / 2, 0),
                 panelWidth, panelHeight};
  SDL_FillRect(screen, &panel, paper);
  Frame(screen, panel, 3, gold);
  if (lines != nullptr) {
    SDL_Rect from{0, 0, std::min(lines->w, textWidth), textHeight};
    SDL_Rect at{panel.x + kPadding, panel.y + kPadding, from.w, from.h};
    SDL_BlitSurface(lines, &from, screen, &at);
    SDL_FreeSurface(lines);
  }

  // The OK button with its focus ring, always there: whatever key answers, it presses OK.
  SDL_Rect ok{panel.x + (panel.w - kButtonWidth) / 2,
              panel.y + panel.h - kPadding - kRing - kButtonHeight, kButtonWidth, kButtonHeight};
  SDL_FillRect(screen, &ok, button);
  // Frame draws inward, so the rectangle reaches kRing + 2 pixels out on each side: 132 x 56
  // around the 120 x 44 button, leaving a gap of kRing inside the 2-pixel line.
  Frame(screen, SDL_Rect{ok.x - kRing - 2, ok.y - kRing - 2, ok.w + 2 * kRing + 4, ok.h + 2 * kRing + 4},
        2, SDL_MapRGB(screen->format, 20, 20, 30));
  // The search above may have left the font at a smaller size; the label keeps its own.
  TTF_SetFontSize(font_, kButtonTextSize);
  if (SDL_Surface* label = TTF_RenderUTF8_Blended(font_, "OK", SDL_Color{255, 255, 255, 255})) {
    // The label is centred, and moves one pixel right and down while the button is held.
    SDL_Rect at{ok.x + (ok.w - label->w) / 2 + (pressed ? 1 : 0),
                ok.y + (ok.h - label->h) / 2 + (pressed ? 1 : 0), label->w, label->h};
    SDL_BlitSurface(label, nullptr, screen, &at);
    SDL_FreeSurface(label);
  }
}

}  // namespace platform
