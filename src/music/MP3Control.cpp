#include "music/MP3Control.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "input/GameInput.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "sound/Audio.h"

namespace zem {

namespace {

constexpr int BytesPerFrame = 4;  // 16-bit stereo
constexpr uint32_t MusicFlags = CapsVolume | CapsPan | CapsFrequency;
constexpr int RingSeconds = 2;  // of the song at its own rate; the game yields far more often

int32_t RingFrames(const MusicState& m) {
  return static_cast<int32_t>(m.Song.SizeBytes() / BytesPerFrame);
}

// Opens file for streaming as 16-bit stereo at its own rate and learns its exact length; false
// when the file is missing, is not MP3 or holds no frames.
bool OpenDecoder(const std::filesystem::path& file, MusicState& m) {
  mpg123_init();  // a no-op in current libraries, needed by older ones
  int error = MPG123_OK;
  m.Decoder = {mpg123_new(nullptr, &error), MusicDecoderClose{&mpg123_delete}};
  if (!m.Decoder) return false;
  mpg123_handle* decoder = m.Decoder.get();
  mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (mpg123_open_fixed(decoder, file.c_str(), MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
    return false;
  if (mpg123_scan(decoder) != MPG123_OK) return false;
  off_t length = mpg123_length(decoder);
  long rate = 0;
  int channels = 0, encoding = 0;
  if (length <= 0 || mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK) return false;
  if (rate < FrequencyMin || rate > FrequencyMax) return false;
  m.Rate = static_cast<int32_t>(rate);
  m.LengthFrames = length;
  m.Duration = static_cast<double>(length) / static_cast<double>(rate);
  return true;
}

// Fills out with the song's next frames (from WrittenFrames on) and advances WrittenFrames past
// them: decoded sound up to the song's length, silence once the decoder has no more or the length
// is reached. Answers how many bytes of it are sound.
size_t DecodeNext(MusicState& m, std::span<uint8_t> out) {
  const int64_t songLeft = std::max<int64_t>(0, m.LengthFrames - m.WrittenFrames);
  const size_t wanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(out.size()),
                                                              songLeft * BytesPerFrame));
  size_t filled = 0;
  while (!m.DecoderDone && filled < wanted) {
    size_t done = 0;
    int result = mpg123_read(m.Decoder.get(), out.data() + filled, wanted - filled, &done);
    filled += done;
    if (result == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      // A song that changes its rate midway goes silent from there.
      if (mpg123_getformat(m.Decoder.get(), &rate, &channels, &encoding) != MPG123_OK || rate != m.Rate)
        m.DecoderDone = true;
      continue;
    }
    // The end of the file, or an error, or a read that gave nothing: the rest is silence.
    if (result != MPG123_OK || done == 0) m.DecoderDone = true;
  }
  std::fill(out.begin() + static_cast<long>(filled), out.end(), uint8_t{0});
  m.WrittenFrames += static_cast<int64_t>(out.size() / BytesPerFrame);
  return filled;
}

// Takes the decoder back to the song's first frame and decodes one ring's worth into ring, with
// nothing played yet. Answers how many bytes of it are sound: 0 when the song has none or the
// decoder cannot go back.
size_t StartOver(MusicState& m, std::vector<uint8_t>& ring) {
  m.PlayedFrames = 0;
  m.WrittenFrames = 0;
  m.CursorFrame = 0;
  m.RingShift = 0;
  m.DecoderDone = false;
  if (mpg123_seek(m.Decoder.get(), 0, SEEK_SET) < 0) return 0;
  return DecodeNext(m, ring);
}

}  // namespace

bool CloseMusic(Program& p) {
  MusicState& m = p.Music;
  if (m.Song.Empty()) return true;
  bool stopped = m.Song.Stop() == DsOk;
  m = MusicState{};
  p.Platform.Log("music", "close");
  return stopped;
}

bool OpenMusic(Program& p, const std::string& path) {
  std::filesystem::path file = platform::ResolveProgramPath(p.Platform.ProgramFolder(), path);
  if (!CloseMusic(p)) return false;
  if (file.empty() || !p.Sound.Engine) return false;

  // The song is put together aside and becomes the player's only when all of it works.
  MusicState m;
  if (!OpenDecoder(file, m)) return false;
  // A ring of whole quarters, so that PumpMusic refills it a quarter at a time.
  const int64_t ringFrames = (int64_t{m.Rate} * RingSeconds + 3) / 4 * 4;
  auto ring = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(ringFrames) * BytesPerFrame);
  if (StartOver(m, *ring) == 0) return false;

