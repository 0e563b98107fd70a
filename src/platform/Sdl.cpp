#include "platform/Sdl.h"

#include "platform/AudioWatch.h"
#include "platform/NoYield.h"
#include "platform/WindowMessageBox.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

namespace platform {

namespace {

constexpr const char* kWindowTitle = "Zem Pinball Vantor";
constexpr int kWindowWidth = 640;   // pixels
constexpr int kWindowHeight = 400;  // pixels

// ---------------------------------------------------------------------------------------------
// SDL scancodes to DirectInput key codes.

constexpr std::pair<SDL_Scancode, uint8_t> kScancodeKeys[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2}, {SDL_SCANCODE_2, 3}, {SDL_SCANCODE_3, 4}, {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6}, {SDL_SCANCODE_6, 7}, {SDL_SCANCODE_7, 8}, {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10}, {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12}, {SDL_SCANCODE_EQUALS, 13}, {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16}, {SDL_SCANCODE_W, 17}, {SDL_SCANCODE_E, 18}, {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20}, {SDL_SCANCODE_Y, 21}, {SDL_SCANCODE_U, 22}, {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24}, {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30}, {SDL_SCANCODE_S, 31}, {SDL_SCANCODE_D, 32}, {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34}, {SDL_SCANCODE_H, 35}, {SDL_SCANCODE_J, 36}, {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39}, {SDL_SCANCODE_APOSTROPHE, 40}, {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42}, {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_NONUSHASH, 43},  // the ISO keyboard's key in the backslash position
    {SDL_SCANCODE_Z, 44}, {SDL_SCANCODE_X, 45}, {SDL_SCANCODE_C, 46}, {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48}, {SDL_SCANCODE_N, 49}, {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51}, {SDL_SCANCODE_PERIOD, 52}, {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_RSHIFT, 54}, {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57}, {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59}, {SDL_SCANCODE_F2, 60}, {SDL_SCANCODE_F3, 61}, {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63}, {SDL_SCANCODE_F6, 64}, {SDL_SCANCODE_F7, 65}, {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67}, {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69}, {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_KP_7, 71}, {SDL_SCANCODE_KP_8, 72}, {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75}, {SDL_SCANCODE_KP_5, 76}, {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79}, {SDL_SCANCODE_KP_2, 80}, {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82}, {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_F11, 87}, {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_F13, 100}, {SDL_SCANCODE_F14, 101}, {SDL_SCANCODE_F15, 102},
    {SDL_SCANCODE_INTERNATIONAL2, 112},  // Kana
    {SDL_SCANCODE_INTERNATIONAL1, 115},  // the Brazilian keyboard's /? key
    {SDL_SCANCODE_INTERNATIONAL4, 121},  // Convert
    {SDL_SCANCODE_INTERNATIONAL5, 123},  // No convert
    {SDL_SCANCODE_INTERNATIONAL3, 125},  // Yen
    {SDL_SCANCODE_KP_EQUALS, 141},
    {SDL_SCANCODE_AUDIOPREV, 144}, {SDL_SCANCODE_AUDIONEXT, 153},
    {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_RCTRL, 157},
    {SDL_SCANCODE_MUTE, 160}, {SDL_SCANCODE_AUDIOMUTE, 160}, {SDL_SCANCODE_CALCULATOR, 161},
    {SDL_SCANCODE_AUDIOPLAY, 162}, {SDL_SCANCODE_AUDIOSTOP, 164},
    {SDL_SCANCODE_VOLUMEDOWN, 174}, {SDL_SCANCODE_VOLUMEUP, 176}, {SDL_SCANCODE_AC_HOME, 178},
    {SDL_SCANCODE_KP_COMMA, 179},
    {SDL_SCANCODE_KP_DIVIDE, 181}, {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_RALT, 184},
    {SDL_SCANCODE_PAUSE, 197},
    {SDL_SCANCODE_HOME, 199}, {SDL_SCANCODE_UP, 200}, {SDL_SCANCODE_PAGEUP, 201},
    {SDL_SCANCODE_LEFT, 203}, {SDL_SCANCODE_RIGHT, 205},
    {SDL_SCANCODE_END, 207}, {SDL_SCANCODE_DOWN, 208}, {SDL_SCANCODE_PAGEDOWN, 209},
    {SDL_SCANCODE_INSERT, 210}, {SDL_SCANCODE_DELETE, 211},
    {SDL_SCANCODE_LGUI, 219}, {SDL_SCANCODE_RGUI, 220}, {SDL_SCANCODE_APPLICATION, 221},
    {SDL_SCANCODE_POWER, 222}, {SDL_SCANCODE_SLEEP, 223},
    {SDL_SCANCODE_AC_SEARCH, 229}, {SDL_SCANCODE_AC_BOOKMARKS, 230},
    {SDL_SCANCODE_AC_REFRESH, 231}, {SDL_SCANCODE_AC_STOP, 232}, {SDL_SCANCODE_AC_FORWARD, 233},
    {SDL_SCANCODE_AC_BACK, 234}, {SDL_SCANCODE_COMPUTER, 235}, {SDL_SCANCODE_MAIL, 236},
    {SDL_SCANCODE_MEDIASELECT, 237},
};

constexpr std::array<uint8_t, SDL_NUM_SCANCODES> BuildKeyMap() {
  std::array<uint8_t, SDL_NUM_SCANCODES> map{};
  for (const auto& [scancode, code] : kScancodeKeys) map[scancode] = code;
  return map;
}

constexpr std::array<uint8_t, SDL_NUM_SCANCODES> kKeyMap = BuildKeyMap();

// ---------------------------------------------------------------------------------------------
// The logo: a pinball between two flippers over the title, drawn in code.

// 5 × 7 glyphs of the title's letters, one byte a row, bit 4 the leftmost pixel.
struct Glyph {
  char letter;
  uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
};

uint32_t Rgb(int r, int g, int b) {
  return 0xFF000000u | uint32_t(std::clamp(r, 0, 255)) << 16 | uint32_t(std::clamp(g, 0, 255)) << 8 |
         uint32_t(std::clamp(b, 0, 255));
}

// Draws the logo onto a new ARGB surface of the window's size; nullptr when SDL cannot make one.
SDL_Surface* DrawLogo() {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kWindowWidth, kWindowHeight, 32,
                                                  SDL_PIXELFORMAT_ARGB8888);
  if (s == nullptr) return nullptr;
  auto pixel = [s](int x, int y) -> uint32_t& {
    return static_cast<uint32_t*>(s->pixels)[y * (s->pitch / 4) + x];
  };
  for (int y = 0; y < kWindowHeight; ++y) {
    for (int x = 0; x < kWindowWidth; ++x) pixel(x, y) = Rgb(12, 16, 48 + y / 8);  // night blue
  }

