// Module FileOps: the ".qmt" table file and its loader. ParseTable reads a file's bytes into the
// model without touching the program (no sound engine, fuzzable); LoadTable reads the file from
// the tables folder, parses it and, only when that succeeded, installs it: the sounds become
// engine buffers, then the derived lists and the description list are built.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/MessageVoice.h"
#include "tables/Table.h"

namespace zem {

struct Program;

// What is wrong with a table file (or with table data met during play).
struct TableError {
  enum class Kind {
    BadName,         // the file name leaves the tables folder
    CannotOpen,      // the file cannot be read
    EndsEarly,       // the file ends before its last field
    NegativeCount,   // U or S is negative
    SoundOutside,    // a sound's bytes lie outside the sample block
    CharacterCode,   // a string character code outside 0..255
    NoBalls,         // BallsPerGame is 0
    KeyPairRange,    // a FlipperZone's params(1) is outside 0..16
    HeadingRange,    // a BallStart's params(1) gives a heading outside 0..255
    IndexRange,      // an index from table data outside the model's range
  };
  Kind kind = Kind::EndsEarly;
  std::string fileName;   // the table file as given to the loader
  std::string what;       // what is wrong, in words
  TableRef where;         // the cell and field, when there is one
  int64_t value = 0;      // the offending value (for CharacterCode: the code)
  bool hasValue = false;

  // The whole message: file, what is wrong, cell (x, y), field and value.
  std::string Message() const;
  // The message shown (Message) and said: what went wrong in plain words, without the details.
  platform::Message ShownMessage() const;
};

// A sound entry with a name that a load leaves unregistered, and why: the table has no sound
// under that entry (TableSounds holds the name's first entry, or nothing).
struct SkippedSound {
  enum class Reason {
    NameTaken,  // an earlier entry has the same name (takenBy)
    TooShort,   // 0 or 1 bytes: shorter than one sample
  };
  size_t entry = 0;    // index into TableInfo::Sounds
  std::string name;
  Reason reason = Reason::TooShort;
  size_t takenBy = 0;  // NameTaken: the entry that has the name
  int32_t length = 0;  // bytes

  // The reason in words: "the name is taken by entry 2", "1 byte, shorter than one sample".
  std::string Why() const;
};

// The entries with a non-empty name that a load does not register, in entry order. A name belongs
// to its first entry, even one too short to be registered.
std::vector<SkippedSound> SkippedSounds(const TableInfo& info);

// A table file read into the model. Its sample block is a slice of File (no copy).
struct ParsedTable {
  TableInfo Info;
  Grid Cells;
  std::shared_ptr<const std::vector<uint8_t>> File;  // the whole file's bytes
  std::vector<SkippedSound> Skipped;                  // SkippedSounds(Info)
};

using ParseResult = std::variant<ParsedTable, TableError>;

// Reads a table file's bytes into the model; fileName only names the table in errors. Checks what
// the model needs to hold: counts, sound bounds, character codes, BallsPerGame, key pair indices
// and start headings. The title stays as the file has it.
ParseResult ParseTable(std::shared_ptr<const std::vector<uint8_t>> bytes,
                       const std::string& fileName);

// The whole of a regular file's bytes; nullptr when the path is no regular file or cannot be read.
std::shared_ptr<const std::vector<uint8_t>> ReadTableBytes(const std::filesystem::path& path);

// A cursor over a table file's bytes. Every read names its field; a read past the end throws a
// TableError (EndsEarly) naming the field, and the cell set by AtCell.
class TableReader {
 public:
  TableReader(std::span<const uint8_t> bytes, std::string fileName);
  int16_t I16(std::string_view field);
  int32_t I32(std::string_view field);
  uint8_t U8(std::string_view field);
  float F32(std::string_view field);
  // The next n bytes, in place.
  std::span<const uint8_t> Bytes(size_t n, std::string_view field);
  // Later errors name cell (x, y); x = -1 for table-wide data.
  void AtCell(int x, int y) { x_ = x; y_ = y; }
  size_t Position() const { return pos_; }
  [[noreturn]] void Fail(TableError::Kind kind, std::string what, std::string_view field,
                         int64_t value, int fieldIndex = -1) const;

 private:
  const uint8_t* Need(size_t n, std::string_view field);
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  std::string fileName_;
  int x_ = -1, y_ = -1;
};

// Reads one string: an i16 count (<= 0: empty) and count 16-bit character codes 0..255 of the
// 8-bit character set. A code outside 0..255 throws a TableError (CharacterCode, value = the code).
std::string ReadTableString(TableReader& file, std::string_view field);

// What a table's grid gives the game: the key pairs its FlipperZones set, the last BallStart and
// the last fixed BallStart heading.
struct TableStart {
  std::array<std::optional<KeyPair>, KeyPairCount> KeyPairs;  // set by a FlipperZone
  std::optional<CellRef> Start;                     // the last BallStart
  std::optional<uint8_t> StartAngle;                // the last fixed BallStart heading
};

// Loads "tables\" + fileName: on success the model, the sounds (TableSounds), the sources and the
// description list are replaced; the previous table's sounds are dropped first. What the game
// takes from the table (flipper keys, serve position, NewGameRecord) is set by LoadGameTable
// (game/GameTable.h), which the game's callers use. Any error ends the program with the error's message, leaving nothing
// half-loaded in use; a bad character code first sets ArcadeLoop's volume to -5000. Returns what
// the grid gives the game.
TableStart LoadTable(Program& p, const std::string& fileName);

// What the grid says about the derived state, in scan order (x outer, y inner); the lists start
// with their placeholder entry. Key pairs and headings outside their ranges, which ParseTable
// refuses, are left out.
struct DerivedGrid {
  struct SourceCell {
    uint8_t x = 0, y = 0;
    std::string soundName;
  };
  std::vector<CellRef> Rules{CellRef{}}, Copiers{CellRef{}}, AndGates{CellRef{}};
  std::vector<SensorEntry> Sensors{SensorEntry{}};
  std::vector<KeySwitchEntry> KeySwitches{KeySwitchEntry{}};
  std::optional<CellRef> Lock;                      // the last BallLock
  int16_t LockReleaseVar = 0, LockReleaseValue = 0, LockCounterVar = 0;
  std::array<std::optional<KeyPair>, KeyPairCount> KeyPairs;  // set by a FlipperZone
  std::optional<CellRef> Start;                     // the last BallStart
  std::optional<uint8_t> StartAngle;                // the last fixed BallStart heading
  std::vector<SourceCell> Sources;                  // cells with a non-empty sourceName
};
DerivedGrid DeriveGrid(const Grid& cells);

// The derived state of the loaded model: the logic lists, the lock variables and the positional
// sound sources; returns what the grid gives the game.
TableStart DeriveTableState(Program& p);

// The description list: a private copy of every "desc_" sound, its last 3,000 bytes silent.
void BuildDescriptionList(Program& p);

// Releases the previous table's sounds: TableSounds, every source buffer and the description
// list (the lists shrink to their placeholder entry).
void DropTableSounds(Program& p);

// The whole file name check: true when name is a plain file name inside the tables folder (no
// path separator, no "..", not empty).
bool IsPlainTableName(std::string_view name);

}  // namespace zem
