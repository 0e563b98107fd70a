// Buffers through their handles: the controls their flags grant, ranges, empty and shared
// buffers, copy on write and the trace of every operation.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace zem::test {
namespace {

constexpr uint32_t AllControls = CapsFrequency | CapsPan | CapsVolume;
// The fixture's default layout: PCM, 16 bits, one channel, 22,050 Hz. A frame is therefore 2
// bytes, and the 4000 bytes most tests ask for hold 2000 frames; the positions and sizes expected
// below rest on this.
const WavLayout Mono16{};

// GoogleTest's ASSERT macros need a function returning void, so this helper and Read use EXPECT: a
// failure is recorded, but the caller still gets the handle and runs on.
SoundHandle EmptyBuffer(SoundEngine& e, uint32_t flags, uint32_t bytes = 4000, WavLayout l = Mono16) {
  SoundHandle h;
  EXPECT_EQ(e.CreateEmpty(Describe(l, flags, bytes), h), DsOk);
  return h;
}

std::vector<uint8_t> Read(const SoundHandle& h, uint32_t offset, uint32_t length) {
  std::vector<uint8_t> out;
  EXPECT_EQ(h.ReadBuffer(offset, length, out), DsOk);
  return out;
}

TEST(EngineBuffer, TheCreationFlagsDecideWhichControlsABufferHas) {
  struct Case {
    uint32_t flags;
    DsResult volume, pan, frequency;
  };
  const DsResult no = DsErrControlUnavail;
  const Case cases[] = {
      {0, no, no, no},
      {CapsVolume, DsOk, no, no},
      {CapsPan, no, DsOk, no},
      {CapsFrequency, no, no, DsOk},
      {AllControls, DsOk, DsOk, DsOk},              // slots and empty buffers (224)
      {CapsStatic | CapsVolume, DsOk, no, no},      // menu phrases (130)
      {CapsStatic | CapsPan | CapsVolume, DsOk, DsOk, no},  // phrases (194)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    // Each case gets its own platform and engine. The handle is declared after them and so
    // destroyed before them, an order to keep when adding locals.
    FakePlatform platform;
    SoundEngine engine(platform);
    SoundHandle h = EmptyBuffer(engine, c.flags);
    EXPECT_EQ(h.Flags(), c.flags);
    EXPECT_EQ(h.SetVolume(-700), c.volume);
    // A refused set must also leave the value alone, so a buffer without the control still reads
    // its starting value: 0 for volume and pan, 22,050 for frequency.
    EXPECT_EQ(h.GetVolume(), c.volume == DsOk ? -700 : 0);
    EXPECT_EQ(h.SetPan(-2500), c.pan);
    EXPECT_EQ(h.GetPan(), c.pan == DsOk ? -2500 : 0);
    EXPECT_EQ(h.SetFrequency(30000), c.frequency);
    EXPECT_EQ(h.GetFrequency(), c.frequency == DsOk ? 30000 : 22050);  // its own rate until set
  }
}

TEST(EngineBuffer, ValuesOutsideTheirRangeFailAndLeaveTheValue) {
  FakePlatform platform;
  SoundEngine engine(platform);
  SoundHandle h = EmptyBuffer(engine, AllControls, 4000);
  // None of these four values is a starting value, so the checks after the refused calls can tell
  // an untouched value from one that was reset.
  ASSERT_EQ(h.SetVolume(-500), DsOk);
  ASSERT_EQ(h.SetPan(100), DsOk);
  ASSERT_EQ(h.SetFrequency(30000), DsOk);
  ASSERT_EQ(h.SetCurrentPosition(1000), DsOk);
  // Taken after the four accepted calls, so equality further down means that the refused ones
  // added no line.
  const std::string traceBefore = platform.TraceLog().Text();

  EXPECT_EQ(h.SetVolume(1), DsErrInvalidParam);
  EXPECT_EQ(h.SetVolume(-10001), DsErrInvalidParam);
  EXPECT_EQ(h.SetPan(10001), DsErrInvalidParam);
  EXPECT_EQ(h.SetPan(-10001), DsErrInvalidParam);
  EXPECT_EQ(h.SetFrequency(99), DsErrInvalidParam);
  EXPECT_EQ(h.SetFrequency(100001), DsErrInvalidParam);
  // Minus 2 is a whole frame before the start, so it is block aligned and refused only for its
  // sign.
  EXPECT_EQ(h.SetCurrentPosition(-2), DsErrInvalidParam);
  EXPECT_EQ(h.SetCurrentPosition(4000), DsErrInvalidParam);  // past the end
  EXPECT_EQ(h.GetVolume(), -500);
  EXPECT_EQ(h.GetPan(), 100);
  EXPECT_EQ(h.GetFrequency(), 30000);
  int32_t play = 0, write = 0;
  ASSERT_EQ(h.GetCurrentPosition(play, write), DsOk);
  EXPECT_EQ(play, 1000);
  EXPECT_EQ(platform.TraceLog().Text(), traceBefore);  // failures are not traced

  // The ends of each range are inside it; positions are block aligned.
  EXPECT_EQ(h.SetVolume(-10000), DsOk);
  EXPECT_EQ(h.SetVolume(0), DsOk);
  EXPECT_EQ(h.SetPan(-10000), DsOk);
  EXPECT_EQ(h.SetPan(10000), DsOk);
  EXPECT_EQ(h.SetFrequency(100), DsOk);
  EXPECT_EQ(h.SetFrequency(100000), DsOk);
  // Positions are in bytes. 3999 is the last byte of the buffer and so accepted, then rounded down
  // to the start of its 2-byte frame, 3998; 4000, the size itself, was refused above.
  EXPECT_EQ(h.SetCurrentPosition(3999), DsOk);
  h.GetCurrentPosition(play, write);
  EXPECT_EQ(play, 3998);
}

// No engine is needed, since the handle was never given a buffer. Calls that return a DsResult
// report the error.
TEST(EngineBuffer, AnEmptyHandleFailsWithInvalidCall) {
  SoundHandle h;
  std::vector<uint8_t> out;
  const uint8_t bytes[2] = {1, 2};
  int32_t play = 0, write = 0;
  EXPECT_EQ(h.SetVolume(0), DsErrInvalidCall);
  EXPECT_EQ(h.SetPan(0), DsErrInvalidCall);
  EXPECT_EQ(h.SetFrequency(22050), DsErrInvalidCall);
  EXPECT_EQ(h.SetCurrentPosition(0), DsErrInvalidCall);
  EXPECT_EQ(h.GetCurrentPosition(play, write), DsErrInvalidCall);
  EXPECT_EQ(h.Play(0), DsErrInvalidCall);
  EXPECT_EQ(h.Stop(), DsErrInvalidCall);
  EXPECT_EQ(h.WriteBuffer(0, bytes), DsErrInvalidCall);
  EXPECT_EQ(h.ReadBuffer(0, 2, out), DsErrInvalidCall);
  // These getters return a plain value and cannot report an error, so an empty handle answers
  // zero.
  EXPECT_EQ(h.GetStatus(), 0u);
  EXPECT_EQ(h.GetVolume(), 0);
  EXPECT_EQ(h.SizeBytes(), 0u);
}

TEST(EngineBuffer, AnEmptyBufferHoldsSilenceInItsDeclaredFormatUntilWritten) {
  FakePlatform platform;
  SoundEngine engine(platform);
  // The fields run tag, bits, channels, rate: 8 bits come before 2 channels. A frame is again 2
  // bytes, one for each channel.
  WavLayout stereo8{WaveFormatPcm, 8, 2, 11025};
  SoundHandle h = EmptyBuffer(engine, AllControls, 1000, stereo8);
  EXPECT_EQ(h.SizeBytes(), 1000u);
  EXPECT_EQ(h.Format().channels, 2);
  EXPECT_EQ(h.Format().bitsPerSample, 8);
  EXPECT_EQ(h.Format().samplesPerSec, 11025u);
  EXPECT_EQ(h.GetFrequency(), 11025);
  // 8-bit WAV samples are unsigned with their middle at 0x80, so silence is that byte and not
  // zero. The render below must then give exactly 0.0.
  EXPECT_EQ(Read(h, 0, 1000), std::vector<uint8_t>(1000, 0x80));
  h.Play(PlayLooping);
  for (float v : Render(engine, 500)) ASSERT_EQ(v, 0.0f);

  const std::vector<uint8_t> bytes = {0xFF, 0x00, 0x10};
  // 997 + 3 = 1000 ends exactly at the buffer's end. The offset is odd, so a write may start
  // inside a frame, unlike a play position.
  EXPECT_EQ(h.WriteBuffer(997, bytes), DsOk);
  EXPECT_EQ(h.WriteBuffer(998, bytes), DsErrInvalidParam);  // past the end
  std::vector<uint8_t> expected(1000, 0x80);
  std::copy(bytes.begin(), bytes.end(), expected.begin() + 997);
  // Comparing the whole buffer also shows that the refused write at 998, which would have ended at
  // 1001, stored none of its bytes.
  EXPECT_EQ(Read(h, 0, 1000), expected);
  std::vector<uint8_t> out;
  EXPECT_EQ(h.ReadBuffer(999, 2, out), DsErrInvalidParam);
}

TEST(EngineBuffer, DescriptionsOutsideWhatTheMixerPlaysAreRefused) {
  FakePlatform platform;
  SoundEngine engine(platform);
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(BufferDescription&);
    DsResult result;
  };
  // Each case spoils a valid description. Three channels also set blockAlign to 3 * 2 = 6, so that
  // the alignment is not what gets refused; the alignment case does the reverse, with two channels
  // needing 4 while blockAlign stays 2.
  const Case cases[] = {
      {"no bytes", [](BufferDescription& d) { d.bufferBytes = 0; }, DsErrInvalidParam},
      {"less than a frame", [](BufferDescription& d) { d.bufferBytes = 1; }, DsErrInvalidParam},
      {"too large", [](BufferDescription& d) { d.bufferBytes = 0x10000000; }, DsErrInvalidParam},
      {"12 bits", [](BufferDescription& d) { d.format.bitsPerSample = 12; }, DsErrBadFormat},
      {"3 channels", [](BufferDescription& d) { d.format.channels = 3; d.format.blockAlign = 6; }, DsErrBadFormat},
      {"block alignment", [](BufferDescription& d) { d.format.channels = 2; }, DsErrBadFormat},
      {"rate 0", [](BufferDescription& d) { d.format.samplesPerSec = 0; }, DsErrBadFormat},
      {"ADPCM", [](BufferDescription& d) { d.format.formatTag = 2; }, DsErrBadFormat},
      {"16-bit float", [](BufferDescription& d) { d.format.formatTag = WaveFormatFloat; }, DsErrBadFormat},
  };
  for (const Case& c : cases) {
    BufferDescription d = Describe(Mono16, AllControls, 4000);
    c.change(d);
    SoundHandle h;
    EXPECT_EQ(engine.CreateEmpty(d, h), c.result) << c.name;
    EXPECT_TRUE(h.Empty()) << c.name;
    EXPECT_FALSE(engine.LastError().empty()) << c.name;
  }
  EXPECT_EQ(platform.TraceLog().Text(), "");  // nothing was created
}