  // The ball, lit from the upper left.
  const int cx = kWindowWidth / 2, cy = 130, radius = 70;
  for (int y = cy - radius; y <= cy + radius; ++y) {
    for (int x = cx - radius; x <= cx + radius; ++x) {
      double dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy > radius * radius) continue;
      double lx = x - (cx - 25), ly = y - (cy - 28);
      double light = 1.0 - std::sqrt(lx * lx + ly * ly) / (1.6 * radius);
      int v = static_cast<int>(70 + 185 * std::max(0.0, light));
      pixel(x, y) = Rgb(v, v, v + 10);
    }
  }

  // Two flippers below the ball, slanting down towards the middle.
  auto flipper = [&](int x0, int y0, int x1, int y1) {
    for (int i = 0; i <= 200; ++i) {
      double t = i / 200.0;
      int px = static_cast<int>(x0 + t * (x1 - x0)), py = static_cast<int>(y0 + t * (y1 - y0));
      int half = static_cast<int>(9 - 5 * t);
      for (int y = py - half; y <= py + half; ++y) {
        for (int x = px - half; x <= px + half; ++x) pixel(x, y) = Rgb(230, 90, 40);
      }
    }
  };
  flipper(170, 230, 290, 262);
  flipper(470, 230, 350, 262);

  // The title, 4 pixels a glyph pixel.
  const std::string_view title = "ZEM PINBALL VANTOR";
  const int scale = 4, advance = 6 * scale;
  int x = (kWindowWidth - static_cast<int>(title.size()) * advance + scale) / 2;
  const int top = 310;
  for (char c : title) {
    for (const Glyph& g : kGlyphs) {
      if (g.letter != c) continue;
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if ((g.rows[row] >> (4 - col) & 1) == 0) continue;
          for (int y = 0; y < scale; ++y) {
            for (int xx = 0; xx < scale; ++xx) {
              pixel(x + col * scale + xx, top + row * scale + y) = Rgb(250, 210, 60);
            }
          }
        }
      }
    }
    x += advance;
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// The keyboard device.

