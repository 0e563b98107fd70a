#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/AudioWatch.h"
#include "platform/Headless.h"
#include "sound/Audio.h"

namespace platform {
namespace {

using Kind = KeyEvent::Kind;

// A quiet headless platform whose trace is kept in memory.
struct Rig {
  explicit Rig(HeadlessOptions options = {})
      : platform("/nonexistent", (options.messagesToStderr = false, std::move(options))) {
    platform.TraceLog().KeepInMemory(true);
  }
  HeadlessPlatform platform;
};

// Counts the frames it is asked for and fills them with a ramp of frame numbers.
struct CountingSource : AudioSource {
  uint64_t frames = 0;
  int calls = 0;
  void Mix(float* stereo, int count) override {
    for (int i = 0; i < count; ++i) {
      stereo[2 * i] = stereo[2 * i + 1] = static_cast<float>((frames + i) % 100) / 100.0f;
    }
    frames += static_cast<uint64_t>(count);
    ++calls;
  }
};

TEST(Headless, ClockAdvancesOneMillisecondAYieldAndEndsAtUntil) {
  HeadlessOptions options;
  options.untilMs = 3;
  Rig rig(options);
  HeadlessPlatform& platform = rig.platform;
  EXPECT_EQ(platform.Ticks(), 0u);
  for (uint32_t ms = 1; ms <= 3; ++ms) {
    EXPECT_FALSE(platform.QuitRequested()) << ms;
    platform.Yield();
    EXPECT_EQ(platform.Ticks(), ms);
  }
  EXPECT_TRUE(platform.QuitRequested());
}

TEST(Headless, AppliesEachKeyEventAtTheFirstYieldThatReachesItsTime) {
  HeadlessOptions options;
  options.keys = {{0, Kind::Down, 57}, {2, Kind::Down, 28}, {2, Kind::Up, 57}, {4, Kind::Up, 28}};
  Rig rig(options);
  HeadlessPlatform& platform = rig.platform;
  auto keyboard = platform.CreateKeyboard();
  ASSERT_EQ(keyboard->SetCooperativeLevel(CoopBackgroundNonExclusive), KeyboardOk);
  ASSERT_EQ(keyboard->Acquire(), KeyboardOk);

  struct Expect {
    uint8_t space, enter;
  };
  const Expect after[] = {{0x80, 0}, {0, 0x80}, {0, 0x80}, {0, 0}, {0, 0}};  // at 1..5 ms
  uint8_t state[256];
  for (const Expect& e : after) {
    platform.Yield();
    ASSERT_EQ(keyboard->GetDeviceState(state), KeyboardOk);
    EXPECT_EQ(state[57], e.space) << "at " << platform.Ticks();
    EXPECT_EQ(state[28], e.enter) << "at " << platform.Ticks();
  }
  EXPECT_EQ(platform.TraceLog().Text(), "1 key down 57\n2 key down 28\n2 key up 57\n4 key up 28\n");
}

TEST(Headless, LostKeyboardFailsUntilANewDeviceIsAcquired) {
  HeadlessOptions options;
  options.keys = {{1, Kind::Down, 30}, {2, Kind::LoseKeyboard, 0}, {3, Kind::Up, 30}};
  Rig rig(options);
  HeadlessPlatform& platform = rig.platform;
  auto first = platform.CreateKeyboard();
  uint8_t state[256] = {};
  EXPECT_EQ(first->GetDeviceState(state), KeyboardNotAcquired);
  ASSERT_EQ(first->Acquire(), KeyboardOk);
  platform.Yield();
  ASSERT_EQ(first->GetDeviceState(state), KeyboardOk);
  EXPECT_EQ(state[30], 0x80);

  platform.Yield();  // loses the keyboard
  platform.Yield();  // A goes up while it is lost
  state[30] = 0x55;
  EXPECT_EQ(first->GetDeviceState(state), KeyboardInputLost);
  EXPECT_EQ(state[30], 0x55) << "a failed read leaves the array untouched";
  EXPECT_EQ(first->Acquire(), KeyboardInputLost);

  auto second = platform.CreateKeyboard();
  EXPECT_EQ(second->GetDeviceState(state), KeyboardNotAcquired);
  ASSERT_EQ(second->SetCooperativeLevel(CoopForegroundExclusive), KeyboardOk);
  ASSERT_EQ(second->Acquire(), KeyboardOk);
  ASSERT_EQ(second->GetDeviceState(state), KeyboardOk);
  EXPECT_EQ(state[30], 0);
  EXPECT_EQ(first->GetDeviceState(state), KeyboardInputLost) << "the old device stays lost";

  platform.LoseKeyboard();
  EXPECT_EQ(second->GetDeviceState(state), KeyboardInputLost);
  EXPECT_NE(platform.TraceLog().Text().find("2 key lose-keyboard\n"), std::string::npos);
}

TEST(Headless, RendersExactlyTheFramesOfTheElapsedVirtualTime) {
  Rig rig({.keys = {}, .untilMs = {}, .keepRender = true});
  HeadlessPlatform& platform = rig.platform;
  CountingSource source;
  for (int i = 0; i < 7; ++i) platform.Yield();  // before the output opens: nothing is rendered
  AudioFormat format;
  std::string error;
  ASSERT_TRUE(platform.StartAudio(source, format, error));
  EXPECT_EQ(format.sampleRate, 44100);
  for (int i = 0; i < 1000; ++i) platform.Yield();
  // 1007 ms at 44.1 frames a millisecond, counted from the 7th.
  EXPECT_EQ(source.frames, 44100u * 1007 / 1000 - 44100u * 7 / 1000);
  EXPECT_EQ(source.calls, 1000);
  EXPECT_EQ(platform.Rendered().size(), source.frames * 2);

  platform.StopAudio();
  platform.Yield();
  EXPECT_EQ(source.calls, 1000);
}

TEST(Headless, WritesTheRenderAsA16BitStereoWav) {
  Rig rig({.keys = {}, .untilMs = {}, .keepRender = true});
  HeadlessPlatform& platform = rig.platform;
  CountingSource source;
  AudioFormat format;
  std::string error;
  ASSERT_TRUE(platform.StartAudio(source, format, error));
  for (int i = 0; i < 10; ++i) platform.Yield();  // 441 frames
  const auto path =
      std::filesystem::temp_directory_path() / ("zem-render-" + std::to_string(::getpid()) + ".wav");
  ASSERT_TRUE(platform.WriteRender(path.string()));
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  ASSERT_EQ(bytes.size(), 44u + 441 * 4);
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  auto i16 = [&](size_t at) { return int16_t(uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8)); };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(i16(22), 2);   // channels
  EXPECT_EQ(i16(34), 16);  // bits
  EXPECT_EQ(u32(40), 441u * 4);
  EXPECT_EQ(i16(44 + 4 * 50), static_cast<int16_t>(std::lround(0.5f * 32767)));  // frame 50, left
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::filesystem::path TempWav(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("zem-" + name + "-" + std::to_string(::getpid()) + ".wav");
}

TEST(Headless, AStreamedRenderHoldsNothingInMemoryAndWritesTheSameFile) {
  Rig kept({.keys = {}, .untilMs = {}, .keepRender = true});
  Rig streamed;
  const auto keptPath = TempWav("kept"), streamedPath = TempWav("streamed");
  ASSERT_TRUE(streamed.platform.StreamRender(streamedPath.string()));
  for (Rig* rig : {&kept, &streamed}) {
    CountingSource source;
    AudioFormat format;
    std::string error;
    ASSERT_TRUE(rig->platform.StartAudio(source, format, error));
    for (int i = 0; i < 1000; ++i) rig->platform.Yield();
    rig->platform.StopAudio();
  }
  EXPECT_TRUE(streamed.platform.Rendered().empty());
  EXPECT_FALSE(streamed.platform.QuitRequested());
  ASSERT_TRUE(streamed.platform.FinishRender()) << streamed.platform.RenderError();
  ASSERT_TRUE(kept.platform.WriteRender(keptPath.string()));
  const std::string bytes = FileBytes(streamedPath);
  EXPECT_EQ(bytes.size(), 44u + 44100 * 4);
  EXPECT_TRUE(bytes == FileBytes(keptPath));
  std::filesystem::remove(keptPath);
  std::filesystem::remove(streamedPath);
}

TEST(Headless, ARenderThatReachesTheWavLimitStopsWithAWholeFileAndEndsTheRun) {
  Rig rig({.keys = {}, .untilMs = {}, .keepRender = false, .messagesToStderr = false,
           .renderLimitBytes = 1000 * 4});
  const auto path = TempWav("limit");
  ASSERT_TRUE(rig.platform.StreamRender(path.string()));
  CountingSource source;
  AudioFormat format;
  std::string error;
  ASSERT_TRUE(rig.platform.StartAudio(source, format, error));
  for (int i = 0; i < 22; ++i) rig.platform.Yield();  // 970 frames
  EXPECT_FALSE(rig.platform.QuitRequested());
  rig.platform.Yield();  // 1014 frames: past the limit
  EXPECT_TRUE(rig.platform.QuitRequested());
  rig.platform.Yield();
  EXPECT_FALSE(rig.platform.FinishRender());
  EXPECT_EQ(rig.platform.RenderError(),
            "the render \"" + path.string() + "\" stopped at 23 ms: a WAV file holds at most 4 GB");
  const std::string bytes = FileBytes(path);
  std::filesystem::remove(path);
  ASSERT_EQ(bytes.size(), 44u + 4000);
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  EXPECT_EQ(u32(4), 36u + 4000);
  EXPECT_EQ(u32(40), 4000u);
  // The limit of the real format: the RIFF size field (36 + data) still fits 32 bits.
  EXPECT_LE(WavDataLimitBytes + 36, uint64_t{0xFFFFFFFF});
  EXPECT_EQ(WavDataLimitBytes % 4, 0u);
}

TEST(Headless, AStreamedRenderThatCannotBeWrittenEndsTheRun) {
  Rig rig;
  EXPECT_FALSE(rig.platform.StreamRender("/nonexistent/x.wav"));
  ASSERT_TRUE(rig.platform.StreamRender("/dev/full"));
  CountingSource source;
  AudioFormat format;
  std::string error;
  ASSERT_TRUE(rig.platform.StartAudio(source, format, error));
  for (int i = 0; i < 200 && !rig.platform.QuitRequested(); ++i) rig.platform.Yield();
  EXPECT_TRUE(rig.platform.QuitRequested());  // once stdio's buffer was due on the device
  EXPECT_FALSE(rig.platform.FinishRender());
  EXPECT_EQ(rig.platform.RenderError(), "cannot write \"/dev/full\": No space left on device");
}

TEST(Headless, MessagesClipboardAndFailingAudio) {
  Rig rig;
  HeadlessPlatform& platform = rig.platform;
  platform.Yield();
  platform.MessageBox("CreateSoundBuffer: Menu\\sfx.wav");
  platform.MessageBox("two\nlines");
  EXPECT_EQ(platform.Messages(), (std::vector<std::string>{"CreateSoundBuffer: Menu\\sfx.wav", "two\nlines"}));
  EXPECT_EQ(platform.TraceLog().Text(),
            "1 message CreateSoundBuffer: Menu\\sfx.wav\n1 message two lines\n");

  platform.ClipboardSetText("ABC-123");
  EXPECT_EQ(platform.ClipboardGetText(), "ABC-123");
  platform.ClipboardClear();
  EXPECT_EQ(platform.ClipboardGetText(), "");

  CountingSource source;
  AudioFormat format;
  std::string error;
  platform.FailAudio(true, "Connection refused");
  EXPECT_FALSE(platform.StartAudio(source, format, error));
  EXPECT_EQ(error, "Connection refused");
  platform.FailAudio(false);
  EXPECT_TRUE(platform.StartAudio(source, format, error));
}

// A device whose first pull comes late (a loaded machine starts its callback late) is no loss:
// it counts as lost only when it has pulled nothing in the FirstPullMs after it opened, or in the
// StallMs after a pull. Meanwhile the clock keeps the time, so every frame of the run is mixed
// once, by the output or by the clock.
TEST(Headless, AFirstPullThatComesLateIsNoLoss) {
  struct Case {
    const char* what;
    std::optional<uint32_t> firstPullMs;  // the output begins pulling (none: never)
    std::optional<uint32_t> stopsMs;      // the output stops pulling again
    std::optional<uint32_t> toldMs;       // the player is told the device was lost
  };
  const Case cases[] = {
      {"pulls at once", 0, {}, {}},
      {"pulls at once, then stops", 0, 6000, 6000 + AudioWatch::StallMs},
      {"never pulls", {}, {}, AudioWatch::FirstPullMs},
      {"first pull after 3 s", 3000, {}, {}},
      {"first pull after 3 s, then stops", 3000, 3500, 3500 + AudioWatch::StallMs},
      {"first pull in the last millisecond", AudioWatch::FirstPullMs - 1, {}, {}},
  };
  constexpr uint32_t RunMs = 10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    HeadlessPlatform& platform = rig.platform;
    CountingSource source;
    AudioFormat format;
    std::string error;
    platform.StopPullingAudio(c.firstPullMs != 0u);
    ASSERT_TRUE(platform.StartAudio(source, format, error));
    std::optional<uint32_t> told;
    while (platform.Ticks() < RunMs) {
      if (platform.Ticks() == c.firstPullMs) platform.StopPullingAudio(false);
      if (platform.Ticks() == c.stopsMs) platform.StopPullingAudio(true);
      platform.Yield();
      if (!told && !platform.Messages().empty()) told = platform.Ticks();
    }
    EXPECT_EQ(told, c.toldMs);
    EXPECT_EQ(platform.Messages().size(), told ? 1u : 0u);
    EXPECT_EQ(source.frames, 44100u * RunMs / 1000);
  }
}

// A removed device (Lose) hands the source to the clock at once; an output that pulls again
// takes it back; the player is told at the first loss only.
TEST(AudioWatch, TheClockStandsInFromALossUntilTheOutputPullsAgain) {
  CountingSource source;
  AudioWatch watch;
  watch.Start(source, 44100, 100);
  EXPECT_TRUE(watch.Pull());
  EXPECT_FALSE(watch.Keep(101));
  EXPECT_FALSE(watch.Keep(101 + AudioWatch::StallMs - 1));  // pulled at 101: not stalled yet
  EXPECT_EQ(source.frames, 0u);

  watch.Lose(200);
  EXPECT_TRUE(watch.Standing());
  EXPECT_TRUE(watch.Keep(200));
  EXPECT_FALSE(watch.Keep(300));
  EXPECT_EQ(source.frames, 4410u);  // the 100 ms since the loss, by the clock
  EXPECT_TRUE(watch.Pull());  // a device pulls again
  EXPECT_FALSE(watch.Keep(301));
  EXPECT_FALSE(watch.Standing());
  EXPECT_FALSE(watch.Keep(302));
  EXPECT_EQ(source.frames, 4410u);

  watch.Lose(400);
  EXPECT_FALSE(watch.Keep(500));  // told once a run
  EXPECT_EQ(source.frames, 4410u + 4410u);
  watch.Stop();
  EXPECT_FALSE(watch.Keep(600));
  EXPECT_EQ(source.frames, 8820u);
}

// A device opened again after a loss (the SDL platform tries every 2 s) has its own time for a
// first pull, the clock going on meanwhile; once it has pulled, a stall is a loss again. The
// loss found before the new device opened is still told.
TEST(AudioWatch, ADeviceOpenedAgainHasItsOwnTimeForAFirstPull) {
  CountingSource source;
  AudioWatch watch;
  watch.Start(source, 44100, 0);
  EXPECT_TRUE(watch.Pull());
  EXPECT_FALSE(watch.Keep(10));
  watch.Lose(100);
  watch.Opened(100);  // at once
  EXPECT_TRUE(watch.Keep(100));
  EXPECT_FALSE(watch.Lost());
  EXPECT_TRUE(watch.Standing());
  EXPECT_FALSE(watch.Keep(100 + AudioWatch::FirstPullMs - 1));
  EXPECT_FALSE(watch.Lost());
  EXPECT_EQ(source.frames, 44100u * (AudioWatch::FirstPullMs - 1) / 1000);  // by the clock
  EXPECT_FALSE(watch.Keep(100 + AudioWatch::FirstPullMs));  // told once a run
  EXPECT_TRUE(watch.Lost());

  watch.Opened(9000);
  EXPECT_FALSE(watch.Keep(9000 + AudioWatch::FirstPullMs - 1));
  EXPECT_FALSE(watch.Lost());
  EXPECT_TRUE(watch.Pull());
  EXPECT_FALSE(watch.Keep(14000));
  EXPECT_FALSE(watch.Standing());
  const uint64_t mixed = source.frames;
  EXPECT_FALSE(watch.Keep(14000 + AudioWatch::StallMs - 1));
  EXPECT_FALSE(watch.Lost());
  EXPECT_FALSE(watch.Keep(14000 + AudioWatch::StallMs));
  EXPECT_TRUE(watch.Lost());
  EXPECT_EQ(source.frames, mixed + 44100u * AudioWatch::StallMs / 1000);  // from the last pull
}

}  // namespace
}  // namespace platform
