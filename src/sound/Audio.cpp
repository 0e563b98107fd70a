#include "sound/Audio.h"

#include <algorithm>
#include <filesystem>

#include "platform/Paths.h"
#include "platform/Platform.h"
#include "program/Program.h"

namespace zem {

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
