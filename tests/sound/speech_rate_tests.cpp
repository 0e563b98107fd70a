// Speech at the player's rate: the stretching (length, format, pitch), the cache of stretched clips
// (hit, damaged, unwritable), the phrase players at a rate and the number chains' timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "game/SpokenNumbers.h"
#include "game/Startup.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "platform/Wav.h"
#include "sound/Audio.h"
#include "sound/SpeechRate.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"

namespace zem {
namespace {

namespace fs = std::filesystem;

// A tone of hz for seconds in format (every channel alike), as sample bytes.
std::vector<uint8_t> Tone(const WaveFormat& format, double hz, double seconds) {
  // The frame count is cut to a whole number: 0.5 s at 22050 Hz gives 11025 frames, or 22050 bytes
  // in 16-bit mono.
  const size_t frames = static_cast<size_t>(seconds * format.samplesPerSec);
  std::vector<uint8_t> out(frames * format.blockAlign);
  for (size_t i = 0; i < frames; ++i) {
    const double v = 0.5 * std::sin(2 * M_PI * hz * static_cast<double>(i) / format.samplesPerSec);
    for (int c = 0; c < format.channels; ++c) {
      // Channels are interleaved within a frame. In 16-bit stereo, frame 3 of the second channel
      // lies at 3 * 4 + 1 * 2 = byte 14.
      uint8_t* at = out.data() + i * format.blockAlign + c * (format.bitsPerSample / 8);
      if (format.formatTag == WaveFormatFloat) {
        const float f = static_cast<float>(v);
        std::memcpy(at, &f, 4);
      } else if (format.bitsPerSample == 8) {
        *at = static_cast<uint8_t>(128 + std::lround(v * 127));
      } else {
        // A bit depth other than 8 lands here and is written as two bytes, so an integer format
        // passed to Tone has to be 8-bit or 16-bit. The 24-bit case below uses pattern bytes
        // instead.
        const int16_t s = static_cast<int16_t>(std::lround(v * 32767));
        std::memcpy(at, &s, 2);
      }
    }
  }
  return out;
}

// The first channel's samples as -1..1.
std::vector<double> FirstChannel(const WaveFormat& format, const std::vector<uint8_t>& bytes) {
  std::vector<double> out;
  // A partial frame at the end is left out, and empty input gives an empty result.
  for (size_t at = 0; at + format.blockAlign <= bytes.size(); at += format.blockAlign) {
    if (format.formatTag == WaveFormatFloat) {
      float f;
      std::memcpy(&f, bytes.data() + at, 4);
      out.push_back(f);
    } else if (format.bitsPerSample == 8) {
      // 8-bit samples are unsigned around 128: 0 becomes -1, 128 becomes 0 and 255 becomes about
      // 0.99.
      out.push_back((bytes[at] - 128) / 128.0);
    } else {
      int16_t s;
      std::memcpy(&s, bytes.data() + at, 2);
      out.push_back(s / 32768.0);
    }
  }
  return out;
}

// The frequency of a tone from its upward zero crossings over the middle half of the samples.
double ToneHz(const std::vector<double>& samples, uint32_t rate) {
  // The outer quarters are skipped so that the clip's edges do not disturb the count. At least two
  // samples are needed, otherwise the window is empty and the result is 0 / 0. Example: 11025
  // samples at 22050 Hz leave 5512 in the window, and 50 crossings there give 50 * 22050 / 5512,
  // about 200 Hz.
  const size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    // Zero belongs to the upper side, so a tone that touches exactly 0 on its way up is counted
    // once.
    if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
  }
  return crossings * static_cast<double>(rate) / static_cast<double>(to - from);
}

// The rate is in tenths, so 16 means 1.6 times as fast. The name serves the failure messages.
struct StretchCase {
  const char* name;
  WaveFormat format;
  int rateTenths;
};

class StretchTest : public ::testing::TestWithParam<StretchCase> {};

TEST_P(StretchTest, ScalesTheLengthByTheRateAndKeepsThePitch) {
  const StretchCase& c = GetParam();
  const std::vector<uint8_t> in = Tone(c.format, 200.0, 1.0);
  const std::vector<uint8_t> out = StretchSpeech(c.format, in, c.rateTenths);
  ASSERT_EQ(out.size() % c.format.blockAlign, 0u);
  const double inFrames = static_cast<double>(in.size() / c.format.blockAlign);
  const double outFrames = static_cast<double>(out.size() / c.format.blockAlign);
  // At 1.6x, 22050 frames should become 13781. The tolerance is 3% of the input length, about 661
  // frames, whatever the rate. At 3x the pitch check below sees about 33 periods, so one crossing
  // more or less moves its result by 6 Hz, which its margin of 10 Hz allows.
  EXPECT_NEAR(outFrames, inFrames * 10 / c.rateTenths, inFrames * 0.03) << c.name;
  // A resampler would move the tone by the rate; the stretch keeps it where it was.
  EXPECT_NEAR(ToneHz(FirstChannel(c.format, out), c.format.samplesPerSec), 200.0, 10.0) << c.name;
}

// Float and 32-bit integer samples are equally wide, so the tag is what has to change.
WaveFormat Float32Mono() {
  WaveFormat f = platform::PcmFormat(1, 22050, 32);
  f.formatTag = WaveFormatFloat;
  return f;
}

// 0.8x is the one slower rate, where the output grows: 22050 frames become about 27562.
INSTANTIATE_TEST_SUITE_P(
    Formats, StretchTest,
    ::testing::Values(StretchCase{"16-bit mono 0.8x", platform::PcmFormat(1, 22050, 16), 8},
                      StretchCase{"16-bit mono 1.6x", platform::PcmFormat(1, 22050, 16), 16},
                      StretchCase{"16-bit mono 2.4x", platform::PcmFormat(1, 22050, 16), 24},
                      StretchCase{"16-bit mono 3x", platform::PcmFormat(1, 22050, 16), 30},
                      StretchCase{"16-bit stereo 44.1 kHz 2x", platform::PcmFormat(2, 44100, 16), 20},
                      StretchCase{"8-bit mono 1.2x", platform::PcmFormat(1, 22050, 8), 12},
                      StretchCase{"float mono 2x", Float32Mono(), 20}));

// Both comparisons are exact, byte for byte, because no processing at all may happen at the normal
// rate or with a format the stretcher passes through.
TEST(Stretch, AtOneTimesAndForAFormatItCannotStretchTheSamplesComeBackAsTheyAre) {
  const WaveFormat pcm16 = platform::PcmFormat(1, 22050, 16);
  const std::vector<uint8_t> tone = Tone(pcm16, 200.0, 0.5);
  EXPECT_EQ(StretchSpeech(pcm16, tone, NormalSpeechRate), tone);
  const WaveFormat pcm24 = platform::PcmFormat(1, 22050, 24);
  const std::vector<uint8_t> bytes = test::PatternBytes(3 * 1000, 4);
  EXPECT_EQ(StretchSpeech(pcm24, bytes, 20), bytes);
}

// The silence before and after a clip's sound, in frames (below an eightieth of full scale).
std::pair<size_t, size_t> EdgeSilence(const std::vector<double>& s) {
  // In 16-bit samples the limit lies between 409 and 410, in 8-bit samples between 1 and 2 steps
  // from the middle.
  auto loud = [](double v) { return std::abs(v) > 1.0 / 80; };
  const size_t lead = static_cast<size_t>(std::find_if(s.begin(), s.end(), loud) - s.begin());
  // Searching from the back gives the trailing count. A clip with no loud sample reports its full
  // length for both edges.
  const size_t trail = static_cast<size_t>(std::find_if(s.rbegin(), s.rend(), loud) - s.rbegin());
  return {lead, trail};
}

// The pause between two numbers of a chain is the silence at the clips' edges: it shrinks with the
// words.
TEST(Stretch, TheSilenceAtAClipsEdgesScalesWithTheRate) {
  const platform::WavFile wav = platform::ReadWavFile(test::ProgramDir() / "sounds/numbers/20.wav");
  ASSERT_TRUE(wav.Ok()) << wav.error;
  // Just the data chunk is taken, since header bytes read as samples would count as sound at the
  // front. The check of Ok comes first because the bytes are dereferenced here.
  const std::vector<uint8_t> samples(wav.bytes->begin() + static_cast<ptrdiff_t>(wav.info.dataOffset),
                                     wav.bytes->begin() + static_cast<ptrdiff_t>(wav.info.dataOffset + wav.info.dataLength));
  const auto [lead, trail] = EdgeSilence(FirstChannel(wav.info.format, samples));
  ASSERT_GT(trail, 1000u) << "the clip has no pause after it to measure";
  for (int rate : {16, 20, 30}) {
    const auto [lead2, trail2] =
        EdgeSilence(FirstChannel(wav.info.format, StretchSpeech(wav.info.format, samples, rate)));
    // The edges are judged by their sum. With 4000 silent frames, 2x should leave 2000, give or
    // take 700, so silence passed through at its old length would fail.
    EXPECT_NEAR(static_cast<double>(lead2 + trail2), static_cast<double>(lead + trail) * 10 / rate,
                (lead + trail) * 0.15 + 100)
        << "rate " << rate;
  }
}

// ---- The cache ----

class SpeechCacheTest : public ::testing::Test {
 protected:
  // A new state has nothing in memory and its counters at zero but points at the same folder on
  // disk, which is how the tests play a later start of the program. The folder itself is not
  // created here.
  SpeechState State(int rate = 16) {
    SpeechState s;
    s.RateTenths = rate;
    s.CacheFolder = folder_.Path() / "cache";
    return s;
  }
  // Each call builds a new buffer with the same content, so a hit in the disk cache cannot depend
  // on the buffer's address.
  SampleBytes Source() {
    auto bytes = std::make_shared<std::vector<uint8_t>>(Tone(format_, 180.0, 0.5));
    // The size is read before the move, since the pointer is empty once it has been moved into the
    // result.
    const size_t n = bytes->size();
    return {std::move(bytes), 0, n};
  }
  // A SampleBytes is a window onto a shared buffer, so the comparison copies offset to offset +
  // length and not the whole owner.
  static std::vector<uint8_t> Bytes(const SampleBytes& s) {
    return {s.owner->begin() + static_cast<ptrdiff_t>(s.offset),
            s.owner->begin() + static_cast<ptrdiff_t>(s.offset + s.length)};
  }
  std::vector<fs::path> CacheFiles() {
    std::vector<fs::path> out;
    // With an error code a missing folder gives an empty list instead of an exception. The sort is
    // there because directory order is unspecified.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_.Path() / "cache", ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempFolder folder_;
  const WaveFormat format_ = platform::PcmFormat(1, 22050, 16);
};

TEST_F(SpeechCacheTest, ASecondLoadReadsTheCacheInsteadOfStretching) {
  SpeechState first = State();
  // Nothing is in memory or on disk yet, so this load has to stretch, and it leaves the entry that
  // the second state reads.
  const std::vector<uint8_t> made = Bytes(SpeechAtRate(first, "clip", format_, Source()));
  EXPECT_EQ(first.Stretches, 1u);
  EXPECT_EQ(first.CacheReads, 0u);
  // Held in memory: asked again, nothing is stretched or read.
  SpeechAtRate(first, "clip", format_, Source());
  EXPECT_EQ(first.Stretches, 1u);
  EXPECT_EQ(first.CacheReads, 0u);

  SpeechState second = State();  // the next start
  EXPECT_EQ(Bytes(SpeechAtRate(second, "clip", format_, Source())), made);
  EXPECT_EQ(second.Stretches, 0u);
  EXPECT_EQ(second.CacheReads, 1u);

  const std::vector<fs::path> files = CacheFiles();
  ASSERT_EQ(files.size(), 1u);
  // The file is found by format, sample content and rate; the clip's name "clip" plays no part in
  // it.
  EXPECT_EQ(files[0], SpeechCacheFile(folder_.Path() / "cache", SpeechDigest(format_, Bytes(Source())), 16));
  // With the version in the file name, entries made under another version value have other names
  // and are not taken for current ones.
  EXPECT_NE(files[0].filename().string().find(std::string("-sonic") + SonicVersion), std::string::npos);
}

TEST_F(SpeechCacheTest, EachRateAndEachSourceHasAnEntryOfItsOwn) {
  SpeechState s = State(16);
  SpeechAtRate(s, "clip", format_, Source());
  // The clip already held is stretched again here, which is the second of the three stretches and
  // the second of the three files.
  SetSpeechRate(s, 20);
  auto other = std::make_shared<std::vector<uint8_t>>(Tone(format_, 300.0, 0.5));
  const size_t n = other->size();
  SpeechAtRate(s, "other", format_, {other, 0, n});
  EXPECT_EQ(CacheFiles().size(), 3u);  // clip at 1.6x and 2x, other at 2x
  EXPECT_EQ(s.Stretches, 3u);
}

// The change is a plain function pointer, so the lambdas given for it cannot capture anything.
struct Damage {
  const char* name;
  void (*apply)(const fs::path& file);
  bool mended = true;  // the new entry can take its place
};

void Rewrite(const fs::path& file, void (*change)(std::vector<char>&)) {
  std::vector<char> bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  change(bytes);
  // Truncating matters when the change shortens the content, as the old tail would otherwise
  // remain. The temporary stream closes at the end of the statement, so the damage is on disk
  // before the next load.
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fixture already derives from Test, so the parameter comes in through the interface class and
// not through TestWithParam, which would bring in Test a second time.
class DamagedCacheTest : public SpeechCacheTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedCacheTest, IsStretchedAgainAndWrittenAnew) {
  SpeechState first = State();
  const std::vector<uint8_t> made = Bytes(SpeechAtRate(first, "clip", format_, Source()));
  ASSERT_EQ(CacheFiles().size(), 1u);
  GetParam().apply(CacheFiles()[0]);

