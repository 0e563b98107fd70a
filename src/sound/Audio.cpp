#include "sound/Audio.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>

#include "game/GameState.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "program/Program.h"

namespace zem {

namespace {

// What the player is told when no sound output opens: the sound system's reason, in its own
// words without a closing full stop, and what to look at.
std::string NoSoundOutputMessage(std::string reason) {
  while (!reason.empty() && (reason.back() == '.' || std::isspace(static_cast<unsigned char>(reason.back())))) {
    reason.pop_back();
  }
  std::string text = "No sound output could be opened";
  if (!reason.empty()) text += ": " + reason;
  return text + ". Check that a sound server such as PipeWire or PulseAudio is running, and that no "
                "other program holds the sound device.";
}

}  // namespace

void PrepareDescription(Program& p, uint32_t flags) {
  p.Sound.Description.format = DefaultWaveFormat();
  p.Sound.Description.bufferBytes = p.Sound.Description.format.avgBytesPerSec;
  p.Sound.Description.flags = flags;
}

bool CreateFromProgramFile(Program& p, const std::string& name, SoundHandle& slot) {
  const auto& folder = p.Platform.ProgramFolder();
  const auto file = platform::ResolveProgramPath(folder, name);
  if (file.empty()) return false;
  return p.Sound.Engine->CreateFromFile(file, platform::RelativeTraceName(folder, file),
                                        p.Sound.Description, slot) == DsOk;
}

bool CreateFromFolderFile(Program& p, const std::filesystem::path& base, const std::string& name,
                          SoundHandle& slot) {
  const auto file = platform::ResolveProgramPath(base, name);
  if (file.empty()) return false;
  return p.Sound.Engine->CreateFromFile(
             file, platform::RelativeTraceName(p.Platform.ProgramFolder(), file),
             p.Sound.Description, slot) == DsOk;
}

WaveFormat DefaultWaveFormat() {
  WaveFormat format;
  format.formatTag = WaveFormatPcm;
  format.channels = 1;
  format.samplesPerSec = 22050;
  format.bitsPerSample = 16;
  format.blockAlign = format.bitsPerSample / 8;
  format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
  format.extraSize = 0;
  return format;
}

void InitSound(Program& p) {
  p.Sound.Engine = std::make_unique<SoundEngine>(p.Platform);
  std::string reason;
  if (!p.Sound.Engine->Start(reason)) EndProgram(p, ExitAfterFailure, NoSoundOutputMessage(reason));
  PreloadGameSounds(p);
}

void PreloadGameSounds(Program& p) {
  CreateSoundBuffer(p, p.Game.BallMoveSound, "ballmove.wav");
  CreateSoundBuffer(p, p.Game.ScanBeepSound, "ScanBeep.wav");
  CreateSoundBuffer(p, p.Game.FlipperSound, "Flipper.wav");
  CreateSoundBuffer(p, p.Game.ScanWaitSound, "ScanWait.wav");
  CreateSoundBuffer(p, p.Game.ProxBeepSound, "ProxBeep.wav");
}

void CreateSoundBuffer(Program& p, SoundHandle& slot, const std::string& fileName) {
  slot.Reset();
  PrepareDescription(p, SlotFlags);
  if (!CreateFromProgramFile(p, "sounds\\" + fileName, slot)) {
    EndProgram(p, ExitAfterFailure, "CreateSoundBuffer: " + fileName);
  }
}

void StopSound(SoundHandle& handle) {
  if (handle) handle.Stop();
}

void ReleaseSound(SoundHandle& handle) {
  if (!handle) return;
  handle.Stop();
  handle.Reset();
}

}  // namespace zem
