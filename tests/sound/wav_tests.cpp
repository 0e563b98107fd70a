// The WAV reader: every layout a WAV file may hold loads and sounds the same; malformed files are
// refused with a reason and never read out of bounds.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "platform/Wav.h"
#include "support/TestWav.h"

namespace zem::test {
namespace {

constexpr uint32_t AllControls = CapsFrequency | CapsPan | CapsVolume;

std::vector<float> PlayFile(SoundEngine& engine, const std::filesystem::path& file, SoundHandle& h) {
  // The function returns a value, so it cannot use ASSERT and goes on after a failure. Callers
  // that need the sound check the handle themselves.
  EXPECT_EQ(engine.CreateFromFile(file, "t.wav", Describe({}, AllControls), h), DsOk) << engine.LastError();
  h.Play(0);
  return Render(engine, 13230);  // 0.3 s
}

TEST(Wav, EveryLayoutLoadsAndSoundsTheSame) {
  struct Variant {
    const char* name;
    WavLayout layout;
    double tolerance;  // largest difference from the 16-bit mono rendering at the same rate
  };
  // A tolerance of -1 turns off the comparison with the reference. The two rows that use it have
  // another sample rate, so their rendering is not expected to match sample by sample.
  const Variant variants[] = {
      {"8-bit mono", {WaveFormatPcm, 8, 1, 22050}, 0.01},
      {"16-bit mono", {WaveFormatPcm, 16, 1, 22050}, 1e-6},
      {"24-bit mono", {WaveFormatPcm, 24, 1, 22050}, 1e-4},
      {"32-bit mono", {WaveFormatPcm, 32, 1, 22050}, 1e-4},
      {"float mono", {WaveFormatFloat, 32, 1, 22050}, 1e-4},
      {"8-bit stereo", {WaveFormatPcm, 8, 2, 22050}, 0.01},
      {"16-bit stereo", {WaveFormatPcm, 16, 2, 22050}, 1e-6},
      {"24-bit stereo extensible", {WaveFormatPcm, 24, 2, 22050, true}, 1e-4},
      {"float stereo extensible", {WaveFormatFloat, 32, 2, 22050, true}, 1e-4},
      {"16-bit mono extensible", {WaveFormatPcm, 16, 1, 22050, true}, 1e-6},
      {"16-bit mono at 17,345 Hz", {WaveFormatPcm, 16, 1, 17345}, -1},
      {"float stereo at 48,000 Hz", {WaveFormatFloat, 32, 2, 48000}, -1},
  };
  TempFolder folder;
  FakePlatform platform;
  SoundEngine engine(platform);
  // 11025 frames last 0.5 s, longer than the 0.3 s rendered, so the end of the sound does not
  // enter the comparison.
  WriteFile(folder.Path() / "ref.wav", MakeWav({}, 11025, Sine(441, 22050)));
  SoundHandle refHandle;
  const std::vector<float> reference = PlayFile(engine, folder.Path() / "ref.wav", refHandle);
  refHandle.Reset();
  Render(engine, 100);  // its fade-out tail

  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const WavLayout& l = v.layout;
    // Half a second at the layout's own rate, again longer than the rendering: 17345 Hz gives 8672
    // frames.
    const uint32_t frames = l.rate / 2;
    std::vector<uint8_t> file = MakeWav(l, frames, Sine(441, l.rate));
    std::filesystem::path path = folder.Path() / (std::string(v.name) + ".wav");
    WriteFile(path, file);
    SoundHandle h;
    std::vector<float> out = PlayFile(engine, path, h);
    ASSERT_FALSE(h.Empty());
    // The sound is stopped and its tail rendered away now, so that it does not mix into the next
    // variant's output.
    h.Stop();
    Render(engine, 100);

    // It keeps the format and the bytes it was declared with (extensible reduced to its tag).
    EXPECT_EQ(h.Format().formatTag, l.tag);
    EXPECT_EQ(h.Format().channels, l.channels);
    EXPECT_EQ(h.Format().bitsPerSample, l.bits);
    EXPECT_EQ(h.Format().samplesPerSec, l.rate);
    EXPECT_EQ(h.GetFrequency(), static_cast<int32_t>(l.rate));
    // Built from the same layout, count and tone as the file, these are the bytes the buffer must
    // hold unconverted.
    std::vector<uint8_t> data = SampleData(l, frames, Sine(441, l.rate));
    std::vector<uint8_t> read;
    ASSERT_EQ(h.ReadBuffer(0, h.SizeBytes(), read), DsOk);
    EXPECT_EQ(read, data);

    // Both output channels are checked, so a mono file has to come out at full level on each side.
    for (int ch = 0; ch < 2; ++ch) {
      std::vector<float> x = Channel(out, ch);
      EXPECT_NEAR(ToneAmplitude(x, 441, 44100), 0.5, 0.005) << "channel " << ch;
      // For a pure sine, RMS times the square root of 2 is the amplitude. Noise or an extra tone
      // would raise this value while the amplitude at 441 Hz could still read 0.5.
      EXPECT_NEAR(Rms(x) * std::numbers::sqrt2, 0.5, 0.005) << "channel " << ch;
      EXPECT_NEAR(CrossingFrequency(x, 44100), 441, 1.0) << "channel " << ch;
    }
    if (v.tolerance > 0) {
      float worst = 0;
      for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - reference[i]));
      EXPECT_LT(worst, v.tolerance);
    }
  }
}

