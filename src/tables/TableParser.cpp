// The pure side of FileOps: a table file's bytes to the model, and what the grid derives.
#include "tables/FileOps.h"

#include <cstring>
#include <fstream>
#include <map>
#include <type_traits>
#include <utility>

#include "program/Common.h"
#include "tables/CellFields.h"
#include "tables/ElementParams.h"
#include "tables/HeaderFields.h"

namespace zem {

namespace {

// The position in the list is the kind number, since KindName indexes straight into it: 0 is
// "Empty" and 2 is "Kicker". A new kind must take the same place here as in CellKind, or every
// later name shifts.
constexpr std::string_view KindNames[KindCount] = {
    "Empty",   "Wall",       "Kicker",    "Bumper",      "OneWay",      "Calculator", "Letter",
    "Gate",    "BallLock",   "AmbientSound", "SoundControl", "Award",   "FlipperZone", "Teleport",
    "BallStart", "Rule",     "Copier",    "AndGate",     "Sensor",      "Drain",      "Multiplier",
    "Delay",   "KeySwitch",  "ParamWriter", "BallHold",
};

// Gives an empty text when there is neither a cell nor a field, which Message uses to decide on
// its brackets. Cell 3, 4 with field params and index 1 gives "cell (3, 4) field params(1)"; a
// negative index leaves the last bracket out.
std::string CellText(const TableRef& where) {
  std::string text;
  if (where.x >= 0) {
    text = "cell (" + std::to_string(where.x) + ", " + std::to_string(where.y) + ")";
  }
  if (!where.field.empty()) {
    if (!text.empty()) text += " ";
    text += "field " + std::string(where.field);
    if (where.fieldIndex >= 0) text += "(" + std::to_string(where.fieldIndex) + ")";
  }
  return text;
}

// One field of the file, by its type; label names it in messages.
void ReadField(TableReader& r, std::string_view label, uint8_t& v) { v = r.U8(label); }
void ReadField(TableReader& r, std::string_view label, int16_t& v) { v = r.I16(label); }
void ReadField(TableReader& r, std::string_view label, int32_t& v) { v = r.I32(label); }
void ReadField(TableReader& r, std::string_view label, float& v) { v = r.F32(label); }
void ReadField(TableReader& r, std::string_view label, std::string& v) { v = ReadTableString(r, label); }
// Declared ahead of the array template so that the template can see it for arrays of groups, while
// its body below needs the template for a group's own arrays.
void ReadField(TableReader& r, std::string_view label, TableReserved::Group& g);
// The file holds no count for these arrays. N comes from the model's type, so changing an array's
// size there changes the file layout.
template <class T, size_t N>
void ReadField(TableReader& r, std::string_view label, std::array<T, N>& list) {
  for (T& v : list) ReadField(r, label, v);
}
void ReadField(TableReader& r, std::string_view label, TableReserved::Group& g) {
  ReadField(r, label, g.values);
  ReadField(r, label, g.shorts);
}
void ReadField(TableReader& r, std::string_view label, std::span<int32_t> list) {
  for (int32_t& v : list) ReadField(r, label, v);
}
// The two columns are interleaved in the file: sound[0], sound2[0], sound[1], sound2[1] and so on.
// Reading one whole column first would put the names in the wrong places.
void ReadField(TableReader& r, std::string_view, KindSoundColumns<std::array<std::string, KindSoundCount>> kinds) {
  for (int k = 0; k < KindSoundCount; ++k) {
    ReadField(r, "KindSound", kinds.sound[k]);
    ReadField(r, "KindSound2", kinds.sound2[k]);
  }
}
void ReadField(TableReader& r, std::string_view, std::array<Word, WordCount>& words) {
  for (Word& w : words) {
    VisitWordFields(w, [&r](const HeaderField& f, auto& field) { ReadField(r, f.Label(), field); });
  }
}
// The upper index S, then entries 0..S when S >= 1.
void ReadField(TableReader& r, std::string_view label, std::vector<TableSound>& sounds) {
  const int16_t upper = r.I16(label);
  if (upper < 0) {
    r.Fail(TableError::Kind::NegativeCount, "the sound upper index S is negative", label, upper);
  }
  // S = 0 stands for no sounds at all, not for one, so the smallest list that can be stored has
  // two entries (S = 1).
  if (upper < 1) return;
  sounds.resize(static_cast<size_t>(upper) + 1);
  for (TableSound& s : sounds) {
    VisitSoundFields(s, [&r](const HeaderField& f, auto& field) { ReadField(r, f.Label(), field); });
  }
}

// The header, each field checked as it is read where the model relies on it.
void ReadHeader(TableReader& r, TableInfo& info) {
  // The visitor sets the order of the fields, and WriteTable walks the same one, so the two sides
  // stay in step. The checks below are picked by field type first and name second: a field that
  // changes its type or name drops out of its check without a compile error.
  VisitHeaderFields(info, [&r](const HeaderField& f, auto& field) {
    ReadField(r, f.Label(), field);
    using T = std::remove_reference_t<decltype(field)>;
    if constexpr (std::is_same_v<T, int32_t>) {
      // ParseOrThrow turns U into a block size by casting to size_t and adding 1, so U = -5 would
      // become a huge size. The check applies even when the table has no sounds.
      if (f.name == "sampleUpper" && field < 0) {
        r.Fail(TableError::Kind::NegativeCount, "the sample data upper bound U is negative",
               f.Label(), field);
      }
    } else if constexpr (std::is_same_v<T, uint8_t>) {
      if (f.name == "BallsPerGame" && field == 0) {
        r.Fail(TableError::Kind::NoBalls, "BallsPerGame is 0 (a game needs at least one ball)",
               f.Label(), 0);
      }
    }
  });
}

void ReadCell(TableReader& r, Cell& c) {
  VisitCellFields(c, [&r](std::string_view name, auto& field) { ReadField(r, name, field); });
}

// The checks the derived state relies on, made before anything is installed.
void CheckCell(const TableReader& r, const Cell& c) {
  // DeriveGrid uses this number as an index into KeyPairs. For other kinds the same slot of params
  // can hold anything, so the range counts only together with the kind.
  const int32_t keyPair = c.params[param::FlipperZone::KeyPair];
  if (c.Is(CellKind::FlipperZone) && (keyPair < 0 || keyPair >= KeyPairCount)) {
    r.Fail(TableError::Kind::KeyPairRange, "a FlipperZone's key pair is outside 0..16",
           "params", keyPair, param::FlipperZone::KeyPair);
  }
  const int32_t heading = c.params[param::BallStart::Heading];
  // Heading 8 passes unchecked because DeriveGrid sets no angle for it. By the formula in the
  // message, -1 gives 0 and 14 gives 240, which both fit a byte, while 15 gives 256 and is
  // refused.
  if (c.Is(CellKind::BallStart) && heading != 8) {
    const int64_t angle = StartHeading(c);
    if (angle < 0 || angle > 255) {
      r.Fail(TableError::Kind::HeadingRange,
             "a BallStart's heading 16 * params(1) + 16 = " + std::to_string(angle) +
                 " is outside 0..255",
             "params", heading, param::BallStart::Heading);
    }
  }
}

// Reads in file order: header, cells, then the sample block. The file pointer must not be null,
// and any failed check leaves by a thrown TableError, so a half-filled table is never returned.
ParsedTable ParseOrThrow(std::shared_ptr<const std::vector<uint8_t>> file,
                         const std::string& fileName) {
  ParsedTable t;
  TableInfo& info = t.Info;
  TableReader r(*file, fileName);

  ReadHeader(r, info);

  // The file stores the grid column by column, but the model's index runs along x first. The
  // second cell read is (0, 1) and goes to index GridSize, not to index 1.
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      // Set before the cell is read, so that an error in any of its fields names this cell.
      r.AtCell(x, y);
      Cell& c = t.Cells[static_cast<size_t>(x + GridSize * y)];
      ReadCell(r, c);
      CheckCell(r, c);
    }
  }
  // Back to no cell: CellText leaves the cell out when x is negative, so errors in the sample
  // block don't blame the last cell.
  r.AtCell(-1, -1);

