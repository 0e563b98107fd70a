#include "tables/FileOps.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

#include "platform/Paths.h"
#include "platform/Platform.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"
#include "tables/Table.h"

namespace zem {

namespace {

constexpr uint32_t DescriptionSilenceBytes = 3000;

// The description every table sound is created with: PCM mono 22,050 Hz 16-bit, frequency, pan
// and volume control.
BufferDescription& TableSoundDescription(Program& p, uint32_t bytes) {
  BufferDescription& desc = p.Sound.Description;
  desc.format = DefaultWaveFormat();
  desc.flags = SlotFlags;
  desc.bufferBytes = bytes;
  return desc;
}

}  // namespace

namespace {

// Releases every source's buffer and leaves the list with its single closing empty entry.
void ResetSourceList(Program& p) {
  for (SoundSource& s : p.Sources.SoundSources) ReleaseSound(s.Buffer);
  p.Sources.SoundSources.assign(1, SoundSource{});
}

// Releases every description's buffer and leaves the list with its placeholder entry 0.
void ResetDescriptionList(Program& p) {
  for (DescriptionEntry& d : p.Table.Descriptions) ReleaseSound(d.Buffer);
  p.Table.Descriptions.assign(1, DescriptionEntry{});
}

}  // namespace

void DropTableSounds(Program& p) {
  p.Table.TableSounds.clear();
  ResetSourceList(p);
  ResetDescriptionList(p);
}

namespace {

[[noreturn]] void FailLoad(Program& p, const TableError& e) {
  if (e.kind == TableError::Kind::CharacterCode) p.Menu.ArcadeLoop.SetVolume(-5000);
  EndProgram(p, ExitAfterFailure, e.ShownMessage());
}

void RegisterSounds(Program& p) {
  const TableInfo& info = p.Table.Info;
  // A name is the sound of its first entry: a later entry of a taken name is skipped, so lookups
  // by name, the sources' copies and the description list agree on one entry. A sound shorter
  // than one sample cannot be a buffer: it stays unregistered, like a name the table lacks.
  std::vector<bool> skip(info.Sounds.size(), false);
  for (const SkippedSound& s : SkippedSounds(info)) skip[s.entry] = true;
  for (size_t i = 0; i < info.Sounds.size(); ++i) {
    const TableSound& s = info.Sounds[i];
    if (s.name.empty() || skip[i]) continue;
    SampleBytes bytes{info.SampleData.owner, info.SampleData.offset + static_cast<size_t>(s.offset),
                      static_cast<size_t>(s.length)};
    SoundHandle handle;
    const DsResult result =
        p.Sound.Engine->CreateShared(TableSoundDescription(p, static_cast<uint32_t>(s.length)),
                                     bytes, "table:" + s.name, handle);
    if (result != DsOk) EndProgram(p, ExitAfterFailure, CreateSoundBufferMessage("table:" + s.name));
    p.Table.TableSounds.emplace(s.name, std::move(handle));
  }
}

const SoundHandle* RegisteredSound(Program& p, const std::string& name) {
  auto it = p.Table.TableSounds.find(name);
  return it == p.Table.TableSounds.end() ? nullptr : &it->second;
}

// A source's private copy of the table sound `name` (the bytes of its name's first entry): empty
// when the table has no such sound.
SoundHandle SourceCopy(Program& p, const std::string& name) {
  const SoundHandle* registered = RegisteredSound(p, name);
  SoundHandle copy;
  if (registered == nullptr) return copy;
  const DsResult result = p.Sound.Engine->Duplicate(
      *registered, TableSoundDescription(p, registered->SizeBytes()), copy);
  if (result != DsOk) EndProgram(p, ExitAfterFailure, CreateSoundBufferMessage("table:" + name));
  return copy;
}

}  // namespace

TableStart LoadTable(Program& p, const std::string& fileName) {
  TableError error;
  error.fileName = fileName;
  if (!IsPlainTableName(fileName)) {
    error.kind = TableError::Kind::BadName;
    error.what = "the name must be a file inside the tables folder (no path separator, no \"..\")";
    FailLoad(p, error);
  }
  const std::filesystem::path path =
      p.Table.TablesFolder.empty()
          ? platform::ResolveProgramPath(p.Platform.ProgramFolder(), "tables\\" + fileName)
          : platform::ResolveProgramPath(p.Table.TablesFolder, fileName);
  auto bytes = ReadTableBytes(path);
  p.Platform.FileRead(path, bytes.get());
  if (!bytes) {
    error.kind = TableError::Kind::CannotOpen;
    error.what = "the file cannot be read (" + path.string() + ")";
    FailLoad(p, error);
  }
  ParseResult parsed = ParseTable(std::move(bytes), fileName);
  if (auto* e = std::get_if<TableError>(&parsed)) FailLoad(p, *e);
  ParsedTable& table = std::get<ParsedTable>(parsed);

  DropTableSounds(p);
  p.Table.FileName = fileName;
  p.Table.Info = std::move(table.Info);
  p.Table.Cells = std::move(table.Cells);
  RegisterSounds(p);
  if (p.Table.Info.title.empty()) p.Table.Info.title = fileName;
  TableStart start = DeriveTableState(p);
  BuildDescriptionList(p);
  return start;
}

TableStart DeriveTableState(Program& p) {
  TableState& t = p.Table;
  DerivedGrid d = DeriveGrid(t.Cells);
  t.Rules = std::move(d.Rules);
  t.Copiers = std::move(d.Copiers);
  t.AndGates = std::move(d.AndGates);
  t.Sensors = std::move(d.Sensors);
  t.KeySwitches = std::move(d.KeySwitches);
  t.Gates.clear();
  t.RemoteTriggers.clear();
  t.AmbienceCells.clear();
  t.ConditionalLoopCells.clear();
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      const Cell& c = t.At(x, y);
      const CellRef at{static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
      if (c.Is(CellKind::Gate)) t.Gates.push_back(at);
      if (c.Is(CellKind::AmbientSound) && c.option == 1) t.AmbienceCells.push_back(at);
      if (c.Is(CellKind::AmbientSound) && c.option == 2) t.ConditionalLoopCells.push_back(at);
      if ((c.autoMode == 0 && c.autoFlagVar != 0) || (c.autoMode == 1 && c.autoCountVar != 0)) {
        t.RemoteTriggers.push_back(at);
      }
    }
  }
  if (d.Lock) {
    t.LockReleaseVar = d.LockReleaseVar;
    t.LockReleaseValue = d.LockReleaseValue;
    t.LockCounterVar = d.LockCounterVar;
  }
  // Every source is a private copy of its cell's sound; the list ends with one empty entry.
  ResetSourceList(p);
  std::vector<SoundSource> sources;
  sources.reserve(d.Sources.size() + 1);
  for (DerivedGrid::SourceCell& cell : d.Sources) {
    SoundSource s;
    s.X = cell.x;
    s.Y = cell.y;
    s.Buffer = SourceCopy(p, cell.soundName);
    // An ambience cell's sound is ambience, whatever else of the table plays the same sample.
    s.Buffer.SetKind(t.At(cell.x, cell.y).Is(CellKind::AmbientSound) ? SoundKind::Ambience : SoundKind::Effects);
    s.Name = std::move(cell.soundName);
    sources.push_back(std::move(s));
  }
  sources.emplace_back();
  p.Sources.SoundSources = std::move(sources);
  return TableStart{d.KeyPairs, d.Start, d.StartAngle};
}

