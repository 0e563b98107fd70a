/*
 * Gives message boxes a voice by two routes. Speak offers the text to the speech service first;
 * when that fails and the sound engine is running, SynthesizeSpeech makes samples with flite,
 * which are resampled, trimmed, normalised in loudness and put into a mixer buffer behind enough
 * silence to outlast the attention sound. Both Speak and SynthesizeSpeech turn exceptions into a
 * plain failure, so a voice that cannot be made does not disturb the caller. BoxClosed ends
 * whichever route is still sounding.
 */
#include "messages/SpokenMessages.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "Loudness.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "sound/SoundEngine.h"
#include "sound/SoundKinds.h"
#include "speech/SpeechOutput.h"

extern "C" {
#include <flite/flite.h>
cst_voice* register_cmu_us_slt(const char* voxdir);
}

namespace zem {

namespace {

// flite's slt voice, registered once for the process: flite keeps its voices in state of its own,
// which nothing changes once the voice is made.
cst_voice* SltVoice() {
  // The initialiser runs once, even with several threads calling, and a null voice is kept as
  // well, so a failed registration is not tried again.
  static cst_voice* voice = [] {
    flite_init();
    return register_cmu_us_slt(nullptr);
  }();
  return voice;
}

// The samples of text in flite's own rate, -1 .. 1; empty when flite made nothing.
std::vector<float> FliteSamples(const std::string& text, int& rate) {
  static std::mutex flite;  // flite's synthesis is not made for two threads at once
  std::lock_guard<std::mutex> lock(flite);
  cst_voice* voice = SltVoice();
  if (voice == nullptr) return {};
  cst_wave* wave = flite_text_to_wave(text.c_str(), voice);
  if (wave == nullptr) return {};
  std::vector<float> samples;
  if (cst_wave_num_channels(wave) == 1) {
    const int n = cst_wave_num_samples(wave);
    samples.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) samples.push_back(static_cast<float>(cst_wave_samples(wave)[i]) / 32768.0f);
  }
  rate = cst_wave_sample_rate(wave);
  delete_wave(wave);
  return samples;
}

// Resamples mono samples from rate to MessageSpeechRate (soxr, high quality).
std::vector<float> Resample(const std::vector<float>& in, int rate) {
  if (rate == MessageSpeechRate || in.empty()) return in;
  const double ratio = static_cast<double>(MessageSpeechRate) / rate;
  const auto want = static_cast<size_t>(std::llround(static_cast<double>(in.size()) * ratio));
  // At 16000 Hz the ratio is 1.378125, so 16000 samples want 22050; the 16 spare ones give soxr
  // room for rounding and are cut off again below.
  std::vector<float> out(want + 16);
  size_t done = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  if (soxr_oneshot(rate, MessageSpeechRate, 1, in.data(), in.size(), nullptr, out.data(), out.size(),
                   &done, &io, &quality, nullptr) != nullptr) {
    return {};
  }
  out.resize(std::min(done, want));
  return out;
}

// Trims the silence around the speech as the build trims its phrases (below 0.1 % of full scale
// for 10 ms), keeping 10 ms before and 40 ms after.
std::vector<float> Trim(const std::vector<float>& in) {
  constexpr float quiet = 0.001f;
  const size_t hold = MessageSpeechRate / 100;
  auto firstLoud = [&](auto begin, auto end) {
    size_t run = 0;
    for (auto it = begin; it != end; ++it) {
      // Only an unbroken run of 220 loud samples counts, so a shorter click does not; a run that
      // fills at index 299 started at 299 + 1 - 220 = 80, which is returned.
      run = std::fabs(*it) > quiet ? run + 1 : 0;
      if (run >= hold) return static_cast<size_t>(it - begin) + 1 - run;
    }
    return static_cast<size_t>(end - begin);
  };
  const size_t start = firstLoud(in.begin(), in.end());
  if (start >= in.size()) return {};
  // Counts the samples after the speech. A run found from the front is found from the back too, so
  // the range copied below holds at least 220 samples.
  const size_t fromEnd = firstLoud(in.rbegin(), in.rend());
  std::vector<float> out(MessageSpeechRate / 100, 0.0f);
  out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(start),
             in.end() - static_cast<std::ptrdiff_t>(fromEnd));
  // Both margins are fresh zeros rather than input: 220 samples in front and 882 behind.
  out.resize(out.size() + MessageSpeechRate * 4 / 100, 0.0f);
  return out;
}

}  // namespace

std::vector<int16_t> SynthesizeSpeech(const std::string& text) {
  try {
    int rate = 0;
    std::vector<float> samples = FliteSamples(text, rate);
    if (samples.empty() || rate <= 0) return {};
    soundgen::Sound sound;
    sound.rate = MessageSpeechRate;
    sound.channels = 1;
    sound.samples = Trim(Resample(samples, rate));
    if (sound.samples.empty()) return {};
    sound = loudness::Normalize(sound, ZEM_SPEECH_LUFS, ZEM_TRUE_PEAK_CEILING);
    std::vector<int16_t> out;
    out.reserve(sound.samples.size());
    for (float v : sound.samples) {
      // Clamping first keeps the result within -32767..32767, so the cast cannot overflow.
      out.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
    }
    return out;
  } catch (...) {  // a message is shown whether or not its speech could be made
    return {};
  }
}