  if (!info.Sounds.empty()) {
    const size_t blockBytes = static_cast<size_t>(info.SampleUpper) + 1;
    // Taken before the call to Bytes, which moves the position past the block.
    const size_t start = r.Position();
    // The returned view is not needed. The call proves that the whole block is in the file, or
    // fails.
    r.Bytes(blockBytes, "sample data");
    // The samples are not copied: the model shares ownership of the file's bytes and remembers
    // where the block starts.
    info.SampleData = SampleBytes{file, start, blockBytes};
    for (const TableSound& s : info.Sounds) {
      if (s.name.empty()) continue;  // never registered, never played
      // Summed in 64 bits, because an offset and a length near the 32-bit limit would overflow. In
      // a block of 100 bytes, offset 90 with length 10 ends at 100 and is accepted; length 11 is
      // refused.
      const int64_t end = static_cast<int64_t>(s.offset) + s.length;
      if (s.offset < 0 || s.length < 0 || end > static_cast<int64_t>(blockBytes)) {
        r.Fail(TableError::Kind::SoundOutside,
               "the bytes of sound \"" + s.name + "\" (offset " + std::to_string(s.offset) +
                   ", length " + std::to_string(s.length) +
                   ") lie outside the sample block of " + std::to_string(blockBytes) + " bytes",
               "Sounds", s.offset);
      }
    }
  }
  t.File = std::move(file);
  t.Skipped = SkippedSounds(info);
  return t;
}

}  // namespace

