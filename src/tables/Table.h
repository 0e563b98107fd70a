// The table model: the grid of cells, the table variables, the table-wide data read from a ".qmt"
// file and the lists derived from the grid at load. Game code reads every index that comes from
// table data through the checked accessors at the end of this header, so a broken table stops the
// program with a message naming the file, the cell, the field and the value instead of reading
// out of bounds.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sound/SoundBuffer.h"
#include "sound/SoundEngine.h"

namespace zem {

struct Program;

inline constexpr int GridSize = 37;                      // cells per side, indices 0..36
inline constexpr int CellCount = GridSize * GridSize;    // 1369, stored at x + 37 * y
inline constexpr int VariableCount = 65;                 // flags and counters, indices 0..64
inline constexpr int ParamCount = 64;                    // params(0)..params(63)
inline constexpr int WordCount = 17;                     // words 0..16
inline constexpr int LetterCount = 27;                   // letters 0..26, 0 = "A"
inline constexpr int KeyPairCount = 17;                  // key pairs 0..16
inline constexpr int KindCount = 25;                     // kinds 0..24
inline constexpr int KindSoundCount = 26;                // kind sound names 0..25

// The element kind of a cell (the value of Cell::kind). Values outside 0..24 behave like Empty.
enum class CellKind : int16_t {
  Empty = 0,
  Wall = 1,
  Kicker = 2,
  Bumper = 3,
  OneWay = 4,
  Calculator = 5,
  Letter = 6,
  Gate = 7,
  BallLock = 8,
  AmbientSound = 9,
  SoundControl = 10,
  Award = 11,
  FlipperZone = 12,
  Teleport = 13,
  BallStart = 14,
  Rule = 15,
  Copier = 16,
  AndGate = 17,
  Sensor = 18,
  Drain = 19,
  Multiplier = 20,
  Delay = 21,
  KeySwitch = 22,
  ParamWriter = 23,
  BallHold = 24,
};

// The kind's name ("Bumper"), or "" for a value outside 0..24.
std::string_view KindName(int16_t kind);

// One cell of the grid, fields in declaration order with their exact widths. Loaded with the table;
// soundFrequencyOffset, soundVolume, autoLatchFlag and autoLatchCount are reset at every serve,
// and a Gate's wall is rewritten from its option.
struct Cell {
  int16_t kind = 0;            // CellKind
  uint8_t wall = 0;            // nonzero: a wall; for a Gate the state, 0 open, 1 closed
  uint8_t wallVar = 0;         // flags index switching the wall, 0 = none
  uint8_t wallMode = 0;        // 1: wall while flags(wallVar) > 0; 0: while it is 0
  uint8_t hitFlagVar = 0;      // on-hit flag action: flags index (Rule: condition A's variable)
  int16_t hitFlagMode = 0;     // 1 set, 2 toggle, 3 cycle, other none (Rule: A's comparison)
  int16_t hitFlagValue = 0;    // value for mode 1 (Rule: A's comparison value)
  int16_t hitFlagLow = 0;      // cycle low end
  int16_t hitFlagHigh = 0;     // cycle high end
  uint8_t disableVar = 0;      // inactive while flags(disableVar) = disableValue; 0 = none
  int16_t disableValue = 0;
  uint8_t enableVar = 0;       // active only while flags(enableVar) = enableValue; 0 = none
  int16_t enableValue = 0;
  uint8_t reserved22 = 0;      // kept for writing the file back
  std::string sourceName;      // non-empty: the cell gets a positional sound source
  std::string soundName;       // the cell's own table sound
  std::string reserved32;      // kept for writing the file back
  std::string altSoundName;    // second sound, flipper shot routine only
  int32_t soundFrequencyOffset = 0;  // Hz added to 22050
  int32_t soundVolume = 0;     // hundredths of a decibel, -10000 silent .. 0 full
  uint8_t hitCountVar = 0;     // on-hit counter action: counters index (Rule: B's variable)
  uint8_t hitCountMode = 0;    // 0 none, 1 up, 2 down (Rule: B's comparison)
  int16_t hitCountLow = 0;     // counter range low end (Rule: B's comparison value)
  int16_t hitCountHigh = 0;    // counter range high end
  uint8_t hitCountWrap = 0;    // nonzero: the counter wraps
  uint8_t autoMode = 0;        // remote trigger: 0 watches flags, 1 watches counters
  uint8_t autoFlagVar = 0;     // mode 0: fires when flags(autoFlagVar) = autoFlagValue; 0 = off
  int16_t autoFlagValue = 0;
  uint8_t autoCountVar = 0;    // mode 1: fires when counters(autoCountVar) = autoCountValue
  int16_t autoCountValue = 0;
  std::array<int32_t, ParamCount> params{};  // meaning by kind
  std::string text;            // Rule: the file name of a table to load
  uint8_t option = 0;          // per-kind option; for a sounding cell its drain ambience (1, 2)
  uint8_t reserved325 = 0;     // kept for writing the file back
  int32_t points = 0;          // > 0: every award at this cell gives this amount
  uint8_t altSoundMode = 0;    // flipper shot routine only
  int16_t autoLatchFlag = 0;   // Boolean, run time only: latch of the mode-0 remote trigger
  int16_t autoLatchCount = 0;  // Boolean, run time only: latch of the mode-1 remote trigger

