#include "tables/FileOps.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

#include "platform/Paths.h"
#include "shell/Program.h"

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

void DropTableSounds(Program& p) {
  p.Table.TableSounds.clear();
  for (SoundSource& s : p.Sources.SoundSources) ReleaseSound(s.Buffer);
  p.Sources.SoundSources.assign(1, SoundSource{});
  for (DescriptionEntry& d : p.Table.Descriptions) ReleaseSound(d.Buffer);
  p.Table.Descriptions.assign(1, DescriptionEntry{});
}

namespace {

[[noreturn]] void FailLoad(Program& p, const TableError& e) {
  if (e.kind == TableError::Kind::CharacterCode) p.Menu.ArcadeLoop.SetVolume(-5000);
  EndProgram(p, ExitAfterFailure, e.Message());
}

std::shared_ptr<const std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return nullptr;
  in.seekg(0, std::ios::beg);
  auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes->data()), size)) return nullptr;
  return bytes;
}

void RegisterSounds(Program& p) {
  const TableInfo& info = p.Table.Info;
  for (const TableSound& s : info.Sounds) {
    // A name registered already keeps its first sound: lookups by name and the sources' copies
    // then agree on one entry.
    // A sound shorter than one sample cannot be a buffer: it stays unregistered, like a name the
    // table lacks.
    if (s.name.empty() || s.length < 2 || p.Table.TableSounds.contains(s.name)) continue;
    SampleBytes bytes{info.SampleData.owner, info.SampleData.offset + static_cast<size_t>(s.offset),
                      static_cast<size_t>(s.length)};
    SoundHandle handle;
    const DsResult result =
        p.Sound.Engine->CreateShared(TableSoundDescription(p, static_cast<uint32_t>(s.length)),
                                     bytes, "table:" + s.name, handle);
    if (result != DsOk) EndProgram(p, ExitAfterFailure, "CreateSoundBuffer: table:" + s.name);
    p.Table.TableSounds.emplace(s.name, std::move(handle));
  }
}

// The first sound entry of that name, or nullptr.
const TableSound* FindSoundEntry(const TableInfo& info, const std::string& name) {
  for (const TableSound& s : info.Sounds) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

const SoundHandle* RegisteredSound(Program& p, const std::string& name) {
  auto it = p.Table.TableSounds.find(name);
  return it == p.Table.TableSounds.end() ? nullptr : &it->second;
}

// A source's private copy of the table sound `name`: empty when the table has no such sound.
SoundHandle SourceCopy(Program& p, const std::string& name) {
  const TableSound* entry = FindSoundEntry(p.Table.Info, name);
  const SoundHandle* registered = RegisteredSound(p, name);
  SoundHandle copy;
  if (entry == nullptr || registered == nullptr || entry->length <= 0) return copy;
  const DsResult result = p.Sound.Engine->Duplicate(
      *registered, TableSoundDescription(p, static_cast<uint32_t>(entry->length)), copy);
  if (result != DsOk) EndProgram(p, ExitAfterFailure, "CreateSoundBuffer: table:" + name);
  return copy;
}

}  // namespace

void LoadTable(Program& p, const std::string& fileName) {
  TableError error;
  error.fileName = fileName;
  if (!IsPlainTableName(fileName)) {
    error.kind = TableError::Kind::BadName;
    error.what = "the name must be a file inside the tables folder (no path separator, no \"..\")";
    FailLoad(p, error);
  }
  const std::filesystem::path path =
      platform::ResolveProgramPath(p.Platform.ProgramFolder(), "tables\\" + fileName);
  auto bytes = ReadWholeFile(path);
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
  DeriveTableState(p);
  BuildDescriptionList(p);
}

void DeriveTableState(Program& p) {
  TableState& t = p.Table;
  GameState& g = p.Game;
  DerivedGrid d = DeriveGrid(t.Cells);
  t.Rules = std::move(d.Rules);
  t.Copiers = std::move(d.Copiers);
  t.AndGates = std::move(d.AndGates);
  t.Sensors = std::move(d.Sensors);
  t.KeySwitches = std::move(d.KeySwitches);
  if (d.Lock) {
    t.LockReleaseVar = d.LockReleaseVar;
    t.LockReleaseValue = d.LockReleaseValue;
    t.LockCounterVar = d.LockCounterVar;
  }
  for (int i = 0; i < KeyPairCount; ++i) {
    if (d.KeyPairs[i]) g.KeyPairs[i] = *d.KeyPairs[i];
  }
  if (d.Start) {
    g.StartX = g.BallX = d.Start->x;
    g.StartY = g.BallY = d.Start->y;
    if (d.StartAngle) g.StartAngle = *d.StartAngle;
    g.BallAngle = g.StartAngle;
  }

  // Every source is a private copy of its cell's sound; the list ends with one empty entry.
  for (SoundSource& s : p.Sources.SoundSources) ReleaseSound(s.Buffer);
  p.Sources.SoundSources.clear();
  p.Sources.SoundSources.reserve(d.Sources.size() + 1);
  for (DerivedGrid::SourceCell& cell : d.Sources) {
    SoundSource s;
    s.X = cell.x;
    s.Y = cell.y;
    s.Buffer = SourceCopy(p, cell.soundName);
    s.Name = std::move(cell.soundName);
    p.Sources.SoundSources.push_back(std::move(s));
  }
  p.Sources.SoundSources.emplace_back();

  g.NewGameRecord = PlayerRecord{};
  g.NewGameRecord.BallsLeft = static_cast<uint8_t>(t.Info.BallsPerGame - 1);
  g.NewGameRecord.OverLimit = False16;
}

void BuildDescriptionList(Program& p) {
  TableState& t = p.Table;
  for (DescriptionEntry& d : t.Descriptions) ReleaseSound(d.Buffer);
  t.Descriptions.assign(1, DescriptionEntry{});
  for (const TableSound& s : t.Info.Sounds) {
    if (s.name.compare(0, 5, "desc_") != 0) continue;
    DescriptionEntry entry;
    entry.Name = s.name;
    const SoundHandle* registered = RegisteredSound(p, s.name);
    if (registered != nullptr && s.length > 0) {
      const uint32_t length = static_cast<uint32_t>(s.length);
      SoundHandle copy;
      if (p.Sound.Engine->CreateEmpty(TableSoundDescription(p, length), copy) != DsOk) {
        EndProgram(p, ExitAfterFailure, "CreateSoundBuffer: table:" + s.name);
      }
      // A sound shorter than the silence is all silence.
      const uint32_t spoken = length > DescriptionSilenceBytes ? length - DescriptionSilenceBytes : 0;
      const uint32_t available = std::min(spoken, registered->SizeBytes());
      std::vector<uint8_t> bytes;
      if (available > 0 && registered->ReadBuffer(0, available, bytes) == DsOk) {
        copy.WriteBuffer(0, bytes);
      }
      entry.Buffer = std::move(copy);
    }
    t.Descriptions.push_back(std::move(entry));
  }
}

}  // namespace zem