// What the platform and its keyboard devices share: how often the window lost the keyboard
// focus, and the keys as of the last events taken.
struct KeyboardFocus {
  uint64_t losses = 0;
  // Keys held down across the last loss and return of the focus, still down: SDL released them
  // with the focus and, for all but the modifiers, does not press them again when it returns.
  std::array<bool, 256> heldAcross{};
  // Every key code, 0x80 when down: SDL's state with the keys held across, taken after each
  // batch of events (keys change only with them), so a read is a copy.
  std::array<uint8_t, 256> state{};
};

// The state of every key code as SDL has it, with the keys held across a change of the focus.
void ReadKeys(const KeyboardFocus& focus, bool (&down)[256]) {
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  for (int code = 0; code < 256; ++code) down[code] = focus.heldAcross[code];
  for (int scancode = 0; scancode < count && scancode < SDL_NUM_SCANCODES; ++scancode) {
    if (keys[scancode] != 0 && kKeyMap[scancode] != 0) down[kKeyMap[scancode]] = true;
  }
}

void TakeKeyState(KeyboardFocus& focus) {
  bool down[256];
  ReadKeys(focus, down);
  for (int code = 0; code < 256; ++code) focus.state[code] = down[code] ? 0x80 : 0;
}

// Reads the keys as of the last Yield (SDL updates its state while Yield takes the events).
// When the window loses the keyboard focus SDL releases every key, and when it comes back it
// presses again only the modifiers still held (the keyboard's auto-repeat may press the others);
// a device therefore loses its input with the focus, as a DirectInput device does: from then on
// its reads fail with KeyboardInputLost, so the game keeps its last snapshot and its held keys,
// and a device created afterwards reads again once acquired. The keys still held when the focus
// returns read as down (KeyboardFocus::heldAcross) until they are released.
// Background, non-exclusive: reads succeed while the input is not lost. Foreground, exclusive:
// Acquire and reads fail with KeyboardNotAcquired while the window does not have the focus.
class SdlKeyboard final : public KeyboardDevice {
 public:
  SdlKeyboard(SDL_Window* window, std::shared_ptr<const KeyboardFocus> focus)
      : window_(window), focus_(std::move(focus)), lossesAtCreation_(focus_->losses) {}

  uint32_t SetCooperativeLevel(int level) override {
    if (level != CoopBackgroundNonExclusive && level != CoopForegroundExclusive) {
      return KeyboardOtherError;
    }
    foreground_ = level == CoopForegroundExclusive;
    return KeyboardOk;
  }
  uint32_t Acquire() override {
    if (Lost()) return KeyboardInputLost;
    if (!Usable()) return KeyboardNotAcquired;
    acquired_ = true;
    return KeyboardOk;
  }
  uint32_t GetDeviceState(uint8_t (&state)[256]) override {
    if (Lost()) return KeyboardInputLost;
    if (!acquired_ || !Usable()) return KeyboardNotAcquired;
    std::memcpy(state, focus_->state.data(), sizeof state);
    return KeyboardOk;
  }