  bool Is(CellKind k) const { return kind == static_cast<int16_t>(k); }
  bool operator==(const Cell&) const = default;
};

using Grid = std::array<Cell, CellCount>;

// One embedded sound: a run of 16-bit mono PCM at 22,050 Hz inside the sample block.
struct TableSound {
  std::string name;     // its key in TableSounds
  int32_t offset = 0;   // bytes from the start of the sample block
  int32_t length = 0;   // bytes
  uint8_t reserved1 = 0, reserved2 = 0;  // kept for writing the file back
  bool operator==(const TableSound&) const = default;
};

// One flipper zone's keys, indexed by the zone's params(1).
struct KeyPair {
  int16_t KeyA = 0;    // key code, 0 = none
  int16_t KeyB = 0;    // key code, 0 = none
  int32_t Column = 0;  // grid column that pans the flipper sound
};

// A letter word.
struct Word {
  std::string text;            // capital letters A..Z
  uint8_t anyOrder = 0;        // 0: letters in order; nonzero: any order
  uint8_t directOnly = 0;      // 1: a letter counts only on a straight shot (NoCurve)
  uint8_t completeVar = 0;     // flags index set when the word is complete
  uint8_t completeValue = 0;   // the value written there
  uint8_t resetOnComplete = 0; // 1: the letters are cleared when complete
  bool operator==(const Word&) const = default;
};

// The file's reserved fields: nothing reads them, the writer puts them back.
struct TableReserved {
  struct Group {
    std::array<int32_t, 16> values{};
    std::array<int16_t, 2> shorts{};
    bool operator==(const Group&) const = default;
  };
  int32_t header = 0;                  // row 1
  int32_t afterSounds = 0;             // row 5
  std::array<Group, 17> block{};       // row 6
  uint8_t afterFlipperFrequency = 0;   // row 12
  std::string afterFlipperText;        // row 13
  std::array<std::string, 4> afterTitle;  // row 21
  int32_t beforeWords = 0;             // row 22
  uint8_t beforeWordsA = 0, beforeWordsB = 0;  // row 23
  std::string beforeWordsText;         // row 24
  bool operator==(const TableReserved&) const = default;
};

// Table-wide data, all read from the file.
struct TableInfo {
  std::vector<TableSound> Sounds;      // entries 0..S; empty when the file has S = 0
  int32_t SampleUpper = 0;             // U: the sample block has U + 1 bytes (when S >= 1)
  SampleBytes SampleData;              // the sample block: a slice of the file's bytes
  std::array<int32_t, KindCount> KindPoints{};          // entry 0 stays 0
  std::array<std::string, KindSoundCount> KindSound;    // default sound per kind
  std::array<std::string, KindSoundCount> KindSound2;   // second sound per kind, flipper only
  std::string tableCode;               // score board id; settings key when non-empty
  uint8_t BallsPerGame = 0;            // at least 1
  int32_t FlipperFrequency = 0;        // Hz; used when > 100
  std::string IntroSoundName;
  std::string GameOverSoundName;
  std::string ReadySoundName;
  std::string ServeLoopSoundName;
  std::string LaunchSoundName;
  std::string BallSoundName;
  std::string title;                   // the file name when the file leaves it empty
  std::array<Word, WordCount> Words;
  float KickPower = 0.0f;              // kick strength of a Kicker without its own
  float FlipperStepDelay = 0.0f;       // milliseconds: step delay right after a flipper shot
  float CurveStrength = 0.0f;          // heading change per curve tick
  float Slope = 0.0f;                  // sets the curve tick interval
  uint8_t CurveBand = 0;               // dead band of the curve around straight down
  float StepDelayBias = 0.0f;          // 10 x this is added to every step interval
  float Friction = 0.0f;               // step-delay increase per step
  uint8_t MaxStepDelay = 0;            // milliseconds: the ball stops slowing here
  TableReserved Reserved;
};

// Entries of the lists derived from the grid; entry 0 of each list is a placeholder.
struct CellRef {
  uint8_t x = 0, y = 0;
};
struct SensorEntry {
  uint8_t x = 0, y = 0;
  int16_t armed = 0;  // Boolean, false at load
};
struct KeySwitchEntry {
  uint8_t x = 0, y = 0;
  uint8_t unused2 = 0, unused3 = 0;  // always 0
};
static_assert(sizeof(KeySwitchEntry) == 4, "a key-switch entry is 4 bytes");

// One sound of the description list: a private copy whose last 3,000 bytes are silent.
struct DescriptionEntry {
  std::string Name;
  SoundHandle Buffer;
};

// Positional sound sources, one per cell that carries a sound of their own (played by
// elements/SoundSources.h). One cell's source:
struct SoundSource {
  std::string Name;     // the cell's soundName: the table sound that was copied
  uint8_t X = 0, Y = 0; // the cell
  SoundHandle Buffer;   // the private copy; empty for the closing entry (or a missing sound)
};

struct SourceState {
  // Built by the table loader in scan order (x outer, y inner), one entry per cell whose
  // sourceName is not empty, always closed by one empty entry; shrunk to that single entry by
  // ResetTableState. Sources keep playing across serves unless a caller stops them.
  std::vector<SoundSource> SoundSources{SoundSource{}};
};

struct TableState {
  // The loaded table, replaced wholesale by LoadTable.
  std::string FileName;   // as given to the loader, e.g. "space.qmt"
  // Where LoadTable finds table files, kept for the whole run: empty for the program's tables/
  // folder; a table played from a file elsewhere makes that file's folder the tables folder, so a
  // rule's table change stays beside it.
  std::filesystem::path TablesFolder;
  TableInfo Info;

