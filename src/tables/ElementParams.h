// The parameters of each element kind by name: the index of each in a cell's params, and the name
// and type the table source gives it. The game and its tools name a parameter by these constants,
// params[param::Gate::CloseFlag], never by its number.
#pragma once

#include <span>
#include <string_view>

#include "tables/Table.h"

namespace zem {

// What a named element parameter holds, which sets the values it takes and how they are written.
enum class ParamType {
  // Modes, switches and amounts in the lists below all have this type, so the type itself sets no
  // narrower range for them. Code that reads such a parameter has to cope with any 32-bit value,
  // negative ones included.
  Number,     // any signed 32-bit value
  Variable,   // an index into flags or counters, 0..64
  Coord,      // a grid coordinate, 0..36
  KeyPair,    // a key pair index, 0..16
  Key,        // a key code 0..255, or a key name (Escape, Left, A, ...)
  Direction,  // a direction code 0..7, or its name (up, up-right, ..., up-left)
  // Kept apart from Direction because it takes more codes. The sixteen codes -1..14 are just those
  // for which StartHeading() below gives a value in 0..255: -1 gives 0 and 14 gives 240.
  StartHeading,  // a BallStart's direction: a code -1..14 or a direction name; 8 (or "drawn") draws
  Word,       // a word index, 0..16
  // The letters cover 0..25, so 26 is in range but can be written only as a number.
  Letter,     // a letter 0..26 (0 = A), or the letter itself ("A".."Z")
};

// One row of the per-kind lists in param_names. The name is a view, not a copy, so it must point
// at text that outlives the row; the lists use string literals, which last for the whole run.
struct ParamName {
  int index;              // params(index)
  std::string_view name;  // its name in the source
  ParamType type;
};

// The index of each parameter, per kind; the source's name is the constant's with a small first
// letter (param::Rule::FlagAction is "flagAction").
namespace param {
namespace Kicker {
// These numbers are positions in a cell's params, which table files hold as one array. Renumbering
// a constant would make existing tables read a different element. No kind names index 0.
inline constexpr int KickStrength = 1;
}  // namespace Kicker
namespace OneWay {
inline constexpr int PassUp = 1;
inline constexpr int PassDown = 2;
inline constexpr int PassLeft = 3;
inline constexpr int PassRight = 4;
}  // namespace OneWay
namespace Calculator {
// The two terms are interleaved with their variables set apart: the flag term has 2, 3 and 4 with
// its variable at 8, the counter term has 5, 6 and 7 with its variable at 9.
inline constexpr int ResultFlag = 1;
inline constexpr int UseFlagTerm = 2;
inline constexpr int FlagOp = 3;
inline constexpr int FlagOperand = 4;
inline constexpr int UseCounterTerm = 5;
inline constexpr int CounterOp = 6;
inline constexpr int CounterOperand = 7;
inline constexpr int FlagTermVar = 8;
inline constexpr int CounterTermVar = 9;
}  // namespace Calculator
namespace Letter {
// The constant has the same name as its namespace, so it must be written in full as
// param::Letter::Letter; param::Letter alone is the namespace. Award and Delay below follow the
// same pattern.
inline constexpr int Letter = 1;
inline constexpr int Word = 2;
}  // namespace Letter
namespace Gate {
inline constexpr int CloseFlag = 1;
inline constexpr int OpenFlag = 2;
}  // namespace Gate
namespace BallLock {
inline constexpr int LockCounter = 1;
inline constexpr int Capacity = 2;
inline constexpr int ReleaseFlag = 3;
inline constexpr int ReleaseValue = 4;
inline constexpr int PauseOnly = 5;
}  // namespace BallLock
namespace AmbientSound {
// The same index as Sounding::Chance below, so both constants read the same element of an ambient
// sound cell. Changing one without the other would split them.
inline constexpr int Chance = 1;
}  // namespace AmbientSound
namespace SoundControl {
// TargetX and TargetY are at 1 and 2 here and in ParamWriter, but at 4 and 5 in KeySwitch. Take
// the constant of the cell's own kind, even where the names agree.
inline constexpr int TargetX = 1;
inline constexpr int TargetY = 2;
inline constexpr int Volume = 3;
inline constexpr int VolumeMode = 4;
inline constexpr int Frequency = 5;
inline constexpr int FrequencyMode = 6;
inline constexpr int VolumeFlag = 7;
inline constexpr int VolumeCounter = 8;
inline constexpr int FrequencyFlag = 9;
inline constexpr int FrequencyCounter = 10;
inline constexpr int StopSource = 11;
}  // namespace SoundControl
namespace Award {
inline constexpr int Award = 1;
inline constexpr int Every = 2;
inline constexpr int Hits = 3;
}  // namespace Award
namespace FlipperZone {
inline constexpr int KeyPair = 1;
inline constexpr int KeyA = 2;
inline constexpr int RangeMode = 3;
inline constexpr int Facing = 4;
inline constexpr int RangeLow = 5;
inline constexpr int RangeHigh = 6;
// Index 7 has no name in this kind, so the numbers jump from 6 to 8. Do not close the gap: the
// constants after it would then point at the wrong elements.
inline constexpr int SweepSense = 8;
inline constexpr int SplitColumn = 9;
inline constexpr int RayLength = 10;
inline constexpr int KeyB = 11;
}  // namespace FlipperZone
namespace Teleport {
inline constexpr int ToX = 1;
inline constexpr int ToY = 2;
inline constexpr int Heading = 3;
}  // namespace Teleport
namespace BallStart {
inline constexpr int Heading = 1;
// Indexes 2 and 3 are unnamed here, so the low and high headings do not follow directly on
// Heading.
inline constexpr int HeadingLow = 4;
inline constexpr int HeadingHigh = 5;
}  // namespace BallStart
namespace Rule {
// The kind with the most parameters. Several constants share a stem and are easily confused:
// FlagOp is 1, FlagTarget 25, FlagAmount 26 and FlagAction 39, and the counter has a matching set
// at 2, 27, 28 and 40.
inline constexpr int FlagOp = 1;
inline constexpr int CounterOp = 2;
inline constexpr int StopSourcesX = 3;
inline constexpr int StopSourcesY = 4;
inline constexpr int AwardPoints = 5;
inline constexpr int AddBalls = 6;
inline constexpr int Drain = 7;
inline constexpr int PlaySound = 8;
inline constexpr int ProcessX = 9;
inline constexpr int ProcessY = 10;
inline constexpr int RandomFlagOn = 11;
inline constexpr int RandomFlag = 12;
inline constexpr int RandomLow = 13;
inline constexpr int RandomHigh = 14;
inline constexpr int StraightOnly = 15;
inline constexpr int ScoreOp = 16;
inline constexpr int ScoreValue = 17;
inline constexpr int BallsOp = 18;
inline constexpr int BallsValue = 19;
inline constexpr int ClearFlagA = 20;
inline constexpr int UseA = 21;
inline constexpr int UseB = 22;
inline constexpr int UseScore = 23;
inline constexpr int UseBalls = 24;
inline constexpr int FlagTarget = 25;
inline constexpr int FlagAmount = 26;
inline constexpr int CounterTarget = 27;
inline constexpr int CounterAmount = 28;
// Indexes 29 to 31 are unnamed, so the run goes from 28 straight to 32.
inline constexpr int MoveX = 32;
inline constexpr int MoveY = 33;
inline constexpr int StopSources = 34;
inline constexpr int WaitSound = 35;
inline constexpr int CancelX = 36;
inline constexpr int CancelY = 37;
inline constexpr int CancelDelays = 38;
inline constexpr int FlagAction = 39;
inline constexpr int CounterAction = 40;
inline constexpr int Process = 41;
inline constexpr int ChangeTable = 42;
inline constexpr int BallSound = 43;
// The highest index of any kind: a cell's params must have at least 45 elements for it to be in
// range.
inline constexpr int MoveBall = 44;
}  // namespace Rule
namespace Copier {
inline constexpr int Target1 = 1;
inline constexpr int Target2 = 2;
inline constexpr int Target3 = 3;
inline constexpr int Target4 = 4;
inline constexpr int Target5 = 5;
inline constexpr int Target6 = 6;
// The single source comes after the six targets, at 7. AndGate has the same shape with its output
// at 7, so index 7 is the input side in one kind and the output side in the other.
inline constexpr int Source = 7;
}  // namespace Copier
namespace AndGate {
inline constexpr int Input1 = 1;
inline constexpr int Input2 = 2;
inline constexpr int Input3 = 3;
inline constexpr int Input4 = 4;
inline constexpr int Input5 = 5;
inline constexpr int Input6 = 6;
inline constexpr int Output = 7;
}  // namespace AndGate
namespace Sensor {
// The named parameters start at 3; 1 and 2 have no name for this kind.
inline constexpr int Radius = 3;
inline constexpr int Flag = 4;
inline constexpr int Value = 5;
inline constexpr int StepFrom = 6;
inline constexpr int StepTo = 7;
}  // namespace Sensor
namespace Drain {
inline constexpr int Forgive = 1;
inline constexpr int Chance = 2;
}  // namespace Drain
namespace Multiplier {
inline constexpr int Factor = 1;
inline constexpr int EndFlag = 2;
inline constexpr int Duration = 3;
}  // namespace Multiplier
namespace Delay {
inline constexpr int Delay = 1;
inline constexpr int DelayLow = 2;
inline constexpr int DelayHigh = 3;
}  // namespace Delay
namespace KeySwitch {
inline constexpr int Modifier = 1;
inline constexpr int Key = 2;
inline constexpr int Chain = 3;
inline constexpr int TargetX = 4;
inline constexpr int TargetY = 5;
}  // namespace KeySwitch
namespace ParamWriter {
inline constexpr int TargetX = 1;
inline constexpr int TargetY = 2;
inline constexpr int Param = 3;
inline constexpr int Value = 4;
inline constexpr int Flag = 5;
inline constexpr int FlagValue = 6;
inline constexpr int Counter = 7;
inline constexpr int CounterValue = 8;
}  // namespace ParamWriter
namespace BallHold {
inline constexpr int Heading = 1;
inline constexpr int Flag = 2;
inline constexpr int Value = 3;
inline constexpr int ReleaseX = 4;
inline constexpr int ReleaseY = 5;
}  // namespace BallHold
// Read from a sounding cell of any kind.
namespace Sounding {
// Sounding is not a cell kind, so it has no list in param_names and no case in ParamNamesOf. Its
// indexes overlap those of the kinds: element 1 of a Kicker is also KickStrength. A source reaches
// these elements by name only where the kind's own list happens to name them.
inline constexpr int Chance = 1;      // option 3: a one-in-n chance of sounding
// The same element as Rule::ScoreOp, which is also 16.
inline constexpr int StartMode = 16;  // 0 plays the cell's source, 1 gives it to the rolling ball
}  // namespace Sounding
}  // namespace param

// The serve heading of a BallStart whose heading is not 8 (drawn): 16 * heading + 16, valid 0..255.
inline int64_t StartHeading(const Cell& c) {
  // The product is taken in 64 bits because the heading comes from a table and may be any 32-bit
  // value; in 32 bits a large one would overflow, which is undefined for signed numbers. The
  // result is not clamped: heading 3 gives 64, while 15 gives 256, just out of range, and -2 gives
  // -16. Heading 8 would give 144 like any other number, so the caller must test for the drawn
  // case first and check the range afterwards.
  return 16 * static_cast<int64_t>(c.params[param::BallStart::Heading]) + 16;
}

// The parameters a table source names, per kind, with what each holds (docs/table-source.md).
namespace param_names {
using P = ParamType;
// From here on a bare kind name means the list being declared, not the namespace of constants,
// which is why each row spells out param:: in full. A new parameter needs both its constant above
// and a row here; nothing checks that the two agree, and a constant without a row cannot be looked
// up by name.
inline constexpr ParamName Kicker[] = {
    {param::Kicker::KickStrength, "kickStrength", P::Number}};
inline constexpr ParamName OneWay[] = {
    {param::OneWay::PassUp, "passUp", P::Number},
    {param::OneWay::PassDown, "passDown", P::Number},
    {param::OneWay::PassLeft, "passLeft", P::Number},
    {param::OneWay::PassRight, "passRight", P::Number}};
// The rows run in index order, as in every list here, but a row's position is not its index: the
// first row, at position 0, has index 1, and lists with gaps drift further. Read the index member
// instead of counting rows.
inline constexpr ParamName Calculator[] = {
    {param::Calculator::ResultFlag, "resultFlag", P::Variable},
    {param::Calculator::UseFlagTerm, "useFlagTerm", P::Number},
    {param::Calculator::FlagOp, "flagOp", P::Number},
    {param::Calculator::FlagOperand, "flagOperand", P::Number},
    {param::Calculator::UseCounterTerm, "useCounterTerm", P::Number},
    {param::Calculator::CounterOp, "counterOp", P::Number},
    {param::Calculator::CounterOperand, "counterOperand", P::Number},
    {param::Calculator::FlagTermVar, "flagTermVar", P::Variable},
    {param::Calculator::CounterTermVar, "counterTermVar", P::Variable}};
// P::Letter is the value type, param::Letter::Letter the index, and the list itself is also called
// Letter; the three are unrelated to the compiler.
inline constexpr ParamName Letter[] = {
    {param::Letter::Letter, "letter", P::Letter},
    {param::Letter::Word, "word", P::Word}};
inline constexpr ParamName Gate[] = {
    {param::Gate::CloseFlag, "closeFlag", P::Variable},
    {param::Gate::OpenFlag, "openFlag", P::Variable}};
inline constexpr ParamName BallLock[] = {
    {param::BallLock::LockCounter, "lockCounter", P::Variable},
    {param::BallLock::Capacity, "capacity", P::Number},
    {param::BallLock::ReleaseFlag, "releaseFlag", P::Variable},
    {param::BallLock::ReleaseValue, "releaseValue", P::Number},
    {param::BallLock::PauseOnly, "pauseOnly", P::Number}};
inline constexpr ParamName AmbientSound[] = {
    {param::AmbientSound::Chance, "chance", P::Number}};
// The two target coordinates are Coord, limited to the grid, and the four flag and counter rows
// are Variable. stopSource is a plain Number, although its name might suggest a cell.
inline constexpr ParamName SoundControl[] = {
    {param::SoundControl::TargetX, "targetX", P::Coord},
    {param::SoundControl::TargetY, "targetY", P::Coord},
    {param::SoundControl::Volume, "volume", P::Number},
    {param::SoundControl::VolumeMode, "volumeMode", P::Number},
    {param::SoundControl::Frequency, "frequency", P::Number},
    {param::SoundControl::FrequencyMode, "frequencyMode", P::Number},
    {param::SoundControl::VolumeFlag, "volumeFlag", P::Variable},
    {param::SoundControl::VolumeCounter, "volumeCounter", P::Variable},
    {param::SoundControl::FrequencyFlag, "frequencyFlag", P::Variable},
    {param::SoundControl::FrequencyCounter, "frequencyCounter", P::Variable},
    {param::SoundControl::StopSource, "stopSource", P::Number}};
inline constexpr ParamName Award[] = {
    {param::Award::Award, "award", P::Number},
    {param::Award::Every, "every", P::Number},
    {param::Award::Hits, "hits", P::Number}};
// keyPair takes a pair index, while keyA and keyB take key codes or key names. They are separate
// types because the same number means different things: 5 is a pair in one and a key code in the
// other.
inline constexpr ParamName FlipperZone[] = {
    {param::FlipperZone::KeyPair, "keyPair", P::KeyPair},
    {param::FlipperZone::KeyA, "keyA", P::Key},
    {param::FlipperZone::RangeMode, "rangeMode", P::Number},
    {param::FlipperZone::Facing, "facing", P::Direction},
    {param::FlipperZone::RangeLow, "rangeLow", P::Number},
    {param::FlipperZone::RangeHigh, "rangeHigh", P::Number},
    {param::FlipperZone::SweepSense, "sweepSense", P::Number},
    {param::FlipperZone::SplitColumn, "splitColumn", P::Coord},
    {param::FlipperZone::RayLength, "rayLength", P::Number},
    {param::FlipperZone::KeyB, "keyB", P::Key}};
// The name "heading" occurs in three kinds with three types: Direction here, StartHeading in
// BallStart and Number in BallHold. A name can therefore be resolved only together with its kind,
// for its type as well as its index.
inline constexpr ParamName Teleport[] = {
    {param::Teleport::ToX, "toX", P::Coord},
    {param::Teleport::ToY, "toY", P::Coord},
    {param::Teleport::Heading, "heading", P::Direction}};
// Only heading accepts direction names and "drawn"; headingLow and headingHigh are plain numbers.
inline constexpr ParamName BallStart[] = {
    {param::BallStart::Heading, "heading", P::StartHeading},
    {param::BallStart::HeadingLow, "headingLow", P::Number},
    {param::BallStart::HeadingHigh, "headingHigh", P::Number}};
// The x and y pairs differ in type: those of stopSources, process and cancel are Coord, but moveX
// and moveY are Number, so a source may give them negative values or values above 36. "drain" here
// is a parameter of a rule, separate from the Drain kind and its own list.
inline constexpr ParamName Rule[] = {
    {param::Rule::FlagOp, "flagOp", P::Number},
    {param::Rule::CounterOp, "counterOp", P::Number},
    {param::Rule::StopSourcesX, "stopSourcesX", P::Coord},
    {param::Rule::StopSourcesY, "stopSourcesY", P::Coord},
    {param::Rule::AwardPoints, "awardPoints", P::Number},
    {param::Rule::AddBalls, "addBalls", P::Number},
    {param::Rule::Drain, "drain", P::Number},
    {param::Rule::PlaySound, "playSound", P::Number},
    {param::Rule::ProcessX, "processX", P::Coord},
    {param::Rule::ProcessY, "processY", P::Coord},
    {param::Rule::RandomFlagOn, "randomFlagOn", P::Number},
    {param::Rule::RandomFlag, "randomFlag", P::Variable},
    {param::Rule::RandomLow, "randomLow", P::Number},
    {param::Rule::RandomHigh, "randomHigh", P::Number},
    {param::Rule::StraightOnly, "straightOnly", P::Number},
    {param::Rule::ScoreOp, "scoreOp", P::Number},
    {param::Rule::ScoreValue, "scoreValue", P::Number},
    {param::Rule::BallsOp, "ballsOp", P::Number},
    {param::Rule::BallsValue, "ballsValue", P::Number},
    {param::Rule::ClearFlagA, "clearFlagA", P::Number},
    {param::Rule::UseA, "useA", P::Number},
    {param::Rule::UseB, "useB", P::Number},
    {param::Rule::UseScore, "useScore", P::Number},
    {param::Rule::UseBalls, "useBalls", P::Number},
    {param::Rule::FlagTarget, "flagTarget", P::Variable},
    {param::Rule::FlagAmount, "flagAmount", P::Number},
    {param::Rule::CounterTarget, "counterTarget", P::Variable},
    {param::Rule::CounterAmount, "counterAmount", P::Number},
    {param::Rule::MoveX, "moveX", P::Number},
    {param::Rule::MoveY, "moveY", P::Number},
    {param::Rule::StopSources, "stopSources", P::Number},
    {param::Rule::WaitSound, "waitSound", P::Number},
    {param::Rule::CancelX, "cancelX", P::Coord},
    {param::Rule::CancelY, "cancelY", P::Coord},
    {param::Rule::CancelDelays, "cancelDelays", P::Number},
    {param::Rule::FlagAction, "flagAction", P::Number},
    {param::Rule::CounterAction, "counterAction", P::Number},
    {param::Rule::Process, "process", P::Number},
    {param::Rule::ChangeTable, "changeTable", P::Number},
    {param::Rule::BallSound, "ballSound", P::Number},
    {param::Rule::MoveBall, "moveBall", P::Number}};
inline constexpr ParamName Copier[] = {
    {param::Copier::Target1, "target1", P::Variable},
    {param::Copier::Target2, "target2", P::Variable},
    {param::Copier::Target3, "target3", P::Variable},
    {param::Copier::Target4, "target4", P::Variable},
    {param::Copier::Target5, "target5", P::Variable},
    {param::Copier::Target6, "target6", P::Variable},
    {param::Copier::Source, "source", P::Variable}};
// All seven rows are Variable, the output included, so each holds the index of a variable and not
// a value to compare or store.
inline constexpr ParamName AndGate[] = {
    {param::AndGate::Input1, "input1", P::Variable},
    {param::AndGate::Input2, "input2", P::Variable},
    {param::AndGate::Input3, "input3", P::Variable},
    {param::AndGate::Input4, "input4", P::Variable},
    {param::AndGate::Input5, "input5", P::Variable},
    {param::AndGate::Input6, "input6", P::Variable},
    {param::AndGate::Output, "output", P::Variable}};
inline constexpr ParamName Sensor[] = {
    {param::Sensor::Radius, "radius", P::Number},
    {param::Sensor::Flag, "flag", P::Variable},
    {param::Sensor::Value, "value", P::Number},
    {param::Sensor::StepFrom, "stepFrom", P::Number},
    {param::Sensor::StepTo, "stepTo", P::Number}};
inline constexpr ParamName Drain[] = {
    {param::Drain::Forgive, "forgive", P::Number},
    {param::Drain::Chance, "chance", P::Number}};
inline constexpr ParamName Multiplier[] = {
    {param::Multiplier::Factor, "factor", P::Number},
    {param::Multiplier::EndFlag, "endFlag", P::Variable},
    {param::Multiplier::Duration, "duration", P::Number}};
inline constexpr ParamName Delay[] = {
    {param::Delay::Delay, "delay", P::Number},
    {param::Delay::DelayLow, "delayLow", P::Number},
    {param::Delay::DelayHigh, "delayHigh", P::Number}};
// Only key accepts key names; modifier is a Number and has to be written as one.
inline constexpr ParamName KeySwitch[] = {
    {param::KeySwitch::Modifier, "modifier", P::Number},
    {param::KeySwitch::Key, "key", P::Key},
    {param::KeySwitch::Chain, "chain", P::Number},
    {param::KeySwitch::TargetX, "targetX", P::Coord},
    {param::KeySwitch::TargetY, "targetY", P::Coord}};
// param is a Number, so a source gives the parameter by its number, not by one of the names in
// these lists.
inline constexpr ParamName ParamWriter[] = {
    {param::ParamWriter::TargetX, "targetX", P::Coord},
    {param::ParamWriter::TargetY, "targetY", P::Coord},
    {param::ParamWriter::Param, "param", P::Number},
    {param::ParamWriter::Value, "value", P::Number},
    {param::ParamWriter::Flag, "flag", P::Variable},
    {param::ParamWriter::FlagValue, "flagValue", P::Number},
    {param::ParamWriter::Counter, "counter", P::Variable},
    {param::ParamWriter::CounterValue, "counterValue", P::Number}};
// heading is a Number here, so direction names such as "up" are not among its forms, unlike in
// Teleport.
inline constexpr ParamName BallHold[] = {
    {param::BallHold::Heading, "heading", P::Number},
    {param::BallHold::Flag, "flag", P::Variable},
    {param::BallHold::Value, "value", P::Number},
    {param::BallHold::ReleaseX, "releaseX", P::Coord},
    {param::BallHold::ReleaseY, "releaseY", P::Coord}};
}  // namespace param_names

// The named parameters of a kind (none for kinds outside 1..24 or without parameters).
constexpr std::span<const ParamName> ParamNamesOf(int16_t kind) {
  // The cast checks nothing: a kind read from a table may match no enumerator, and such a value
  // falls through to default. The spans view the constant lists above, so they stay valid for the
  // whole run and nothing is copied. A list added above has no effect until it has a case here.
  switch (static_cast<CellKind>(kind)) {
    case CellKind::Kicker: return param_names::Kicker;
    case CellKind::OneWay: return param_names::OneWay;
    case CellKind::Calculator: return param_names::Calculator;
    case CellKind::Letter: return param_names::Letter;
    case CellKind::Gate: return param_names::Gate;
    case CellKind::BallLock: return param_names::BallLock;
    case CellKind::AmbientSound: return param_names::AmbientSound;
    case CellKind::SoundControl: return param_names::SoundControl;
    case CellKind::Award: return param_names::Award;
    case CellKind::FlipperZone: return param_names::FlipperZone;
    case CellKind::Teleport: return param_names::Teleport;
    case CellKind::BallStart: return param_names::BallStart;
    case CellKind::Rule: return param_names::Rule;
    case CellKind::Copier: return param_names::Copier;
    case CellKind::AndGate: return param_names::AndGate;
    case CellKind::Sensor: return param_names::Sensor;
    case CellKind::Drain: return param_names::Drain;
    case CellKind::Multiplier: return param_names::Multiplier;
    case CellKind::Delay: return param_names::Delay;
    case CellKind::KeySwitch: return param_names::KeySwitch;
    case CellKind::ParamWriter: return param_names::ParamWriter;
    case CellKind::BallHold: return param_names::BallHold;
    // An empty span lets callers loop over the result without a separate test for kinds that have
    // no names.
    default: return {};
  }
}

}  // namespace zem