 private:
  bool Usable() const { return !foreground_ || SDL_GetKeyboardFocus() == window_; }
  bool Lost() const { return focus_->losses != lossesAtCreation_; }

  SDL_Window* window_;
  std::shared_ptr<const KeyboardFocus> focus_;
  uint64_t lossesAtCreation_;
  bool foreground_ = false;
  bool acquired_ = false;
};

// ---------------------------------------------------------------------------------------------
// The platform.

class SdlPlatform final : public Platform {
 public:
  SdlPlatform(std::filesystem::path programFolder, SDL_Window* window)
      : Platform(std::move(programFolder)), window_(window), logo_(DrawLogo()) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
      x11Display_ = info.info.x11.display;
      // The connection is watched through epoll: a wait then costs no more than a bare sleep,
      // where poll would hook the socket in and out on every call.
      displayWatch_ = epoll_create1(EPOLL_CLOEXEC);
      epoll_event watched{};
      watched.events = EPOLLIN;
      if (displayWatch_ >= 0 &&
          epoll_ctl(displayWatch_, EPOLL_CTL_ADD, ConnectionNumber(x11Display_), &watched) != 0) {
        ::close(displayWatch_);
        displayWatch_ = -1;
      }
      SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // for the X keycodes of the keys pressed
    }
    Present();
  }
  ~SdlPlatform() override {
    StopAudio();
    if (logo_ != nullptr) SDL_FreeSurface(logo_);
    if (displayWatch_ >= 0) ::close(displayWatch_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  uint32_t Ticks() override { return NowMs(); }

  // Waits for the window system's next message or at most 1 ms, then takes every pending event.
  // Every loop of the game yields about a thousand times a second, so the idle path is kept to
  // the wait itself: under X11 a wait on the display connection, SDL pumped only when something
  // arrived, when a call of ours may have left events in Xlib's or SDL's queue, or every
  // PumpIntervalMs for what reaches SDL without the connection (a Ctrl+C, an audio device
  // removed). Elsewhere SDL_WaitEventTimeout does the waiting.
  void Yield() override {
    TraceLog().FlushIfDue();
    KeepAudio();
    SDL_Event event;
    if (displayWatch_ < 0) {
      if (SDL_WaitEventTimeout(&event, 1) == 0) return;
      Handle(event);
    } else {
      const bool queued = eventsMayWait_ && (XEventsQueued(x11Display_, QueuedAlready) > 0 ||
                                             SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT));
      eventsMayWait_ = false;
      const bool pending = queued || WaitForDisplay();
      const uint32_t now = NowMs();
      if (!pending && now - lastPump_ < PumpIntervalMs) return;
      lastPump_ = now;
      SDL_PumpEvents();
    }
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Handle(event);
    CheckHeldAcross();
    TakeKeyState(*focus_);
  }

  bool QuitRequested() const override {
    return quit_ || TraceLog().Failed();
  }

  std::unique_ptr<KeyboardDevice> CreateKeyboard() override {
    return std::make_unique<SdlKeyboard>(window_, focus_);
  }

  bool StartAudio(AudioSource& source, AudioFormat& opened, std::string& error) override {
    StopAudio();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
      return false;
    }
    audioSource_ = &source;
    SDL_AudioSpec have{};
    if (!OpenDevice(44100, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE, have)) {
      error = SDL_GetError();
      audioSource_ = nullptr;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    audioRate_ = have.freq;
    audioRunning_ = true;
    opened.sampleRate = have.freq;
    opened.periodFrames = have.samples;
    watch_.Start(source, have.freq, NowMs());
    SDL_PauseAudioDevice(audioDevice_, 0);
    return true;
  }

  void StopAudio() override {
    if (!audioRunning_) return;
    if (audioDevice_ != 0) SDL_CloseAudioDevice(audioDevice_);  // returns once the callback has finished
    audioDevice_ = 0;
    audioRunning_ = false;
    watch_.Stop();
    audioSource_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // The box is drawn in the game's window (WindowMessageBox), one OK button that Enter, keypad
  // Enter, Escape and Space press: the player closes the box without finding its focus. Without
  // a font or SDL_ttf it is SDL's own box (Enter and Escape); without a display the text goes to
  // standard error, and so does a message about the sound output that nobody says.
  bool ShowMessageBox(const Message& message, bool spoken) override {
    eventsMayWait_ = true;
    if (message.topic == MessageTopic::SoundOutput && !spoken) std::cerr << message.text << '\n';
    if (boxText_ == nullptr && box_.Ready() && SDL_GetWindowSurface(window_) != nullptr) {
      RunWindowBox(message.text);
      return true;
    }
    const SDL_MessageBoxButtonData ok{
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.window = window_;
    box.title = kWindowTitle;
    box.message = message.text.c_str();
    box.numbuttons = 1;
    box.buttons = &ok;
    int pressed = -1;
    const int shown = SDL_ShowMessageBox(&box, &pressed);
    if (shown != 0) {
      if (message.topic != MessageTopic::SoundOutput || spoken) std::cerr << message.text << '\n';
      return false;
    }
    return true;
  }

  // The clipboard talks to the X server and may take events on the way.
  void ClipboardClear() override { ClipboardSetText(""); }
  void ClipboardSetText(const std::string& text) override {
    eventsMayWait_ = true;
    SDL_SetClipboardText(text.c_str());
  }
  std::string ClipboardGetText() override {
    eventsMayWait_ = true;
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return {};
    std::string result = text;
    SDL_free(text);
    return result;
  }

 private:
  // Is a key that answers the box: Enter, keypad Enter, Escape, Space.
  static bool AnswersBox(SDL_Scancode key) {
    return key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER ||
           key == SDL_SCANCODE_ESCAPE || key == SDL_SCANCODE_SPACE;
  }

  // Shows the box in the window and takes its events until an answering key is released, or the
  // window is closed (QuitRequested then, as from a Yield). A box closes on the release of a key
  // pressed while it showed, so the key that triggered it, still held, cannot close it, and the
  // key that closes it is up again when the game reads the keyboard: no key pressed for the box
  // reaches the game. Other keys are the box's too; the trace and the keyboard's snapshot take
  // the keys as they are once it closes. While it shows, the platform's other events are handled
  // as in Yield, and the audio output kept as there, without a spin: the box sleeps in
  // SDL_WaitEventTimeout.
  void RunWindowBox(const std::string& text) {
    // The box must be seen: a minimised or hidden window comes back, and is raised for the keys.
    const Uint32 flags = SDL_GetWindowFlags(window_);
    if ((flags & SDL_WINDOW_HIDDEN) != 0) SDL_ShowWindow(window_);
    if ((flags & SDL_WINDOW_MINIMIZED) != 0) SDL_RestoreWindow(window_);
    SDL_RaiseWindow(window_);
    boxText_ = &text;
    boxPressed_.fill(false);
    Present();
    bool answered = false;
    while (!answered && !quit_) {
      TraceLog().FlushIfDue();
      KeepAudio();
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, BoxWaitMs) == 0) continue;
      do {
        answered = HandleInBox(event);
      } while (!answered && !quit_ && SDL_PollEvent(&event) != 0);
    }
    boxText_ = nullptr;
    Present();  // the logo again
    pressedXKeycode_ = 0;
    CheckHeldAcross();
    bool down[256];
    ReadKeys(*focus_, down);
    for (int code = 1; code < 256; ++code) TraceKey(static_cast<uint8_t>(code), down[code]);
    TakeKeyState(*focus_);
    eventsMayWait_ = true;
  }

  // One event while the box shows; true when it answers the box.
  bool HandleInBox(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
      const SDL_Scancode key = event.key.keysym.scancode;
      if (event.key.repeat != 0 || !AnswersBox(key)) return false;
      const bool wasPressed = boxPressed_[key];
      boxPressed_[key] = event.type == SDL_KEYDOWN;
      if (event.type == SDL_KEYUP) {
        // A release SDL makes up as the focus goes is no answer.
        if (wasPressed && !FocusLossPending()) return true;
      }
      if (wasPressed != boxPressed_[key]) Present();  // the button drawn down or up
      return false;
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      boxPressed_.fill(false);
      Present();
    }
    Handle(event);  // the close, the focus, an expose (Present draws the box), the audio device
    return false;
  }

  static void AudioCallback(void* userdata, Uint8* stream, int bytes) {
    std::memset(stream, 0, static_cast<size_t>(bytes));
    auto* self = static_cast<SdlPlatform*>(userdata);
    AudioSource* source = self->audioSource_;
    if (source == nullptr) return;
    // While the clock mixes for a device that had stalled or not yet begun, the source is the
    // game thread's.
    if (self->watch_.Pull()) {
      NoYieldScope mixing("the mixer");
      try {
        source->Mix(reinterpret_cast<float*>(stream), bytes / static_cast<int>(2 * sizeof(float)));
      } catch (...) {
        std::memset(stream, 0, static_cast<size_t>(bytes));  // nothing escapes the audio thread
      }
    }
  }

  // Opens the default output at rate, stereo float, a short period, and starts it paused;
  // false when there is none.
  bool OpenDevice(int rate, int allowedChanges, SDL_AudioSpec& have) {
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 256;
    want.callback = &SdlPlatform::AudioCallback;
    want.userdata = this;
    audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowedChanges);
    return audioDevice_ != 0;
  }

  // The output device went away: the clock keeps the sounds going until another one opens.
  void DeviceRemoved() {
    SDL_CloseAudioDevice(audioDevice_);
    audioDevice_ = 0;
    watch_.Lose(NowMs());
    lastReopenMs_ = NowMs() - ReopenIntervalMs;  // try the default output at once
  }

  // Keeps the audio going: while the output is gone, tries the default output again now and then
  // (at the rate the mixer runs at, SDL converting when the device differs); tells the player the
  // first time the output is lost.
  void KeepAudio() {
    if (!audioRunning_) return;
    const uint32_t now = NowMs();
    if (audioDevice_ == 0 && now - lastReopenMs_ >= ReopenIntervalMs) {
      lastReopenMs_ = now;
      SDL_AudioSpec have{};
      if (!OpenDevice(audioRate_, SDL_AUDIO_ALLOW_SAMPLES_CHANGE, have)) {
        // A restarted sound server may need the audio driver itself started again.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) OpenDevice(audioRate_, SDL_AUDIO_ALLOW_SAMPLES_CHANGE, have);
      }
      if (audioDevice_ != 0) {
        watch_.Opened(now);  // a new device has its own time for a first pull
        SDL_PauseAudioDevice(audioDevice_, 0);  // its first pull ends the stand-in
      }
    }
    // A loss found while a box shows is told once that box has closed.
    audioLostUntold_ = watch_.Keep(now) || audioLostUntold_;
    if (audioLostUntold_ && boxText_ == nullptr) {
      audioLostUntold_ = false;
      MessageBox(Message{AudioLostMessage, {}, MessageTopic::SoundOutput});
    }
  }

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        quit_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) quit_ = true;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          ++focus_->losses;
          Log("key", "lose-keyboard");
        }
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) FocusReturned();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          Present();
        }
        break;
      case SDL_SYSWMEVENT:
        // Every X key press comes just before its SDL event: it gives the key's X keycode.
        if (event.syswm.msg->subsystem == SDL_SYSWM_X11 && event.syswm.msg->msg.x11.event.type == KeyPress) {
          pressedXKeycode_ = event.syswm.msg->msg.x11.event.xkey.keycode;
        }
        break;
      case SDL_AUDIODEVICEREMOVED:
        if (event.adevice.iscapture == 0 && audioDevice_ != 0 && event.adevice.which == audioDevice_) {
          DeviceRemoved();
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // Keys are traced as they arrive, one line a press and a release (repeats left out). The
        // releases SDL makes up when the focus goes (they come just before the focus event), and
        // the presses of keys still held when it comes back, are no change of the keyboard: the
        // trace, like the game, keeps the keys as they were.
        if (event.key.repeat == 0) {
          const bool down = event.type == SDL_KEYDOWN;
          const int scancode = event.key.keysym.scancode;
          if (down && pressedXKeycode_ != 0 && scancode >= 0 && scancode < SDL_NUM_SCANCODES) {
            xKeycodeOf_[static_cast<size_t>(scancode)] = static_cast<uint8_t>(pressedXKeycode_);
          }
          pressedXKeycode_ = 0;
          if (!down && FocusLossPending()) break;
          const uint8_t code = KeyCodeOfScancode(scancode);
          if (!down && code != 0) focus_->heldAcross[code] = false;
          TraceKey(code, down);
        }
        break;
      default:
        break;
    }
  }

  // Writes "key down|up <code>" when the key's traced state changes.
  void TraceKey(uint8_t code, bool down) {
    if (code == 0 || tracedDown_[code] == down) return;
    tracedDown_[code] = down;
    Log("key", (down ? "down " : "up ") + std::to_string(code));
  }

  // True when the events still queued hold the loss of the window's keyboard focus.
  bool FocusLossPending() const {
    SDL_Event queued[32];
    const int n = SDL_PeepEvents(queued, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i) {
      if (queued[i].window.event == SDL_WINDOWEVENT_FOCUS_LOST) return true;
    }
    return false;
  }

  // With the focus back: the keys the trace has down are held across the change if the keyboard
  // still has them down (asked of the X server; elsewhere SDL's state is all there is). Traces
  // the keys released while the focus was away.
  void FocusReturned() {
    for (int code = 1; code < 256; ++code) focus_->heldAcross[code] = tracedDown_[code];
    CheckHeldAcross();
  }

  // Lets go of the keys held across a change of the focus that the keyboard has released.
  void CheckHeldAcross() {
    bool any = false;
    for (bool held : focus_->heldAcross) any = any || held;
    if (!any) return;
    char keymap[32] = {};
    const bool asked = x11Display_ != nullptr && XQueryKeymap(x11Display_, keymap) != 0;
    eventsMayWait_ = true;  // the reply may have come behind events
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
      const uint8_t code = kKeyMap[scancode];
      if (code == 0 || !focus_->heldAcross[code]) continue;
      const unsigned x = xKeycodeOf_[scancode];
      const bool stillDown = asked && x != 0 && (keymap[x / 8] >> (x % 8) & 1) != 0;
      if (!stillDown) focus_->heldAcross[code] = false;
    }
    bool down[256];
    ReadKeys(*focus_, down);
    for (int code = 1; code < 256; ++code) TraceKey(static_cast<uint8_t>(code), down[code]);
  }

  // Waits up to 1 ms for the display connection to have something to read (true when it has, or
  // when a signal cut the wait short: then the caller pumps).
  bool WaitForDisplay() const {
    epoll_event ready;
    return epoll_wait(displayWatch_, &ready, 1, 1) != 0;
  }

  // Shows the logo in the middle of the window, or the message box while one shows.
  void Present() {
    eventsMayWait_ = true;  // drawing waits for the X server, taking in the events before its reply
    SDL_Surface* screen = SDL_GetWindowSurface(window_);
    if (screen != nullptr && boxText_ != nullptr) {
      bool pressed = false;
      for (bool down : boxPressed_) pressed = pressed || down;
      box_.Draw(screen, *boxText_, pressed);
      SDL_UpdateWindowSurface(window_);
      return;
    }
    if (screen == nullptr || logo_ == nullptr) return;
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 12, 16, 48));
    SDL_Rect at{(screen->w - logo_->w) / 2, (screen->h - logo_->h) / 2, logo_->w, logo_->h};
    SDL_BlitSurface(logo_, nullptr, screen, &at);
    SDL_UpdateWindowSurface(window_);
  }

  // Milliseconds since the platform started, counted as SDL_GetTicks counts them but read straight
  // off the monotonic clock: the game asks for the time several times a pass, and a call into SDL
  // for it would bring SDL's code and data pages back into the caches after every wait.
  uint32_t NowMs() const {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ns = (static_cast<int64_t>(now.tv_sec) - start_.tv_sec) * 1'000'000'000 +
                       (static_cast<int64_t>(now.tv_nsec) - start_.tv_nsec);
    return static_cast<uint32_t>(ns / 1'000'000);
  }

  // SDL's own events (a Ctrl+C, device changes) wait at most this long for a pump, in ms.
  static constexpr uint32_t PumpIntervalMs = 200;
  // A box waits this long at most for an event before it keeps the audio output again, in ms.
  static constexpr uint32_t BoxWaitMs = 20;

  timespec start_ = [] {  // when the platform started: NowMs counts from here
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
  }();

  SDL_Window* window_;
  SDL_Surface* logo_;
  WindowMessageBox box_;
  const std::string* boxText_ = nullptr;  // the text of the box showing; none: the logo shows
  std::array<bool, SDL_NUM_SCANCODES> boxPressed_{};  // answering keys pressed while it shows
  bool audioLostUntold_ = false;  // the output was found lost while a box showed
  Display* x11Display_ = nullptr;  // the X11 connection, when SDL runs on X11
  int displayWatch_ = -1;          // epoll set of the X11 connection; without one SDL waits
  uint32_t lastPump_ = 0;          // tick count of the last pump
  // A call of ours may have read events off the display connection (into Xlib's queue) or put
  // some in SDL's: the next Yield looks in both before it waits on the connection.
  bool eventsMayWait_ = true;
  bool quit_ = false;
  std::shared_ptr<KeyboardFocus> focus_ = std::make_shared<KeyboardFocus>();
  std::array<bool, 256> tracedDown_{};  // each key code's state as the trace last gave it
  std::array<uint8_t, SDL_NUM_SCANCODES> xKeycodeOf_{};  // X keycode of each scancode seen pressed
  unsigned pressedXKeycode_ = 0;        // the X key press whose SDL event comes next
  // The output's device is tried again this often while there is none, in ms.
  static constexpr uint32_t ReopenIntervalMs = 2000;

  SDL_AudioDeviceID audioDevice_ = 0;   // 0 while the output has no device
  bool audioRunning_ = false;           // StartAudio succeeded and StopAudio has not run since
  int audioRate_ = 44100;               // frames per second the mixer renders at
  uint32_t lastReopenMs_ = 0;           // tick count of the last try to open a device again
  AudioWatch watch_;
  AudioSource* audioSource_ = nullptr;  // read by the audio thread only while the device is open
};

}  // namespace

uint8_t KeyCodeOfScancode(int sdlScancode) {
  if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
  return kKeyMap[static_cast<size_t>(sdlScancode)];
}

bool DisplayAvailable() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) return false;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  SDL_Quit();
  return true;
}

std::unique_ptr<Platform> CreateSdlPlatform(std::filesystem::path programFolder, std::string& error) {
  // The window shows one still picture: SDL's own framebuffer does that without loading OpenGL.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The desktop's sound settings list the game's stream by these names (PulseAudio's application
  // and media names): the player finds the game's own volume there.
  SDL_SetHint(SDL_HINT_APP_NAME, kWindowTitle);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kWindowTitle);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, kWindowTitle);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  SDL_Window* window = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kWindowWidth, kWindowHeight, SDL_WINDOW_SHOWN);
  if (window == nullptr) {
    error = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  // The game reads keys, never text: without text input SDL leaves the input method alone, which
  // makes every Yield cheaper.
  SDL_StopTextInput();
  return std::make_unique<SdlPlatform>(std::move(programFolder), window);
}

}  // namespace platform