  // Table variables: entries 0..63 cleared at every serve, entry 64 kept.
  std::array<int32_t, VariableCount> flags{};
  std::array<int32_t, VariableCount> counters{};
  // The parameters of the cell being processed, copied by the collision dispatch.
  std::array<int32_t, ParamCount> params{};

  // Letter state of the 17 words, cleared at every serve.
  std::array<std::array<int16_t, LetterCount>, WordCount> LetterLit{};  // Booleans
  std::array<uint8_t, WordCount> LetterLitCount{};                      // letters lit per word

  // Derived at load (DeriveTableState), in scan order x outer, y inner; entry 0 a placeholder.
  std::vector<CellRef> Rules{CellRef{}};
  std::vector<CellRef> Copiers{CellRef{}};
  std::vector<CellRef> AndGates{CellRef{}};
  std::vector<SensorEntry> Sensors{SensorEntry{}};
  std::vector<KeySwitchEntry> KeySwitches{KeySwitchEntry{}};
  // The cells the element logic visits on every pass, in scan order, no placeholder: every Gate,
  // and every cell that watches a variable as a remote trigger (autoMode 0 with an autoFlagVar,
  // autoMode 1 with an autoCountVar). Kinds and these fields never change during play.
  std::vector<CellRef> Gates;
  std::vector<CellRef> RemoteTriggers;
  // The ambience loops kept running on every pass: AmbientSound cells with option 1, scan order.
  std::vector<CellRef> AmbienceCells;
  // The loops stopped once their cell is disabled: AmbientSound cells with option 2, scan order.
  std::vector<CellRef> ConditionalLoopCells;
  int16_t LockReleaseVar = 0;    // flags index of the last BallLock (its params(3))
  int16_t LockReleaseValue = 0;  // the value it releases at (params(4))
  int16_t LockCounterVar = 0;    // counters index of the locked-ball count (params(1))