TEST(EngineBuffer, CopiesShareTheirBytesUntilOneIsWritten) {
  FakePlatform platform;
  SoundEngine engine(platform);
  const std::vector<uint8_t> pattern = {1, 2, 3, 4, 5, 6, 7, 8};
  SoundHandle original = EmptyBuffer(engine, AllControls, 8);
  ASSERT_EQ(original.WriteBuffer(0, pattern), DsOk);
  SoundHandle copy;
  // Describe leaves bufferBytes at 0 here; the copy takes its eight bytes from the original.
  ASSERT_EQ(engine.Duplicate(original, Describe(Mono16, AllControls), copy), DsOk);
  EXPECT_FALSE(copy.SameBuffer(original));
  EXPECT_EQ(Read(copy, 0, 8), pattern);

  // Two nines despite the name: one 16-bit frame.
  const std::vector<uint8_t> ones = {9, 9};
  ASSERT_EQ(copy.WriteBuffer(2, ones), DsOk);
  EXPECT_EQ(Read(original, 0, 8), pattern);
  EXPECT_EQ(Read(copy, 0, 8), (std::vector<uint8_t>{1, 2, 9, 9, 5, 6, 7, 8}));
  // The original is written after the copy, so separation is checked in both directions.
  ASSERT_EQ(original.WriteBuffer(0, ones), DsOk);
  EXPECT_EQ(Read(original, 0, 8), (std::vector<uint8_t>{9, 9, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Read(copy, 0, 8), (std::vector<uint8_t>{1, 2, 9, 9, 5, 6, 7, 8}));

  // Bytes shared from outside are never written through.
  auto outside = std::make_shared<const std::vector<uint8_t>>(pattern);
  SoundHandle shared;
  // The braces give owner, offset and length: 4 bytes from offset 2 of the pattern, which are 3,
  // 4, 5, 6.
  ASSERT_EQ(engine.CreateShared(Describe(Mono16, AllControls), {outside, 2, 4}, "table:x", shared), DsOk);
  EXPECT_EQ(Read(shared, 0, 4), (std::vector<uint8_t>{3, 4, 5, 6}));
  // Offset 0 of this buffer is byte 2 of the outside vector, so a write passing through would turn
  // its 3 and 4 into nines.
  ASSERT_EQ(shared.WriteBuffer(0, ones), DsOk);
  EXPECT_EQ(*outside, pattern);
  EXPECT_EQ(Read(shared, 0, 4), (std::vector<uint8_t>{9, 9, 5, 6}));

  SoundHandle none;
  EXPECT_EQ(engine.Duplicate(none, Describe(Mono16, AllControls), copy), DsErrInvalidCall);
  // 6 + 4 = 10 runs past the 8 bytes of the owner, so the range is refused.
  EXPECT_EQ(engine.CreateShared(Describe(Mono16, AllControls), {outside, 6, 4}, "x", none), DsErrInvalidParam);
}

TEST(EngineBuffer, EveryOperationIsTracedWithTheBufferAndItsSource) {
  FakePlatform platform;
  SoundEngine engine(platform);
  {
    SoundHandle a = EmptyBuffer(engine, AllControls, 4000);
    SoundHandle b;
    auto bytes = std::make_shared<const std::vector<uint8_t>>(100, 0);
    engine.CreateShared(Describe(Mono16, AllControls), {bytes, 0, 100}, "table:bumper", b);
    SoundHandle c;
    engine.Duplicate(b, Describe(Mono16, AllControls), c);
    a.SetVolume(-2000);
    a.SetPan(-300);
    a.SetFrequency(11025);
    a.Play(PlayLooping);
    a.SetCurrentPosition(20);
    a.Stop();
    c.Stop();  // a stop on a buffer that is not playing is traced too
    // A second handle on b3 itself, not a duplicate: it adds no create line and keeps the buffer
    // alive through the reset below.
    SoundHandle alsoC = c;
    c.Reset();  // not the last handle: no release
  }
  // The inner scope has closed, so the releases are in the trace. Locals die in reverse order:
  // alsoC lets go of b3, then b of b2, then a of b1. Reordering the declarations changes the
  // expected text.
  EXPECT_EQ(platform.TraceLog().Text(),
            "0 create b1 empty\n"
            "0 create b2 table:bumper\n"
            "0 create b3 table:bumper\n"
            "0 vol b1 empty -2000\n"
            "0 pan b1 empty -300\n"
            "0 freq b1 empty 11025\n"
            "0 play b1 empty loop=1 vol=-2000 pan=-300 freq=11025\n"
            "0 pos b1 empty 20\n"
            "0 stop b1 empty\n"
            "0 stop b3 table:bumper\n"
            "0 release b3 table:bumper\n"
            "0 release b2 table:bumper\n"
            "0 release b1 empty\n");
}

}  // namespace
}  // namespace zem::test
