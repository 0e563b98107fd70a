#include "elements/SoundSources.h"

#include <algorithm>

#include <cmath>
#include <limits>

#include "game/GameState.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "tables/ElementParams.h"
#include "tables/Table.h"

namespace zem {

namespace {

constexpr int32_t DefaultAmbienceVolume = -500;  // hundredths of a decibel
constexpr int32_t TableSoundFrequency = 22050;   // Hz

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

bool Matches(const SoundSource& s, int x, int y) { return s.X == x && s.Y == y; }

int32_t Saturate(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

SoundHandle CopySound(Program& p, const SoundHandle& h, uint16_t channels) {
  SoundHandle copy;
  if (!h) return copy;
  BufferDescription& desc = p.Sound.Description;
  desc.format = DefaultWaveFormat();
  desc.format.channels = channels;
  desc.format.blockAlign = static_cast<uint16_t>(2 * channels);
  desc.format.avgBytesPerSec = desc.format.blockAlign * desc.format.samplesPerSec;
  desc.format.extraSize = 0;
  desc.bufferBytes = h.SizeBytes();
  desc.flags = SlotFlags;
  if (p.Sound.Engine->Duplicate(h, desc, copy) != DsOk) copy.Reset();
  return copy;
}

// The first source of cell (cx, cy) that is not playing a loop, or nullptr.
SoundSource* IdleSourceAt(Program& p, int cx, int cy) {
  for (SoundSource& s : p.Sources.SoundSources) {
    if (Matches(s, cx, cy) && s.Buffer && s.Buffer.GetStatus() < StatusLooping) return &s;
  }
  return nullptr;
}

// Starts source, of cell (cx, cy) at column x, as the cell's params(16) (StartMode) says.
void StartSource(Program& p, SoundSource& source, float x, int cx, int cy, bool looping,
                 int32_t volume, int32_t frequency, int32_t pan) {
  SoundHandle& buffer = source.Buffer;
  buffer.Stop();
  switch (p.Table.At(cx, cy).params[param::Sounding::StartMode]) {
    case 0:
      if (InRange(volume, VolumeMin, VolumeMax)) buffer.SetVolume(volume);
      if (InRange(frequency, FrequencyMin, FrequencyMax)) buffer.SetFrequency(frequency);
      buffer.SetPan(pan != 0 && InRange(pan, PanLeft, PanRight) ? pan : ColumnPan(x));
      buffer.SetCurrentPosition(0);
      buffer.Play(looping ? PlayLooping : 0);
      break;
    case 1:
      StopSound(p.Game.BallMoveSound);
      p.Game.BallMoveSound = CopySoundMono(p, buffer);
      p.Game.BallMoveSound.SetKind(SoundKind::Effects);  // the ball, whatever the cell's own sound
      if (p.Game.BallMoveSound) p.Game.BallMoveSound.Play(PlayLooping);
      break;
    default:
      break;
  }
}

}  // namespace

int32_t ColumnPan(float x) {
  const double pan = std::nearbyint(static_cast<double>(x) * 167.0 - 3000.0);
  return pan >= PanLeft && pan <= PanRight ? static_cast<int32_t>(pan) : PanLeft - 1;
}

void TriggerSource(Program& p, float x, float y, bool looping, int32_t volume, int32_t frequency,
                   int32_t pan) {
  const int cx = CellOf(x);
  const int cy = CellOf(y);
  // Sources only exist for cells 0..36, so with a source (cx, cy) is a cell.
  if (SoundSource* source = IdleSourceAt(p, cx, cy)) {
    StartSource(p, *source, x, cx, cy, looping, volume, frequency, pan);
  }
}

void RefreshAmbience(Program& p) {
  // The loader lists the option-1 AmbientSound cells in scan order (x outer, y inner); kinds and
  // options never change during play, so the list visits what a scan of the grid would. On most
  // passes every loop is playing: a cell is read only for a source to start.
  for (const CellRef& at : p.Table.AmbienceCells) {
    SoundSource* source = IdleSourceAt(p, at.x, at.y);
    if (source == nullptr) continue;
    const Cell& c = p.Table.At(at.x, at.y);
    int32_t volume = p.Game.AmbienceVolume;
    if (volume == 0) volume = c.soundVolume != 0 ? c.soundVolume : DefaultAmbienceVolume;
    const int32_t frequency =
        Saturate(static_cast<int64_t>(TableSoundFrequency) + c.soundFrequencyOffset);
    StartSource(p, *source, static_cast<float>(at.x), at.x, at.y, true, volume, frequency, 0);
  }
}

void StopDisabledLoops(Program& p) {
  // Only the sources of the option-2 ambience cells listed at load can be concerned; most tables
  // have none, and this runs on every pass.
  const std::vector<CellRef>& cells = p.Table.ConditionalLoopCells;
  if (cells.empty()) return;
  for (SoundSource& s : p.Sources.SoundSources) {
    if (!s.Buffer) continue;
    const bool listed = std::any_of(cells.begin(), cells.end(),
                                    [&s](const CellRef& at) { return at.x == s.X && at.y == s.Y; });
    if (listed && s.Buffer.GetStatus() != 0 && !IsCellActive(p, s.X, s.Y)) s.Buffer.Stop();
  }
}

void StopSourcesAt(Program& p, int16_t x, int16_t y) {
  for (SoundSource& s : p.Sources.SoundSources) {
    if (Matches(s, x, y)) StopSound(s.Buffer);
  }
}

void StopAllSources(Program& p, bool keepAmbience) {
  for (SoundSource& s : p.Sources.SoundSources) {
    if (!s.Buffer) continue;
    if (keepAmbience && p.Table.At(s.X, s.Y).option == 1) continue;
    s.Buffer.Stop();
  }
}

int16_t FindSource(Program& p, int16_t x, int16_t y) {
  // The closing empty entry (X = Y = 0) is no cell's source.
  const std::vector<SoundSource>& list = p.Sources.SoundSources;
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    if (Matches(list[i], x, y)) return static_cast<int16_t>(i);
  }
  return -1;
}

int16_t FindSourceAt(Program& p, float x, float y) {
  // A position off the grid is no cell's (narrowing it to 16 bits could wrap it onto one).
  const int cx = CellOf(x);
  const int cy = CellOf(y);
  if (cx < 0 || cx >= GridSize || cy < 0 || cy >= GridSize) return 0;
  const int16_t found = FindSource(p, static_cast<int16_t>(cx), static_cast<int16_t>(cy));
  return found < 0 ? 0 : found;
}

SoundHandle CopySoundMono(Program& p, const SoundHandle& h) { return CopySound(p, h, 1); }

SoundHandle CopySoundStereo(Program& p, const SoundHandle& h) { return CopySound(p, h, 2); }

std::string SoundKey(std::string_view fileName) {
  return std::string(fileName.substr(0, fileName.find('.')));
}

}  // namespace zem