  SpeechState second = State();
  // Damage must not reach the caller: the samples equal those made before it. The counters below
  // show that the rejected entry was not counted as a read.
  EXPECT_EQ(Bytes(SpeechAtRate(second, "clip", format_, Source())), made);
  EXPECT_EQ(second.Stretches, 1u);
  EXPECT_EQ(second.CacheReads, 0u);

  if (!GetParam().mended) return;
  SpeechState third = State();  // the entry was mended
  SpeechAtRate(third, "clip", format_, Source());
  EXPECT_EQ(third.Stretches, 0u);
  EXPECT_EQ(third.CacheReads, 1u);
}

// SampleFlipped keeps the file's length, so a size check alone would miss it, while Truncated and
// Lengthened are off by a single byte. The names become part of the test names and so may hold
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedCacheTest,
    ::testing::Values(
        Damage{"SampleFlipped", [](const fs::path& f) { Rewrite(f, [](auto& b) { b[b.size() / 2] ^= 0x40; }); }},
        Damage{"Truncated", [](const fs::path& f) { Rewrite(f, [](auto& b) { b.resize(b.size() - 1); }); }},
        Damage{"Lengthened", [](const fs::path& f) { Rewrite(f, [](auto& b) { b.push_back(0); }); }},
        Damage{"HeaderOnly", [](const fs::path& f) { Rewrite(f, [](auto& b) { b.resize(20); }); }},
        Damage{"Empty", [](const fs::path& f) { Rewrite(f, [](auto& b) { b.clear(); }); }},
        Damage{"OtherFormat", [](const fs::path& f) { Rewrite(f, [](auto& b) { b[10] = 2; }); }},
        Damage{"Unreadable", [](const fs::path& f) {
                 // The file has to go first, because a folder cannot be created at a path that is
                 // taken.
                 fs::remove(f);
                 fs::create_directory(f);  // a folder where the file was
               }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeechCacheTest, AFolderThatCannotBeWrittenCostsOnlyTheStretching) {
  // A regular file now occupies the folder's path, so no entry can be created below it.
  std::ofstream(folder_.Path() / "cache") << "a file where the folder should be";
  SpeechState first = State();
  const std::vector<uint8_t> made = Bytes(SpeechAtRate(first, "clip", format_, Source()));
  EXPECT_EQ(made, StretchSpeech(format_, Bytes(Source()), 16));
  SpeechState second = State();
  SpeechAtRate(second, "clip", format_, Source());
  // Nothing was saved by the first state, so the second has to stretch again. The file in the way
  // must also survive, which the last check confirms.
  EXPECT_EQ(second.Stretches, 1u);
  EXPECT_TRUE(fs::is_regular_file(folder_.Path() / "cache"));
}

TEST_F(SpeechCacheTest, ANewRateBringsEveryHeldClipToItOnce) {
  SpeechState s = State(16);
  const SampleBytes source = Source();
  SpeechAtRate(s, "a", format_, source);
  auto other = std::make_shared<std::vector<uint8_t>>(Tone(format_, 300.0, 0.5));
  const size_t n = other->size();
  SpeechAtRate(s, "b", format_, {other, 0, n});
  ASSERT_EQ(s.Stretches, 2u);
  SetSpeechRate(s, 24);
  // Both held clips were redone by the rate change itself, without being asked for: 2 + 2 = 4.
  EXPECT_EQ(s.Stretches, 4u);
  // The source is 22050 bytes, so 2.4x should leave about 9187, within 661.
  EXPECT_NEAR(static_cast<double>(s.Clips.at("a").stretched.length), source.length * 10.0 / 24, source.length * 0.03);
  SetSpeechRate(s, 24);
  EXPECT_EQ(s.Stretches, 4u);
  SetSpeechRate(s, NormalSpeechRate);  // as recorded again: the recorded bytes themselves
  EXPECT_EQ(s.Stretches, 4u);
  // Comparing the owners shows that the very same buffer is shared again, not an equal copy.
  EXPECT_EQ(s.Clips.at("a").stretched.owner, source.owner);
}

// ---- The phrase players ----

TEST(SpokenPhrases, AreThoseOfThePhraseListInAnyCase) {
  // The full path from "sounds/" is needed, so "Menu/start.wav" does not match. The table title is
  // not on the list either, though PlayTableSound does stretch it at a rate, as a later test
  // shows.
  struct Case {
    const char* name;
    bool spoken;
  } cases[] = {{"sounds/Menu/start.wav", true},          {"SOUNDS/menu/START.WAV", true},
               {"sounds/numbers/7.wav", true},           {"sounds/letter_Q.wav", true},
               {"sounds/Menu/MenuSelect.wav", false},    {"sounds/Menu/blip.wav", false},
               {"sounds/ballmove.wav", false},           {"Menu/start.wav", false},
               {"sounds/parts/vantor.wav", false},       {"tables/title_1-meadow.wav", false}};
  for (const Case& c : cases) EXPECT_EQ(IsSpokenPhrase(c.name), c.spoken) << c.name;
}

class RatePhraseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSound(t_.p);
    InitKeyboard(t_.p);
  }
  Program& p() { return t_.p; }
  static size_t DataBytes(const char* name) {
    return platform::ReadWavFile(test::ProgramDir() / name).info.dataLength;
  }
  test::TestProgram t_;
};

TEST_F(RatePhraseTest, AtOneTimesNothingIsStretchedHeldOrCached) {
  PlayMenuSound(p(), "Menu\\start.wav");
  // No rate has been applied, so the size must match the recording exactly, with no tolerance.
  EXPECT_EQ(p().Sound.VoiceChannel.SizeBytes(), DataBytes("sounds/Menu/start.wav"));
  LoadSpeechClips(p());
  EXPECT_TRUE(p().Sound.Speech.Clips.empty());
  EXPECT_EQ(p().Sound.Speech.Stretches, 0u);
  EXPECT_FALSE(fs::exists(p().Sound.Speech.CacheFolder));
}

TEST_F(RatePhraseTest, AtARateEveryKindOfSpokenPhraseIsStretchedAndEffectsAreNot) {
  ApplySpeechRate(p(), 20);
  // The file column holds the path as it is on disk, while the players get backslashes and
  // sometimes another case. The trace name is expected to contain the disk form.
  struct Case {
    const char* file;
    void (*play)(Program&);
    bool spoken;
  } cases[] = {
      {"sounds/Menu/start.wav", [](Program& p) { PlayMenuSound(p, "Menu\\start.wav"); }, true},
      {"sounds/numbers/7.wav", [](Program& p) { SpeakNumber(p, 7); }, true},
      {"sounds/letter_B.wav", [](Program& p) {
         int16_t v = 0;
         PlaySound(p, "sounds\\letter_B.wav", 0, false, v);
       }, true},
      {"tables/title_1-meadow.wav", [](Program& p) { PlayTableSound(p, "title_1-meadow.wav"); }, true},
      {"sounds/Menu/blip.wav", [](Program& p) { PlayMenuSound(p, "menu\\blip.wav"); }, false},
  };
  for (const Case& c : cases) {
    c.play(p());
    // The plays share one voice channel, so its content is checked before the next case replaces
    // it.
    const SoundHandle& voice = p().Sound.VoiceChannel;
    const platform::WavFile wav = platform::ReadWavFile(test::ProgramDir() / c.file);
    ASSERT_TRUE(wav.Ok()) << c.file;
    // An unchanged sample rate shows that the shorter length comes from fewer samples and not from
    // faster playback.
    EXPECT_EQ(voice.Format().samplesPerSec, wav.info.format.samplesPerSec) << c.file;
    EXPECT_EQ(voice.Format().blockAlign, wav.info.format.blockAlign) << c.file;
    const double expected = c.spoken ? wav.info.dataLength / 2.0 : wav.info.dataLength;
    EXPECT_NEAR(voice.SizeBytes(), expected, wav.info.dataLength * 0.03) << c.file;
    EXPECT_NE(voice.TraceName().find(c.file), std::string::npos) << voice.TraceName();
  }
}

TEST_F(RatePhraseTest, TheStartLoadsEveryProgramPhraseOnceAndTheNextStartReadsThemAll) {
  // This call alone loads the phrases; nothing has been played yet when the counts are taken.
  ApplySpeechRate(p(), 16);
  // Every phrase of the list, each once (a phrase the same as one before is read from the cache).
  const SpeechState& speech = p().Sound.Speech;
  const size_t clips = speech.Clips.size();
  EXPECT_GT(clips, 100u);
  EXPECT_EQ(speech.Stretches + speech.CacheReads, clips);
  EXPECT_LT(speech.CacheReads, 5u);
  const uint64_t made = speech.Stretches;
  // A phrase loaded at the start is played from memory, so neither the stretches nor the held
  // clips grow.
  PlayMenuSound(p(), "Menu\\start.wav");
  EXPECT_EQ(speech.Stretches, made);
  EXPECT_EQ(speech.Clips.size(), clips);

  test::TestProgram next;
  // The folder has to be set before the rate is applied, because applying it is what loads the
  // clips.
  next.p.Sound.Speech.CacheFolder = p().Sound.Speech.CacheFolder;
  InitSound(next.p);
  ApplySpeechRate(next.p, 16);
  EXPECT_EQ(next.p.Sound.Speech.Stretches, 0u);
  EXPECT_EQ(next.p.Sound.Speech.CacheReads, clips);
}

// The times of the plays of a number's clips, spoken at rate.
std::vector<uint32_t> ChainPlayTimes(int rate, int32_t number) {
  test::TestProgram t;
  InitSound(t.p);
  InitKeyboard(t.p);
  ApplySpeechRate(t.p, rate);
  // The clock is read after the rate is applied, so the loading is not part of the measured time.
  const uint32_t from = t.platform.Ticks();
  SpeakNumber(t.p, number);
  const uint32_t to = t.platform.Ticks();
  // The log is flushed first so that the trace read below holds the plays just made.
  t.platform.TraceLog().Flush();
  std::vector<uint32_t> times;
  std::istringstream lines(t.Trace());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    uint32_t ms;
    std::string verb, id, source;
    fields >> ms >> verb >> id >> source;
    // The verb is tested before the time: a line too short to parse leaves it empty and is dropped
    // without its time being looked at.
    if (verb == "play" && source.rfind("sounds/numbers/", 0) == 0 && ms >= from) times.push_back(ms);
  }
  // The end time closes the last clip's interval, so n plays give n + 1 times and n intervals.
  times.push_back(to);
  return times;
}

TEST(SpeechRateChains, ANumbersClipsAndThePausesBetweenThemKeepTheirProportions) {
  const std::vector<uint32_t> normal = ChainPlayTimes(NormalSpeechRate, 3456789);
  for (int rate : {16, 24}) {
    const std::vector<uint32_t> fast = ChainPlayTimes(rate, 3456789);
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(fast.size(), normal.size());
    ASSERT_GT(normal.size(), 8u);
    for (size_t i = 1; i < normal.size(); ++i) {
      const double was = normal[i] - normal[i - 1];
      // An interval covers a clip and the pause after it. One of 800 ms should take 500 ms at
      // 1.6x, within 35 ms; the fixed 3 ms keeps the margin usable for short clips.
      EXPECT_NEAR(fast[i] - fast[i - 1], was * 10 / rate, was * 0.04 + 3) << "rate " << rate << ", clip " << i;
    }
  }
}

}  // namespace
}  // namespace zem