// An unknown kind gives an empty name instead of reading outside the list.
std::string_view KindName(int16_t kind) {
  return kind >= 0 && kind < KindCount ? KindNames[kind] : std::string_view{};
}

// Returns null on any failure. An empty file is not a failure here: it gives an empty vector, and
// the parser then reports that the file ends early.
std::shared_ptr<const std::vector<uint8_t>> ReadTableBytes(const std::filesystem::path& path) {
  // A folder opens as a stream that claims the largest size there is: only regular files are read.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return nullptr;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
  // The size was taken before the file was opened, so a file that has shrunk since then makes the
  // read fail instead of leaving zeros at the end.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size))) {
    return nullptr;
  }
  return bytes;
}

// The bracket opens with the cell or, without one, with the value, and closes only if one of them
// was written. Both together end like "(cell (3, 4) field params(1), value 17)"; a value alone
// gives "(value 17)".
std::string TableError::Message() const {
  std::string text = "Table \"" + fileName + "\": " + what;
  const std::string cell = CellText(where);
  if (!cell.empty()) text += " (" + cell;
  if (hasValue) text += std::string(cell.empty() ? " (" : ", ") + "value " + std::to_string(value);
  if (!cell.empty() || hasValue) text += ")";
  return text;
}

// Pairs the detailed text of Message with a plain sentence chosen by kind. Kinds without a case
// keep the sentence about a damaged file.
platform::Message TableError::ShownMessage() const {
  const char* spoken = "The table file is damaged, and the game must end.";
  switch (kind) {
    case Kind::BadName:
      spoken = "That table name leaves the tables folder, and the game must end.";
      break;
    case Kind::CannotOpen:
      spoken = "The table file cannot be read, and the game must end.";
      break;
    case Kind::IndexRange:
      spoken = "The table is broken, and the game must end.";
      break;
    default:
      break;
  }
  return {Message(), spoken, platform::MessageTopic::Game};
}

TableReader::TableReader(std::span<const uint8_t> bytes, std::string fileName)
    : bytes_(bytes), fileName_(std::move(fileName)) {}

// Always throws, so the code after a call can rely on the check that guarded it. The place comes
// from the last AtCell.
void TableReader::Fail(TableError::Kind kind, std::string what, std::string_view field,
                       int64_t value, int fieldIndex) const {
  TableError e;
  e.kind = kind;
  e.fileName = fileName_;
  e.what = std::move(what);
  e.where = TableRef{x_, y_, field, fieldIndex};
  e.value = value;
  // Need has no value to report and passes 0 as a filler, which must not show up in the message.
  e.hasValue = kind != TableError::Kind::EndsEarly;
  throw e;
}

const uint8_t* TableReader::Need(size_t n, std::string_view field) {
  // Compares with the bytes that are left, because pos_ + n could wrap for a huge n. The
  // subtraction can't wrap, since pos_ moves only after this test has passed.
  if (bytes_.size() - pos_ < n) {
    Fail(TableError::Kind::EndsEarly,
         "the file ends early, at byte " + std::to_string(bytes_.size()), field, 0);
  }
  const uint8_t* at = bytes_.data() + pos_;
  pos_ += n;
  return at;
}

// Low byte first: 34 12 in hex is 0x1234, and FF FF is -1.
int16_t TableReader::I16(std::string_view field) {
  const uint8_t* b = Need(2, field);
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}

// Each byte is widened to unsigned before its shift; a top byte of 128 or more shifted as an int
// would run into the sign bit.
int32_t TableReader::I32(std::string_view field) {
  const uint8_t* b = Need(4, field);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) |
                              (static_cast<uint32_t>(b[3]) << 24));
}

uint8_t TableReader::U8(std::string_view field) { return *Need(1, field); }