TEST(Wav, MalformedFilesAreRefusedWithAReason) {
  const WavLayout mono{};
  const std::vector<uint8_t> fmt = FmtBody(mono);
  const std::vector<uint8_t> samples = SampleData(mono, 100, Sine(441, 22050));
  auto chunks = [](std::initializer_list<std::pair<const char*, std::vector<uint8_t>>> list) {
    std::vector<uint8_t> out;
    for (const auto& [id, body] : list) PutChunk(out, id, body);
    return Riff(out);
  };
  // The change works on a copy, so the cases do not affect one another and differ from a good file
  // just in the bytes they touch.
  auto withFmt = [&](void (*change)(std::vector<uint8_t>&)) {
    std::vector<uint8_t> f = fmt;
    change(f);
    return chunks({{"fmt ", f}, {"data", samples}});
  };
  // Writes the low byte first, as RIFF does: 0x7FFFFFFF becomes FF FF FF 7F.
  auto setLe = [](std::vector<uint8_t>& v, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  std::vector<uint8_t> truncated = chunks({{"fmt ", fmt}, {"data", samples}});
  truncated.resize(truncated.size() - 1);
  std::vector<uint8_t> hugeChunk = chunks({{"fmt ", fmt}, {"LIST", {1, 2}}, {"data", samples}});
  // The offset adds the RIFF header, the fmt chunk's header and body and the LIST id: 12 + 8 + 16
  // + 4 = 40. In 32-bit arithmetic, the chunk's body at 44 plus this size would wrap to 28, back
  // inside the file.
  setLe(hugeChunk, 12 + 8 + 16 + 4, 0xFFFFFFF0u, 4);  // the LIST chunk's size
  std::vector<uint8_t> hugeData = chunks({{"fmt ", fmt}, {"data", samples}});
  // Without a LIST chunk the same offset 40 is the data chunk's size.
  setLe(hugeData, 12 + 8 + 16 + 4, 0xFFFFFFFFu, 4);
  std::vector<uint8_t> shortFmtChunk = chunks({{"fmt ", fmt}, {"data", samples}});
  setLe(shortFmtChunk, 12 + 4, 0x7FFFFFFF, 4);  // fmt declared far past the end
  WavLayout ext{WaveFormatPcm, 16, 1, 22050, true};
  std::vector<uint8_t> extFmt = FmtBody(ext);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Where a changed field affects the block alignment, that is adjusted too: 3 channels of 16 bits
  // get 6 and 64-bit float gets 8. The case then tests the field it names and not the alignment,
  // which has a row of its own.
  const Case cases[] = {
      {"empty file", {}},
      {"not RIFF", {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"not WAVE", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}},
      {"header only", Riff({})},
      {"fmt missing", chunks({{"data", samples}})},
      {"data missing", chunks({{"fmt ", fmt}})},
      {"data truncated", truncated},
      {"data size past the end", hugeData},
      {"huge chunk before the data", hugeChunk},
      {"fmt past the end", shortFmtChunk},
      {"fmt too short", chunks({{"fmt ", std::vector<uint8_t>(fmt.begin(), fmt.begin() + 14)}, {"data", samples}})},
      {"ADPCM", withFmt([](std::vector<uint8_t>& f) { f[0] = 2; })},
      {"3 channels", withFmt([](std::vector<uint8_t>& f) { f[2] = 3; f[12] = 6; })},
      {"12 bits", withFmt([](std::vector<uint8_t>& f) { f[14] = 12; })},
      {"block alignment", withFmt([](std::vector<uint8_t>& f) { f[12] = 4; })},
      {"rate 0", withFmt([](std::vector<uint8_t>& f) { f[4] = f[5] = f[6] = f[7] = 0; })},
      {"64-bit float", withFmt([](std::vector<uint8_t>& f) { f[0] = 3; f[12] = 8; f[14] = 64; })},
      {"extensible too short", chunks({{"fmt ", std::vector<uint8_t>(extFmt.begin(), extFmt.begin() + 24)}, {"data", samples}})},
      {"extensible unknown sub-format", [&] {
         // The sub-format begins at byte 24 with the format tag, so changing byte 30 leaves a
         // known tag in an identifier that does not match.
         std::vector<uint8_t> f = extFmt;
         f[30] ^= 0xFF;
         return chunks({{"fmt ", f}, {"data", samples}});
       }()},
      {"no samples", chunks({{"fmt ", fmt}, {"data", {}}})},
  };
  TempFolder folder;
  FakePlatform platform;
  SoundEngine engine(platform);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::WavInfo info;
    // The string is new for each case, so a reason found in it comes from this file and not from
    // the one before.
    std::string error;
    EXPECT_FALSE(platform::ParseWav(c.bytes, info, error));
    EXPECT_FALSE(error.empty());
    std::filesystem::path path = folder.Path() / "bad.wav";
    WriteFile(path, c.bytes);
    SoundHandle h;
    // The same bytes go through the engine as well, which must report a bad format, leave the
    // handle empty and put the given name before the reason.
    EXPECT_EQ(engine.CreateFromFile(path, "bad.wav", Describe({}, AllControls), h), DsErrBadFormat);
    EXPECT_TRUE(h.Empty());
    EXPECT_NE(engine.LastError().find("bad.wav: "), std::string::npos) << engine.LastError();
  }
  SoundHandle h;
  // A file that does not exist has its own error code, apart from that of a bad format.
  EXPECT_EQ(engine.CreateFromFile(folder.Path() / "none.wav", "none.wav", Describe({}, AllControls), h),
            DsErrFileNotFound);
  // None of the refused creations may leave a line in the trace.
  EXPECT_EQ(platform.TraceLog().Text(), "");
}

