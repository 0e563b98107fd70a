#include "platform/Headless.h"

#include "platform/AudioWatch.h"
#include "platform/NoYield.h"
#include "platform/Wav.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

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

constexpr uint32_t kBytesPerFrame = 4;  // 16-bit stereo

// The rendered file's format: 16-bit stereo PCM at the output rate.
const WaveFormat kRenderFormat = PcmFormat(2, kOutputRate, 16);

// Appends count floats as 16-bit little-endian samples.
void AppendSamples16(const float* samples, size_t count, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + 2 * count);
  for (size_t i = 0; i < count; ++i) {
    float v = std::clamp(samples[i], -1.0f, 1.0f);
    auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0f)));
    out[at + 2 * i] = static_cast<uint8_t>(sample);
    out[at + 2 * i + 1] = static_cast<uint8_t>(sample >> 8);
  }
}

}  // namespace

struct HeadlessPlatform::Impl {
  HeadlessOptions options;
  uint32_t now = 0;             // virtual milliseconds since the start of the run
  size_t nextEvent = 0;         // index of the first scripted event not yet applied
  std::shared_ptr<ScriptedKeyboard> keyboard = std::make_shared<ScriptedKeyboard>();

  AudioSource* audio = nullptr; // the running audio output's source, or none
  bool failAudio = false;
  std::string failAudioReason;  // what StartAudio answers while failAudio
  uint64_t framesDone = 0;      // frames rendered, counted on the virtual clock from 0
  bool pulling = true;          // the output pulls frames (StopPullingAudio)
  AudioWatch watch;             // mixes by the clock while the output pulls nothing
  std::vector<float> scratch;   // one Yield's frames
  std::vector<float> rendered;  // every frame rendered (keepRender)

  // The streamed render (StreamRender): the open file, or none.
  std::FILE* renderFile = nullptr;
  std::string renderPath;
  uint64_t renderBytes = 0;     // sample bytes written after the header
  std::string renderError;      // why the render stopped; the run ends once it is set
  std::vector<uint8_t> renderScratch;

  std::vector<std::string> messages;
  std::vector<std::string> spokenMessages;  // what the voice was asked to say of each
  std::string clipboard;
};

HeadlessPlatform::HeadlessPlatform(std::filesystem::path programFolder, HeadlessOptions options)
    : Platform(std::move(programFolder)), impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

HeadlessPlatform::~HeadlessPlatform() {
  if (impl_->renderFile != nullptr) std::fclose(impl_->renderFile);
}

// Appends one Yield's frames (in scratch) to the streamed render, up to the size limit.
void HeadlessPlatform::StreamFrames(Impl& s, int frames) {
  const uint64_t room = s.options.renderLimitBytes - s.renderBytes;
  const uint64_t fit = std::min<uint64_t>(static_cast<uint64_t>(frames), room / kBytesPerFrame);
  s.renderScratch.clear();
  AppendSamples16(s.scratch.data(), static_cast<size_t>(fit) * 2, s.renderScratch);
  if (std::fwrite(s.renderScratch.data(), 1, s.renderScratch.size(), s.renderFile) !=
      s.renderScratch.size()) {
    s.renderError = "cannot write \"" + s.renderPath + "\": " + std::strerror(errno);
    std::fclose(s.renderFile);
    s.renderFile = nullptr;
    return;
  }
  s.renderBytes += s.renderScratch.size();
  if (fit < static_cast<uint64_t>(frames)) {
    s.renderError = "the render \"" + s.renderPath + "\" stopped at " + std::to_string(s.now) +
                    " ms: a WAV file holds at most 4 GB";
  }
}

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
  if (s.audio != nullptr && s.pulling) {
    NoYieldScope mixing("the mixer");
    uint64_t due = uint64_t{kOutputRate} * s.now / 1000;
    int frames = static_cast<int>(due - s.framesDone);
    s.framesDone = due;
    // While the watch's clock mixes, the output plays silence and leaves the source alone.
    const bool fromSource = s.watch.Pull();
    if (frames > 0 && s.options.silent) {
      if (fromSource) s.audio->Advance(frames);
    } else if (frames > 0) {
      s.scratch.assign(static_cast<size_t>(frames) * 2, 0.0f);
      if (fromSource) s.audio->Mix(s.scratch.data(), frames);
      if (s.options.keepRender) s.rendered.insert(s.rendered.end(), s.scratch.begin(), s.scratch.end());
      if (s.renderFile != nullptr && s.renderError.empty()) StreamFrames(s, frames);
    }
  }
  if (s.audio != nullptr && s.watch.Keep(s.now)) MessageBox(Message{AudioLostMessage, {}, MessageTopic::SoundOutput});
  TraceLog().FlushIfDue();
}

