// Plays the game on tables and keys drawn from the input: the bytes become a table (written with
// TableWriter into a walled box that drains at the bottom, so most games end) and a few seconds of
// key events on top of a Space press every 700 ms. Each input is one headless run through the
// --table way in, bounded in virtual time. Every input must play to its end or stop with the table
// error; anything else (another failure, a crash, a leak, an out-of-bounds read, a loop that never
// yields and so never reaches the end) is a finding.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "platform/Headless.h"
#include "program/Program.h"
#include "settings/Registry.h"
#include "shell/Initialization.h"
#include "tables/TableWriter.h"

namespace {

constexpr uint32_t RunMs = 6000;  // virtual milliseconds of one run

// Reads the input front to back; past its end every read is 0.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  int16_t I16() { return static_cast<int16_t>(U8() | (U8() << 8)); }
  bool More() const { return pos_ < size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

const char* const SoundNames[] = {"", "s1", "s2", "s3", "missing"};
const char* Pick(Bytes& in) { return SoundNames[in.U8() % 5]; }

// A parameter value: mostly small, sometimes anything.
int32_t ParamValue(Bytes& in) {
  const uint8_t shape = in.U8();
  if (shape < 200) return static_cast<int8_t>(in.U8());
  if (shape < 250) return in.I16();
  return static_cast<int32_t>(static_cast<uint32_t>(in.I16()) << 16 | static_cast<uint16_t>(in.I16()));
}

void BuildTable(Bytes& in, zem::TableInfo& info, zem::Grid& cells) {
  using zem::CellKind;
  auto at = [&](int x, int y) -> zem::Cell& { return cells[static_cast<size_t>(x + zem::GridSize * y)]; };
  info.BallsPerGame = static_cast<uint8_t>(1 + in.U8() % 3);
  info.title = "Fuzz";
  for (int i = 1; i <= 3; ++i) {
    std::vector<uint8_t> samples(static_cast<size_t>(200 + 400 * i));
    for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<uint8_t>(k * (7 + i));
    zem::AddTableSound(info, "s" + std::to_string(i), samples);
  }
  for (int k = 0; k < zem::KindSoundCount; ++k) {
    info.KindSound[k] = Pick(in);
    info.KindSound2[k] = Pick(in);
  }
  for (int k = 1; k < zem::KindCount; ++k) info.KindPoints[k] = ParamValue(in);
  const uint8_t headerSounds = in.U8();
  if (headerSounds & 1) info.IntroSoundName = Pick(in);
  if (headerSounds & 2) info.ServeLoopSoundName = Pick(in);
  if (headerSounds & 4) info.ReadySoundName = Pick(in);
  if (headerSounds & 8) info.LaunchSoundName = Pick(in);
  if (headerSounds & 16) info.BallSoundName = Pick(in);
  if (headerSounds & 32) info.GameOverSoundName = Pick(in);
  info.FlipperFrequency = static_cast<int32_t>(in.U8()) * 400;
  info.StepDelayBias = in.U8() / 255.0f;
  info.FlipperStepDelay = in.U8() / 8.0f;
  info.KickPower = in.U8() / 32.0f;
  info.CurveStrength = in.U8() / 64.0f;
  info.Slope = in.U8() / 255.0f;
  info.CurveBand = in.U8() % 32;
  info.Friction = in.U8() / 1000.0f;
  info.MaxStepDelay = in.U8();
  for (int w = 0; w < zem::WordCount; w += 4) {
    info.Words[w].text = (in.U8() & 1) ? "AB" : "";
    info.Words[w].anyOrder = in.U8() & 1;
    info.Words[w].completeVar = in.U8() % 66;
    info.Words[w].completeValue = in.U8();
    info.Words[w].resetOnComplete = in.U8() & 1;
  }

  // The box: walls left, right and top, a drain across the bottom, the start near the bottom.
  for (int i = 2; i <= 34; ++i) {
    for (zem::Cell* c : {&at(2, i), &at(34, i), &at(i, 2)}) {
      c->kind = static_cast<int16_t>(CellKind::Wall);
      c->wall = 1;
    }
  }
  for (int x = 3; x <= 33; ++x) at(x, 34).kind = static_cast<int16_t>(CellKind::Drain);
  at(18, 30).kind = static_cast<int16_t>(CellKind::BallStart);

  const int count = in.U8() % 48;
  for (int n = 0; n < count && in.More(); ++n) {
    zem::Cell& c = at(in.U8() % zem::GridSize, in.U8() % zem::GridSize);
    const uint8_t kind = in.U8();
    c.kind = static_cast<int16_t>(kind < 250 ? kind % zem::KindCount : kind);
    c.wall = in.U8() % 3;
    c.wallVar = in.U8() % 70;
    c.wallMode = in.U8() & 1;
    c.option = in.U8() % 4;
    c.hitFlagVar = in.U8() % 70;
    c.hitFlagMode = in.U8() % 5;
    c.hitFlagValue = static_cast<int8_t>(in.U8());
    c.hitFlagLow = static_cast<int8_t>(in.U8());
    c.hitFlagHigh = static_cast<int8_t>(in.U8());
    c.hitCountVar = in.U8() % 70;
    c.hitCountMode = in.U8() % 4;
    c.hitCountLow = static_cast<int8_t>(in.U8());
    c.hitCountHigh = static_cast<int8_t>(in.U8());
    c.hitCountWrap = in.U8() & 1;
    const uint8_t conditions = in.U8();
    if (conditions & 1) {
      c.enableVar = in.U8() % 70;
      c.enableValue = static_cast<int8_t>(in.U8());
    }
    if (conditions & 2) {
      c.disableVar = in.U8() % 70;
      c.disableValue = static_cast<int8_t>(in.U8());
    }
    if (conditions & 4) {
      c.autoMode = in.U8() & 1;
      c.autoFlagVar = in.U8() % 70;
      c.autoFlagValue = static_cast<int8_t>(in.U8());
      c.autoCountVar = in.U8() % 70;
      c.autoCountValue = static_cast<int8_t>(in.U8());
    }
    c.soundName = Pick(in);
    if (in.U8() & 1) c.sourceName = c.soundName.empty() ? "src" : c.soundName;
    c.altSoundName = Pick(in);
    c.altSoundMode = in.U8() % 3;
    c.soundFrequencyOffset = ParamValue(in);
    c.soundVolume = -static_cast<int32_t>(in.U8()) * 40;
    c.points = (in.U8() & 3) == 0 ? ParamValue(in) : 0;
    const uint8_t textChoice = in.U8() % 4;
    c.text = textChoice == 1 ? "fuzz.qmt" : textChoice == 2 ? "other.qmt" : "";
    const int params = in.U8() % 12;
    for (int k = 0; k < params; ++k) c.params[in.U8() % zem::ParamCount] = ParamValue(in);
  }
}

// The key events: a Space press every 700 ms, and the input's own events toggling keys.
std::vector<platform::KeyEvent> BuildKeys(Bytes& in) {
  static const uint8_t Keys[] = {57, 1, 29, 157, 56, 184, 20, 59, 60, 61, 62, 63,
                                 64, 65, 66, 30, 48, 42, 54, 200, 208, 203, 205, 28};
  std::vector<platform::KeyEvent> events;
  bool down[256] = {};
  uint32_t t = 0;
  while (in.More() && t < RunMs) {
    t += static_cast<uint32_t>(in.U8()) * 4;
    const uint8_t key = Keys[in.U8() % sizeof Keys];
    down[key] = !down[key];
    events.push_back({t, down[key] ? platform::KeyEvent::Kind::Down : platform::KeyEvent::Kind::Up, key});
  }
  std::vector<platform::KeyEvent> merged;
  size_t next = 0;
  for (uint32_t s = 500; s < RunMs; s += 700) {
    for (; next < events.size() && events[next].ms <= s; ++next) merged.push_back(events[next]);
    if (!down[57]) {
      merged.push_back({s, platform::KeyEvent::Kind::Down, 57});
      merged.push_back({s + 200, platform::KeyEvent::Kind::Up, 57});
    }
  }
  for (; next < events.size(); ++next) merged.push_back(events[next]);
  std::stable_sort(merged.begin(), merged.end(),
                   [](const platform::KeyEvent& a, const platform::KeyEvent& b) { return a.ms < b.ms; });
  return merged;
}

const std::filesystem::path& Folder() { return ScratchFolder("play-fuzz"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  zem::TableInfo info;
  zem::Grid cells{};
  BuildTable(in, info, cells);
  const uint8_t options = in.U8();
  const std::filesystem::path table = Folder() / "fuzz.qmt";
  if (!zem::WriteTableFile(table, info, cells)) std::abort();

  platform::HeadlessOptions headless;
  headless.keys = BuildKeys(in);
  headless.untilMs = RunMs;
  headless.messagesToStderr = false;
  platform::HeadlessPlatform platform(ZEM_PROGRAM_DIR, std::move(headless));
  zem::Program p(platform);
  p.Settings.StorePath = Folder() / "settings.toml";
  const zem::DirectGame game{table.string(), static_cast<uint8_t>(options & 1),
                             static_cast<uint8_t>((options >> 1) & 1)};
  const int code = zem::Main(p, &game);
  const auto& messages = platform.Messages();
  if (code == 0) return 0;
  if (code == 1 && !messages.empty() && messages.back().rfind("Table \"", 0) == 0) return 0;
  std::fprintf(stderr, "the run ended with %d: %s\n", code,
               messages.empty() ? "(no message)" : messages.back().c_str());
  std::abort();
}