SpokenMessages::SpokenMessages(platform::Platform& platform, SoundEngine& engine, SpeechOutput* speech,
                               OpenSpeech open)
    : platform_(platform), engine_(engine), speech_(speech), open_(std::move(open)) {
  platform_.SetMessageVoice(this);
}

SpokenMessages::~SpokenMessages() {
  // A voice set on the platform later by someone else is left in place.
  if (platform_.CurrentMessageVoice() == this) platform_.SetMessageVoice(nullptr);
}

bool SpokenMessages::Speak(const platform::Message& message) {
  try {
    const std::string& text = message.SpokenText();
    if (message.topic == platform::MessageTopic::SoundOutput) return SpeakThroughService(text);
    // Before the engine has started there is no mixer to play the attention sound or flite's
    // speech.
    if (!engine_.Started()) return SpeakThroughService(text);
    if (SpeakThroughService(text)) {
      PlayAttention();
      return true;
    }
    return SpeakThroughMixer(text);
  } catch (...) {  // the box still appears
    return false;
  }
}

void SpokenMessages::BoxClosed() {
  if (attention_) attention_.Stop();
  if (spoken_) spoken_.Stop();
  if (serviceId_ != 0 && speech_ != nullptr && !speech_->Finished(serviceId_)) speech_->Cancel();
  serviceId_ = 0;
}

bool SpokenMessages::SpeakThroughService(const std::string& text) {
  if (speech_ == nullptr && open_) {
    // open_ is emptied before the call, so it is tried once even when it throws or gives null;
    // opened_ keeps the object alive while speech_ points at it.
    OpenSpeech open = std::move(open_);
    open_ = nullptr;
    opened_ = open();
    speech_ = opened_.get();
  }
  if (speech_ == nullptr || !speech_->Available()) return false;
  serviceId_ = speech_->Speak(text);
  return serviceId_ != 0;
}

bool SpokenMessages::MakeAttention() {
  // Only success is remembered: after a failure the next message tries the file again.
  if (attention_) return true;
  const auto& folder = platform_.ProgramFolder();
  const auto file = platform::ResolveProgramPath(folder, MessageAttentionSound);
  if (file.empty()) return false;
  BufferDescription desc;
  desc.flags = CapsStatic | CapsVolume;
  const std::string traceName = platform::RelativeTraceName(folder, file);
  if (engine_.CreateFromFile(file, traceName, desc, attention_) != DsOk) return false;
  attention_.SetKind(ProgramFileKind(traceName).value_or(SoundKind::Menus));
  return true;
}

void SpokenMessages::PlayAttention() {
  if (!MakeAttention()) return;
  if (attentionPlayed_) {  // from its start again
    attention_.Stop();
    attention_.SetCurrentPosition(0);
  }
  attention_.Play(0);
  attentionPlayed_ = true;
}

bool SpokenMessages::SpeakThroughMixer(const std::string& text) {
  const std::vector<int16_t> samples = SynthesizeSpeech(text);
  if (samples.empty()) return false;
  // The speech starts as the attention sound ends: heard together, the notes blur the first words.
  size_t lead = 0;
  if (MakeAttention() && attention_.Format().avgBytesPerSec > 0) {
    // A 44100-byte sound at 88200 bytes per second lasts half a second, so lead is 11025 samples;
    // 64-bit arithmetic keeps the product from overflowing.
    lead = static_cast<size_t>(uint64_t{attention_.SizeBytes()} * MessageSpeechRate /
                               attention_.Format().avgBytesPerSec);
  }
  auto bytes = std::make_shared<std::vector<uint8_t>>(2 * lead, uint8_t{0});
  bytes->reserve(bytes->size() + samples.size() * 2);
  for (int16_t s : samples) {
    // PCM wants the low byte first: -2 is 0xFFFE and goes in as FE, FF.
    const auto u = static_cast<uint16_t>(s);
    bytes->push_back(static_cast<uint8_t>(u & 0xFF));
    bytes->push_back(static_cast<uint8_t>(u >> 8));
  }
  BufferDescription desc;
  desc.flags = CapsStatic | CapsVolume;
  desc.format.formatTag = WaveFormatPcm;
  desc.format.channels = 1;
  desc.format.samplesPerSec = MessageSpeechRate;
  desc.format.bitsPerSample = 16;
  desc.format.blockAlign = 2;
  desc.format.avgBytesPerSec = 2 * MessageSpeechRate;
  desc.bufferBytes = static_cast<uint32_t>(bytes->size());
  // Read now, because bytes is moved away in the call below.
  const size_t length = bytes->size();
  if (spoken_) spoken_.Stop();
  // Built aside, so spoken_ is replaced only when the buffer could be made; on failure the
  // attention sound is not started either.
  SoundHandle made;
  if (engine_.CreateShared(desc, SampleBytes{std::move(bytes), 0, length}, "speech", made) != DsOk) return false;
  made.SetKind(SoundKind::Speech);  // at the player's speech volume
  // Started together with the speech buffer, whose leading silence covers its length.
  PlayAttention();
  spoken_ = std::move(made);
  spoken_.Play(0);
  return true;
}

}  // namespace zem
