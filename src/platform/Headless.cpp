#include "platform/Headless.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace platform {

namespace {

constexpr int kOutputRate = 44100;  // frames per second

// The keyboard as the scripted events leave it, shared by the platform and its devices.
struct ScriptedKeyboard {
  uint8_t state[256] = {};
  uint64_t devicesMade = 0;     // devices created so far; device ids count from 1
  uint64_t firstGoodDevice = 1; // devices with a lower id have lost their input
};

class HeadlessKeyboard final : public KeyboardDevice {
 public:
  explicit HeadlessKeyboard(std::shared_ptr<ScriptedKeyboard> keyboard)
      : keyboard_(std::move(keyboard)), id_(++keyboard_->devicesMade) {}

  uint32_t SetCooperativeLevel(int level) override {
    if (level != CoopBackgroundNonExclusive && level != CoopForegroundExclusive) {
      return KeyboardOtherError;
    }
    return KeyboardOk;
  }
  uint32_t Acquire() override {
    if (Lost()) return KeyboardInputLost;
    acquired_ = true;
    return KeyboardOk;
  }
  uint32_t GetDeviceState(uint8_t (&state)[256]) override {
    if (Lost()) return KeyboardInputLost;
    if (!acquired_) return KeyboardNotAcquired;
    std::copy(std::begin(keyboard_->state), std::end(keyboard_->state), state);
    return KeyboardOk;
  }

 private:
  bool Lost() const { return id_ < keyboard_->firstGoodDevice; }

  std::shared_ptr<ScriptedKeyboard> keyboard_;
  uint64_t id_;
  bool acquired_ = false;
};

// Writes interleaved stereo frames as a 16-bit PCM WAV file; false when it cannot be written.
bool WriteWav16(const std::string& path, const std::vector<float>& stereo, int rate) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  auto put32 = [&](uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, file);
  };
  auto put16 = [&](uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, file);
  };
  const uint32_t dataBytes = static_cast<uint32_t>(stereo.size() * 2);
  std::fwrite("RIFF", 1, 4, file);
  put32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  put32(16);
  put16(1);                                 // PCM
  put16(2);                                 // channels
  put32(static_cast<uint32_t>(rate));
  put32(static_cast<uint32_t>(rate) * 4);   // bytes per second
  put16(4);                                 // bytes per frame
  put16(16);                                // bits per sample
  std::fwrite("data", 1, 4, file);
  put32(dataBytes);
  std::vector<uint8_t> bytes(stereo.size() * 2);
  for (size_t i = 0; i < stereo.size(); ++i) {
    float v = std::clamp(stereo[i], -1.0f, 1.0f);
    auto sample = static_cast<int16_t>(std::lround(v * 32767.0f));
    bytes[2 * i] = static_cast<uint8_t>(sample);
    bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  bool ok = !std::ferror(file);
  return std::fclose(file) == 0 && ok;
}

}  // namespace

struct HeadlessPlatform::Impl {
  HeadlessOptions options;
  uint32_t now = 0;             // virtual milliseconds since the start of the run
  size_t nextEvent = 0;         // index of the first scripted event not yet applied
  std::shared_ptr<ScriptedKeyboard> keyboard = std::make_shared<ScriptedKeyboard>();

  AudioSource* audio = nullptr; // the running audio output's source, or none
  bool failAudio = false;
  uint64_t framesDone = 0;      // frames rendered, counted on the virtual clock from 0
  std::vector<float> scratch;   // one Yield's frames
  std::vector<float> rendered;  // every frame rendered (keepRender)

  std::vector<std::string> messages;
  std::string clipboard;
};

HeadlessPlatform::HeadlessPlatform(std::filesystem::path programFolder, HeadlessOptions options)
    : Platform(std::move(programFolder)), impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

HeadlessPlatform::~HeadlessPlatform() = default;

uint32_t HeadlessPlatform::Ticks() { return impl_->now; }

void HeadlessPlatform::Yield() {
  Impl& s = *impl_;
  ++s.now;
  const std::vector<KeyEvent>& keys = s.options.keys;
  for (; s.nextEvent < keys.size() && keys[s.nextEvent].ms <= s.now; ++s.nextEvent) {
    const KeyEvent& event = keys[s.nextEvent];
    if (event.kind == KeyEvent::Kind::LoseKeyboard) {
      LoseKeyboard();
    } else {
      SetKey(event.code, event.kind == KeyEvent::Kind::Down);
    }
  }
  if (s.audio != nullptr) {
    uint64_t due = uint64_t{kOutputRate} * s.now / 1000;
    int frames = static_cast<int>(due - s.framesDone);
    s.framesDone = due;
    if (frames > 0) {
      s.scratch.assign(static_cast<size_t>(frames) * 2, 0.0f);
      s.audio->Mix(s.scratch.data(), frames);
      if (s.options.keepRender) s.rendered.insert(s.rendered.end(), s.scratch.begin(), s.scratch.end());
    }
  }
  TraceLog().FlushIfDue();
}

bool HeadlessPlatform::QuitRequested() const {
  return (impl_->options.untilMs && impl_->now >= *impl_->options.untilMs) ||
         TraceLog().Failed();
}

std::unique_ptr<KeyboardDevice> HeadlessPlatform::CreateKeyboard() {
  return std::make_unique<HeadlessKeyboard>(impl_->keyboard);
}

bool HeadlessPlatform::StartAudio(AudioSource& source, AudioFormat& opened) {
  if (impl_->failAudio) return false;
  impl_->audio = &source;
  impl_->framesDone = uint64_t{kOutputRate} * impl_->now / 1000;
  opened.sampleRate = kOutputRate;
  opened.periodFrames = kOutputRate / 1000;
  return true;
}

void HeadlessPlatform::StopAudio() { impl_->audio = nullptr; }

void HeadlessPlatform::MessageBox(const std::string& text) {
  impl_->messages.push_back(text);
  Log("message", Trace::OneLine(text));
  if (impl_->options.messagesToStderr) std::cerr << text << '\n';
}

void HeadlessPlatform::ClipboardClear() { impl_->clipboard.clear(); }
void HeadlessPlatform::ClipboardSetText(const std::string& text) { impl_->clipboard = text; }
std::string HeadlessPlatform::ClipboardGetText() { return impl_->clipboard; }

void HeadlessPlatform::SetKey(uint8_t code, bool down) {
  impl_->keyboard->state[code] = down ? 0x80 : 0;
  Log("key", (down ? "down " : "up ") + std::to_string(code));
}

void HeadlessPlatform::LoseKeyboard() {
  impl_->keyboard->firstGoodDevice = impl_->keyboard->devicesMade + 1;
  Log("key", "lose-keyboard");
}

void HeadlessPlatform::FailAudio(bool fail) { impl_->failAudio = fail; }

const std::vector<std::string>& HeadlessPlatform::Messages() const { return impl_->messages; }

const std::vector<float>& HeadlessPlatform::Rendered() const { return impl_->rendered; }

bool HeadlessPlatform::WriteRender(const std::string& path) const {
  return WriteWav16(path, impl_->rendered, kOutputRate);
}

int HeadlessPlatform::OutputRate() const { return kOutputRate; }

}  // namespace platform