void BuildDescriptionList(Program& p) {
  TableState& t = p.Table;
  ResetDescriptionList(p);
  for (const TableSound& s : t.Info.Sounds) {
    if (s.name.compare(0, 5, "desc_") != 0) continue;
    DescriptionEntry entry;
    entry.Name = s.name;
    const SoundHandle* registered = RegisteredSound(p, s.name);
    if (registered != nullptr) {
      uint32_t length = registered->SizeBytes();  // the name's first entry
      // A sound shorter than the silence is all silence.
      const uint32_t spoken = length > DescriptionSilenceBytes ? length - DescriptionSilenceBytes : 0;
      std::vector<uint8_t> bytes;
      const bool read = spoken > 0 && registered->ReadBuffer(0, spoken, bytes) == DsOk;
      // At a speech rate other than 1x the spoken part is stretched; the silence after it stays.
      SampleBytes atRate;
      if (read && p.Sound.Speech.RateTenths != NormalSpeechRate) {
        const size_t size = bytes.size();
        atRate = SpeechAtRate(p.Sound.Speech, {}, registered->Format(),
                              {std::make_shared<std::vector<uint8_t>>(std::move(bytes)), 0, size});
        length = static_cast<uint32_t>(atRate.length) + DescriptionSilenceBytes;
      }
      SoundHandle copy;
      if (p.Sound.Engine->CreateEmpty(TableSoundDescription(p, length), copy) != DsOk) {
        EndProgram(p, ExitAfterFailure, CreateSoundBufferMessage("table:" + s.name));
      }
      copy.SetKind(SoundKind::Speech);  // a description is spoken
      if (atRate.owner) {
        copy.WriteBuffer(0, {atRate.owner->data() + atRate.offset, atRate.length});
      } else if (read) {
        copy.WriteBuffer(0, bytes);
      }
      entry.Buffer = std::move(copy);
    }
    t.Descriptions.push_back(std::move(entry));
  }
}

}  // namespace zem