TEST(Wav, EveryCutOfAGoodFileIsRefusedInsideItsBytes) {
  const WavLayout stereo{WaveFormatPcm, 24, 2, 22050, true};
  // 20 frames of 24-bit stereo are 120 bytes, an even count, so the last byte is a sample and not
  // padding. Cutting just that one byte must already be refused.
  const std::vector<uint8_t> good = MakeWav(stereo, 20, Sine(441, 22050));
  platform::WavInfo info;
  std::string error;
  // The whole file has to pass first, otherwise the refusals below would prove nothing about the
  // cuts.
  ASSERT_TRUE(platform::ParseWav(good, info, error)) << error;
  for (size_t length = 0; length < good.size(); ++length) {
    // A copy of exactly that length, so that a read past it is caught by the sanitizer.
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(platform::ParseWav(cut, info, error)) << length;
  }
}

TEST(Wav, OddSizedAndUnknownChunksAreSkippedWhereverTheyLie) {
  const WavLayout mono8{WaveFormatPcm, 8, 1, 22050};
  const std::vector<uint8_t> samples = SampleData(mono8, 101, Sine(441, 22050));  // odd: padded
  std::vector<uint8_t> body;
  // The data comes before the format here, so the reader cannot rely on knowing the format when it
  // meets the samples.
  PutChunk(body, "data", samples);
  PutChunk(body, "LIST", {'a', 'b', 'c'});
  PutChunk(body, "fmt ", FmtBody(mono8));
  std::vector<uint8_t> file = Riff(body);
  platform::WavInfo info;
  std::string error;
  ASSERT_TRUE(platform::ParseWav(file, info, error)) << error;
  // 12 bytes of RIFF header and 8 of chunk header put the samples at 20. Their length stays 101,
  // without the padding byte.
  EXPECT_EQ(info.dataOffset, 20u);
  EXPECT_EQ(info.dataLength, 101u);
  EXPECT_EQ(info.format.bitsPerSample, 8);

  // A RIFF size that is too small or too large does not matter while the chunks fit the file.
  for (uint32_t riffSize : {4u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> wrong = file;
    for (int i = 0; i < 4; ++i) wrong[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    EXPECT_TRUE(platform::ParseWav(wrong, info, error)) << riffSize << ": " << error;
  }
}

TEST(Wav, TheWriterGivesTheFilesTheReaderTakesBack) {
  struct Case {
    const char* name;
    WavLayout layout;
    uint32_t frames;
  };
  const Case cases[] = {
      {"16-bit stereo", {WaveFormatPcm, 16, 2, 44100}, 100},
      {"8-bit mono, an odd count padded", {WaveFormatPcm, 8, 1, 22050}, 101},
      {"float mono", {WaveFormatFloat, 32, 1, 48000}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> samples = SampleData(c.layout, c.frames, Sine(441, c.layout.rate));
    const std::vector<uint8_t> file = MakeWav(c.layout, c.frames, Sine(441, c.layout.rate));
    // A data chunk of odd size gets one padding byte: 44 + 101 + 1 = 146 for the 8-bit case, whose
    // RIFF size is then 138.
    ASSERT_EQ(file.size(), platform::WavHeaderBytes + samples.size() + samples.size() % 2);
    // The top byte is widened to unsigned first, since shifting it by 24 as an int could reach the
    // sign bit.
    const uint32_t riffSize = file[4] | file[5] << 8 | file[6] << 16 | uint32_t{file[7]} << 24;
    EXPECT_EQ(riffSize, file.size() - 8);
    platform::WavInfo info;
    std::string error;
    ASSERT_TRUE(platform::ParseWav(file, info, error)) << error;
    EXPECT_EQ(info.format.formatTag, c.layout.tag);
    EXPECT_EQ(info.format.channels, c.layout.channels);
    EXPECT_EQ(info.format.samplesPerSec, c.layout.rate);
    EXPECT_EQ(info.format.bitsPerSample, c.layout.bits);
    EXPECT_EQ(info.format.avgBytesPerSec, c.layout.rate * info.format.blockAlign);
    EXPECT_EQ(info.dataOffset, platform::WavHeaderBytes);
    // The padding byte is not part of the data length. This has to hold before the samples are
    // compared over that length.
    ASSERT_EQ(info.dataLength, samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), file.begin() + 44));

    // The header alone, as a file written as it goes writes it again once the count is known.
    const auto header = platform::WavHeader(info.format, static_cast<uint32_t>(samples.size()));
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
  }
}

}  // namespace
}  // namespace zem::test