// Copies the bit pattern instead of converting the number, so the writer can give back the same
// four bytes.
float TableReader::F32(std::string_view field) {
  const uint32_t bits = static_cast<uint32_t>(I32(field));
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::span<const uint8_t> TableReader::Bytes(size_t n, std::string_view field) {
  return {Need(n, field), n};
}

// A 16-bit count, then one 16-bit code per character, so "abc" takes 8 bytes. A zero or negative
// count is an empty string with no codes after it.
std::string ReadTableString(TableReader& file, std::string_view field) {
  const int16_t count = file.I16(field);
  if (count <= 0) return {};
  std::string text(static_cast<size_t>(count), '\0');
  // Each code is checked as it is read: a bad code is reported even when the count runs past
  // the end of the file.
  for (size_t i = 0; i < text.size(); ++i) {
    const int16_t code = file.I16(field);
    if (code < 0 || code > 255) {
      file.Fail(TableError::Kind::CharacterCode,
                "character code " + std::to_string(code) + " is outside 0..255", field, code);
    }
    text[i] = static_cast<char>(code);
  }
  return text;
}

std::string SkippedSound::Why() const {
  if (reason == Reason::NameTaken) return "the name is taken by entry " + std::to_string(takenBy);
  return std::to_string(length) + (length == 1 ? " byte" : " bytes") + ", shorter than one sample";
}

// The first entry with a name holds it, even when that entry is itself too short. With "a" of 1
// byte at entry 0 and "a" of 100 bytes at entry 1, both are skipped: the first as TooShort, the
// second as NameTaken by 0.
std::vector<SkippedSound> SkippedSounds(const TableInfo& info) {
  std::vector<SkippedSound> skipped;
  // The keys are views of the names inside info, so info.Sounds must not change while the map is
  // in use.
  std::map<std::string_view, size_t> firstEntry;
  for (size_t i = 0; i < info.Sounds.size(); ++i) {
    const TableSound& s = info.Sounds[i];
    if (s.name.empty()) continue;
    const auto [first, isFirst] = firstEntry.emplace(s.name, i);
    if (!isFirst) {
      skipped.push_back({i, s.name, SkippedSound::Reason::NameTaken, first->second, s.length});
    } else if (s.length < 2) {
      skipped.push_back({i, s.name, SkippedSound::Reason::TooShort, 0, s.length});
    }
  }
  return skipped;
}

// Turns the parser's TableError into a returned value. Other exceptions, such as a failed
// allocation, still pass through to the caller.
ParseResult ParseTable(std::shared_ptr<const std::vector<uint8_t>> bytes,
                       const std::string& fileName) {
  try {
    return ParseOrThrow(std::move(bytes), fileName);
  } catch (TableError& e) {
    return std::move(e);
  }
}

bool IsPlainTableName(std::string_view name) {
  // Two dots are refused anywhere in the name, so "a..b" fails as well as "..".
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  return name.find_first_of("/\\:") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Cells are visited column by column, which fixes the order of the lists. Where the result has
// room for one only, as for Lock, Start or a given key pair, the last cell visited wins.
DerivedGrid DeriveGrid(const Grid& cells) {
  DerivedGrid d;
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      const Cell& c = cells[static_cast<size_t>(x + GridSize * y)];
      const CellRef at{static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
      switch (static_cast<CellKind>(c.kind)) {
        case CellKind::BallLock:
          d.Lock = at;
          d.LockReleaseVar = static_cast<int16_t>(c.params[param::BallLock::ReleaseFlag]);
          d.LockReleaseValue = static_cast<int16_t>(c.params[param::BallLock::ReleaseValue]);
          d.LockCounterVar = static_cast<int16_t>(c.params[param::BallLock::LockCounter]);
          break;
        case CellKind::FlipperZone: {
          namespace zone = param::FlipperZone;
          const int32_t pair = c.params[zone::KeyPair];
          // Tested again although CheckCell did so, because this function accepts any grid, not
          // just a parsed one.
          if (pair >= 0 && pair < KeyPairCount) {
            d.KeyPairs[static_cast<size_t>(pair)] = KeyPair{
                static_cast<int16_t>(c.params[zone::KeyA]), static_cast<int16_t>(c.params[zone::KeyB]), x};
          }
          break;
        }
        case CellKind::BallStart:
          d.Start = at;
          // With heading 8, or one whose angle does not fit a byte, StartAngle keeps the value it
          // had.
          if (c.params[param::BallStart::Heading] != 8 && StartHeading(c) >= 0 && StartHeading(c) <= 255) {
            d.StartAngle = static_cast<uint8_t>(StartHeading(c));
          }
          break;
        case CellKind::Rule: d.Rules.push_back(at); break;
        case CellKind::Copier: d.Copiers.push_back(at); break;
        case CellKind::AndGate: d.AndGates.push_back(at); break;
        case CellKind::Sensor: d.Sensors.push_back(SensorEntry{at.x, at.y, False16}); break;
        case CellKind::KeySwitch: d.KeySwitches.push_back(KeySwitchEntry{at.x, at.y, 0, 0}); break;
        default: break;
      }
      if (!c.sourceName.empty()) d.Sources.push_back({at.x, at.y, c.soundName});
    }
  }
  return d;
}

}  // namespace zem
