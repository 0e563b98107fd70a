#include "sound/MP3Control.h"

#include <mpg123.h>

#include <limits>
#include <memory>
#include <vector>

#include "platform/Paths.h"
#include "shell/Initialization.h"
#include "shell/Program.h"

namespace zem {

namespace {

constexpr int BytesPerFrame = 4;  // 16-bit stereo
constexpr uint32_t MusicFlags = CapsVolume | CapsPan | CapsFrequency;

struct DecodedSong {
  std::vector<uint8_t> pcm;  // interleaved 16-bit stereo, native (little-endian) order
  long rate = 0;             // frames per second
};

// Decodes the whole file into 16-bit stereo at the file's own rate; false when the file is
// missing, is not MP3, changes its rate midway, or holds no sound at all.
bool DecodeMp3(const std::filesystem::path& file, DecodedSong& song) {
  mpg123_init();  // a no-op in current libraries, needed by older ones
  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> decoder(mpg123_new(nullptr, &error),
                                                                   &mpg123_delete);
  if (!decoder) return false;
  mpg123_param(decoder.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (mpg123_open_fixed(decoder.get(), file.c_str(), MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
    return false;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(decoder.get(), &song.rate, &channels, &encoding) != MPG123_OK) return false;

  std::vector<unsigned char> chunk(1 << 16);
  for (;;) {
    size_t done = 0;
    int result = mpg123_read(decoder.get(), chunk.data(), chunk.size(), &done);
    song.pcm.insert(song.pcm.end(), chunk.begin(), chunk.begin() + static_cast<long>(done));
    if (song.pcm.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    if (result == MPG123_DONE) break;
    if (result == MPG123_NEW_FORMAT) {
      long rate = 0;
      if (mpg123_getformat(decoder.get(), &rate, &channels, &encoding) != MPG123_OK ||
          rate != song.rate)
        return false;
      continue;
    }
    if (result != MPG123_OK) return false;
  }
  song.pcm.resize(song.pcm.size() - song.pcm.size() % BytesPerFrame);
  return !song.pcm.empty() && song.rate >= FrequencyMin && song.rate <= FrequencyMax;
}

void ForgetSong(MusicState& m) {
  m.Song.Reset();
  m.Rate = 0;
  m.Duration = 0;
  m.Running = false;
  m.PositionOverride = -1;
}

}  // namespace

bool CloseMusic(Program& p) {
  MusicState& m = p.Music;
  if (m.Song.Empty()) return true;
  bool stopped = m.Song.Stop() == DsOk;
  ForgetSong(m);
  p.Platform.Log("music", "close");
  return stopped;
}

bool OpenMusic(Program& p, const std::string& path) {
  std::filesystem::path file = platform::ResolveProgramPath(p.Platform.ProgramFolder(), path);
  if (!CloseMusic(p)) return false;
  if (file.empty() || !p.Sound.Engine) return false;

  // Decoding happens here, on the game thread, before anything reaches the mixer.
  DecodedSong song;
  if (!DecodeMp3(file, song)) return false;

  BufferDescription desc;
  desc.flags = MusicFlags;
  desc.bufferBytes = static_cast<uint32_t>(song.pcm.size());
  desc.format.formatTag = WaveFormatPcm;
  desc.format.channels = 2;
  desc.format.samplesPerSec = static_cast<uint32_t>(song.rate);
  desc.format.avgBytesPerSec = static_cast<uint32_t>(song.rate) * BytesPerFrame;
  desc.format.blockAlign = BytesPerFrame;
  desc.format.bitsPerSample = 16;
  SampleBytes bytes;
  bytes.length = song.pcm.size();
  bytes.owner = std::make_shared<const std::vector<uint8_t>>(std::move(song.pcm));
  std::string name = platform::RelativeTraceName(p.Platform.ProgramFolder(), file);

  MusicState& m = p.Music;
  if (p.Sound.Engine->CreateShared(desc, std::move(bytes), name, m.Song) != DsOk) {
    ForgetSong(m);
    return false;
  }
  m.Rate = static_cast<int32_t>(song.rate);
  m.Duration = static_cast<double>(desc.bufferBytes) / (static_cast<double>(m.Rate) * BytesPerFrame);
  // Full volume, centred, rate 1.0 (the song's own frequency), from the start.
  if (m.Song.SetVolume(VolumeMax) != DsOk || m.Song.SetPan(0) != DsOk ||
      m.Song.SetFrequency(m.Rate) != DsOk || m.Song.SetCurrentPosition(0) != DsOk) {
    ForgetSong(m);
    return false;
  }
  p.Platform.Log("music", "open " + name);
  return true;
}

bool PlayMusic(Program& p, bool noWait) {
  MusicState& m = p.Music;
  if (m.Song.Empty()) return false;
  // A song at its end stays there, whether or not a wait has looked at it since it got there.
  if (MusicPosition(p) < m.Duration) {
    if (m.Song.Play(0) != DsOk) return false;
    m.Running = true;
  }
  p.Platform.Log("music", "play");
  if (!noWait) WaitForMusic(p);
  return true;
}

bool RewindMusic(Program& p) {
  MusicState& m = p.Music;
  if (m.Song.Empty()) return false;
  bool ok = m.Song.Stop() == DsOk && m.Song.SetCurrentPosition(0) == DsOk;
  m.Running = false;
  m.PositionOverride = -1;
  p.Platform.Log("music", "rewind");
  return ok;
}

double MusicPosition(Program& p) {
  MusicState& m = p.Music;
  if (m.Song.Empty()) return 0;
  if (m.PositionOverride >= 0) return m.PositionOverride;
  int32_t play = 0, write = 0;
  if (m.Song.GetCurrentPosition(play, write) != DsOk) return 0;
  // The song has ended when its voice stopped by itself (the mixer has put the cursor back at 0).
  if (m.Running && (m.Song.GetStatus() & StatusPlaying) == 0) {
    m.Running = false;
    m.PositionOverride = m.Duration;
    return m.Duration;
  }
  return static_cast<double>(play) / (static_cast<double>(m.Rate) * BytesPerFrame);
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
      m.PositionOverride = m.Duration;
    }
  }
  p.Platform.Log("music", "end");
}

}  // namespace zem