  BufferDescription desc;
  desc.flags = MusicFlags;
  desc.bufferBytes = static_cast<uint32_t>(ring->size());
  desc.format.formatTag = WaveFormatPcm;
  desc.format.channels = 2;
  desc.format.samplesPerSec = static_cast<uint32_t>(m.Rate);
  desc.format.avgBytesPerSec = static_cast<uint32_t>(m.Rate) * BytesPerFrame;
  desc.format.blockAlign = BytesPerFrame;
  desc.format.bitsPerSample = 16;
  // The ring starts over the song's first seconds and is named after the song in the trace.
  SampleBytes bytes;
  bytes.length = ring->size();
  bytes.owner = std::move(ring);
  std::string name = platform::RelativeTraceName(p.Platform.ProgramFolder(), file);
  if (p.Sound.Engine->CreateShared(desc, std::move(bytes), name, m.Song) != DsOk) return false;
  m.Song.SetKind(SoundKind::Music);
  // Full volume, centred, rate 1.0 (the song's own frequency), from the start.
  if (m.Song.SetVolume(VolumeMax) != DsOk || m.Song.SetPan(0) != DsOk ||
      m.Song.SetFrequency(m.Rate) != DsOk || m.Song.SetCurrentPosition(0) != DsOk)
    return false;
  p.Music = std::move(m);
  // From now on every Yield keeps the song going and Shutdown closes it.
  p.MusicYield = PumpMusic;
  p.MusicShutdown = [](Program& q) { CloseMusic(q); };
  p.Platform.Log("music", "open " + name);
  return true;
}

bool PlayMusic(Program& p, bool noWait) {
  MusicState& m = p.Music;
  if (m.Song.Empty()) return false;
  // A song at its end stays there, whether or not a wait has looked at it since it got there.
  if (MusicPosition(p) < m.Duration) {
    if (m.Song.Play(PlayLooping) != DsOk) return false;  // the ring loops; PumpMusic ends the song
    m.Running = true;
    m.CursorTicks = p.Platform.Ticks();
  }
  p.Platform.Log("music", "play");
  if (!noWait) WaitForMusic(p);
  return true;
}

bool RewindMusic(Program& p) {
  MusicState& m = p.Music;
  if (m.Song.Empty()) return false;
  bool ok = m.Song.Stop() == DsOk;
  m.Running = false;
  std::vector<uint8_t> ring(m.Song.SizeBytes());
  ok = StartOver(m, ring) > 0 && m.Song.WriteBuffer(0, ring) == DsOk &&
       m.Song.SetCurrentPosition(0) == DsOk && ok;
  p.Platform.Log("music", "rewind");
  return ok;
}

double MusicPosition(Program& p) {
  MusicState& m = p.Music;
  if (m.Song.Empty()) return 0;
  PumpMusic(p);
  return static_cast<double>(m.PlayedFrames) / static_cast<double>(m.Rate);
}

void PumpMusic(Program& p) {
  MusicState& m = p.Music;
  if (m.Song.Empty() || !m.Running) return;
  int32_t play = 0, write = 0;
  if (m.Song.GetCurrentPosition(play, write) != DsOk) return;
  const int32_t ring = RingFrames(m);
  const int32_t cursor = play / BytesPerFrame;
  const uint32_t now = p.Platform.Ticks();
  // The cursor tells where in the ring it is, the clock how many times it went round since.
  const int64_t moved = (cursor - m.CursorFrame + ring) % ring;
  const int64_t byClock = int64_t{now - m.CursorTicks} * m.Song.GetFrequency() / 1000;
  const int64_t laps = std::max<int64_t>(0, (byClock - moved + ring / 2) / ring);
  m.PlayedFrames += moved + laps * ring;
  m.CursorFrame = cursor;
  m.CursorTicks = now;
  if (m.PlayedFrames > m.WrittenFrames) {
    // The cursor ran past the song's newest frames into old ones: the song has played what the
    // decoder delivered, and its next frame goes where the cursor is.
    m.PlayedFrames = m.WrittenFrames;
    m.RingShift = static_cast<int32_t>(((cursor - m.WrittenFrames) % ring + ring) % ring);
  }
  if (m.PlayedFrames >= m.LengthFrames) {  // the song has ended; it stays open
    m.Song.Stop();
    m.Running = false;
    m.PlayedFrames = m.LengthFrames;
    return;
  }
  // The ring holds the song's frames WrittenFrames - ring .. WrittenFrames; a quarter of it is
  // written again once the cursor has left all of that quarter's old frames behind.
  const int32_t quarter = ring / 4;
  std::vector<uint8_t> bytes;
  while (m.PlayedFrames + ring - m.WrittenFrames >= quarter) {
    const auto at = static_cast<uint32_t>((m.WrittenFrames + m.RingShift) % ring);
    bytes.resize(static_cast<size_t>(quarter) * BytesPerFrame);
    DecodeNext(m, bytes);
    // A quarter that runs past the ring's end goes on at its start.
    const size_t first = static_cast<size_t>(std::min(quarter, ring - static_cast<int32_t>(at))) * BytesPerFrame;
    const std::span<const uint8_t> all(bytes);
    if (m.Song.WriteBuffer(at * BytesPerFrame, all.first(first)) != DsOk) return;
    if (first < bytes.size() && m.Song.WriteBuffer(0, all.subspan(first)) != DsOk) return;
  }
}

void WaitForMusic(Program& p) {
  MusicState& m = p.Music;
  if (m.Song.Empty()) return;
  for (;;) {
    if (MusicPosition(p) >= m.Duration) break;
    Yield(p);
    PollKeyboard(p);
    // Left Ctrl ends the song; its press stays free for whoever polls next.
    if (KeyDown(p, Key::LCtrl) && !p.Keys.KeyHeld[Key::LCtrl]) {
      p.Platform.Log("music", "stop");
      RewindMusic(p);
      m.PlayedFrames = m.LengthFrames;
    }
  }
  p.Platform.Log("music", "end");
}

}  // namespace zem