bool HeadlessPlatform::QuitRequested() const {
  return (impl_->options.untilMs && impl_->now >= *impl_->options.untilMs) ||
         TraceLog().Failed() || !impl_->renderError.empty();
}

std::unique_ptr<KeyboardDevice> HeadlessPlatform::CreateKeyboard() {
  return std::make_unique<HeadlessKeyboard>(impl_->keyboard);
}

bool HeadlessPlatform::StartAudio(AudioSource& source, AudioFormat& opened, std::string& error) {
  if (impl_->failAudio) {
    error = impl_->failAudioReason;
    return false;
  }
  impl_->audio = &source;
  impl_->framesDone = uint64_t{kOutputRate} * impl_->now / 1000;
  impl_->watch.Start(source, kOutputRate, impl_->now);
  opened.sampleRate = kOutputRate;
  opened.periodFrames = kOutputRate / 1000;
  return true;
}

void HeadlessPlatform::StopAudio() {
  impl_->audio = nullptr;
  impl_->watch.Stop();
}

bool HeadlessPlatform::ShowMessageBox(const Message& message, bool) {
  impl_->messages.push_back(message.text);
  impl_->spokenMessages.push_back(message.SpokenText());
  if (impl_->options.messagesToStderr) std::cerr << message.text << '\n';
  return false;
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

void HeadlessPlatform::FailAudio(bool fail, std::string reason) {
  impl_->failAudio = fail;
  impl_->failAudioReason = std::move(reason);
}

void HeadlessPlatform::StopPullingAudio(bool stop) {
  Impl& s = *impl_;
  s.pulling = !stop;
  // The frames of the time it pulled nothing are gone, as on a device.
  if (!stop) s.framesDone = uint64_t{kOutputRate} * s.now / 1000;
}

const std::vector<std::string>& HeadlessPlatform::Messages() const { return impl_->messages; }
const std::vector<std::string>& HeadlessPlatform::SpokenMessages() const { return impl_->spokenMessages; }

const std::vector<float>& HeadlessPlatform::Rendered() const { return impl_->rendered; }

bool HeadlessPlatform::WriteRender(const std::string& path) const {
  const std::vector<float>& stereo = impl_->rendered;
  if (stereo.size() * 2 > WavDataLimitBytes) return false;
  std::vector<uint8_t> bytes;
  AppendSamples16(stereo.data(), stereo.size(), bytes);
  return WriteWavFile(path, kRenderFormat, bytes);
}

bool HeadlessPlatform::StreamRender(const std::string& path) {
  Impl& s = *impl_;
  if (s.renderFile != nullptr) std::fclose(s.renderFile);
  s.renderPath = path;
  s.renderBytes = 0;
  s.renderError.clear();
  s.renderFile = std::fopen(path.c_str(), "wb");
  if (s.renderFile == nullptr) return false;
  // The header's sizes are filled in by FinishRender.
  const auto header = WavHeader(kRenderFormat, 0);
  if (std::fwrite(header.data(), 1, header.size(), s.renderFile) != header.size()) {
    std::fclose(s.renderFile);
    s.renderFile = nullptr;
    return false;
  }
  return true;
}

bool HeadlessPlatform::FinishRender() {
  Impl& s = *impl_;
  if (s.renderFile == nullptr) return s.renderError.empty();
  std::FILE* file = std::exchange(s.renderFile, nullptr);
  const auto header = WavHeader(kRenderFormat, static_cast<uint32_t>(s.renderBytes));
  bool ok = std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0 &&
            std::fwrite(header.data(), 1, header.size(), file) == header.size();
  const int writeError = errno;
  ok = std::fclose(file) == 0 && ok;
  if (!ok && s.renderError.empty()) {
    s.renderError = "cannot write \"" + s.renderPath + "\": " + std::strerror(writeError);
  }
  return s.renderError.empty();
}

const std::string& HeadlessPlatform::RenderError() const { return impl_->renderError; }

int HeadlessPlatform::OutputRate() const { return kOutputRate; }

}  // namespace platform