  // The table's sounds: one engine buffer per named sound, sharing the file's sample bytes;
  // replaced by every load and emptied by ResetTableState.
  std::map<std::string, SoundHandle> TableSounds;
  // The "desc_" sounds for the sound-description browser; entry 0 a placeholder.
  std::vector<DescriptionEntry> Descriptions{DescriptionEntry{}};

  // The grid comes last: it is most of the record, and what every pass reads of the rest stays on
  // a few pages together.
  Grid Cells;

  // The cell at (x, y) for coordinates the code itself produced (loops over 0..36). Table data
  // goes through CellAt(p, x, y, where) instead.
  Cell& At(int x, int y) { return Cells[static_cast<size_t>(x + GridSize * y)]; }
  const Cell& At(int x, int y) const { return Cells[static_cast<size_t>(x + GridSize * y)]; }
};

// Where an index read from table data came from: a cell's field, or table-wide data (x = y = -1).
struct TableRef {
  int x = -1, y = -1;
  std::string_view field;  // the field's name, e.g. "hitFlagVar", "params", "Words"
  int fieldIndex = -1;     // for params(n) and other arrays: n; -1 for a plain field
};
// The field `field` of cell (x, y); with index >= 0 the element `field`(index), e.g. params(1).
inline TableRef CellField(int x, int y, std::string_view field, int index = -1) {
  return TableRef{x, y, field, index};
}
// The parameter params(index) of cell (x, y).
inline TableRef ParamField(int x, int y, int index) { return CellField(x, y, "params", index); }

// Stops the program: a message box naming the table file, the cell, the field, the value and the
// range it left, then EndProgram with ExitAfterFailure.
[[noreturn]] void BrokenTable(Program& p, const TableRef& where, int64_t value,
                              std::string_view range);

// Checked access to the model by an index from table data; an index outside the range stops the
// program through BrokenTable.
int32_t& Flag(Program& p, int64_t index, const TableRef& where);     // flags(0..64)
int32_t& Counter(Program& p, int64_t index, const TableRef& where);  // counters(0..64)
int32_t& Param(Program& p, int64_t index, const TableRef& where);    // params(0..63)
int32_t& CellParam(Program& p, Cell& cell, int64_t index, const TableRef& where);  // a cell's params
Cell& CellAt(Program& p, int64_t x, int64_t y, const TableRef& where);             // x, y 0..36
Word& WordAt(Program& p, int64_t index, const TableRef& where);                    // 0..16
int16_t& LetterLitAt(Program& p, int64_t word, int64_t letter, const TableRef& where);  // 0..16, 0..26
uint8_t& LetterLitCountAt(Program& p, int64_t word, const TableRef& where);         // 0..16

// Whether the cell's own enable and disable conditions let it act now.
bool IsCellActive(Program& p, uint8_t x, uint8_t y);

}  // namespace zem
